// The game versions this launcher plays: plain text equality, nothing trimmed.
export const SUPPORTED_VERSIONS = ["26.3", "1.21.11"] as const;

export function isSupportedVersion(version: string | null | undefined): boolean {
  return version === "26.3" || version === "1.21.11";
}
