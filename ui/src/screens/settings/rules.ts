import type { JavaInstall, LauncherSettings, UpdateStatus } from "../../ipc/records";

export function sliderValue(defaultRamMb: number, ceiling: number): number {
  return Math.min(defaultRamMb, ceiling);
}

export function isUnsaved(shown: LauncherSettings | null, savedText: string): boolean {
  return shown !== null && JSON.stringify(shown) !== savedText;
}

// After a Java install: automatic stays automatic, a chosen runtime moves to the new one.
export function afterJavaInstall(fresh: LauncherSettings, installed: JavaInstall | undefined): LauncherSettings {
  if (!fresh.defaultJavaPath || !installed) return fresh;
  return { ...fresh, defaultJavaPath: installed.path };
}

export function updateStatusLine(u: UpdateStatus, site: string, executable: string): string {
  switch (u.status) {
    case "available":
      return `Update v${u.latestVersion ?? ""} available on ${site} (optional, applies in place).`;
    case "applying":
      return `Applying update directly to ${executable}...`;
    case "downloading":
      return `Downloading update (${u.progress ?? 0}%)...`;
    case "checking":
      return `Checking ${site} for updates...`;
    default:
      return u.error ? u.error : `Up to date with ${site}.`;
  }
}
