// The game versions this launcher plays: plain text equality, nothing trimmed.
export const SUPPORTED_VERSIONS = ["26.3", "1.21.11"] as const;

export function isSupportedVersion(version: string | null | undefined): boolean {
  return version === "26.3" || version === "1.21.11";
}

// Why a profile on this version cannot be chosen or played, or null when it can.
export function versionRefusal(version: string): string | null {
  return isSupportedVersion(version) ? null : `MC ${version} is disabled. Supported versions: Minecraft 26.3 and 1.21.11.`;
}
