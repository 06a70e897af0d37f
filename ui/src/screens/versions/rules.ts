// The Versions screen's rules, apart from React so that tables can test them.
import type { JavaInstall, VersionEntry } from "../../ipc/records";
import { isSupportedVersion } from "../../shared/versions";

export const MAX_ROWS = 60;

// Only the two playable versions ever show as rows, whatever was fetched.
export function versionRows(list: readonly VersionEntry[], installedOnly: boolean, search: string): VersionEntry[] {
  const q = search.trim().toLowerCase();
  return list
    .filter((v) => isSupportedVersion(v.id))
    .filter((v) => !installedOnly || v.installed)
    .filter((v) => q === "" || v.id.toLowerCase().includes(q))
    .slice(0, MAX_ROWS);
}

export function javaPresence(runtimes: readonly JavaInstall[]): { java25: boolean; java21: boolean } {
  return {
    java25: runtimes.some((r) => r.major >= 25),
    java21: runtimes.some((r) => r.major >= 21),
  };
}

export const javaFor = (id: string) => (id === "26.3" ? 25 : 21);

export function releaseDate(releaseTime: string): string {
  const d = new Date(releaseTime);
  return Number.isNaN(d.getTime()) ? releaseTime : d.toLocaleDateString();
}
