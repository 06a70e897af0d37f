// The update operations of the root and the values the Updates dialog derives from the
// update state, kept apart from React so that tables can test them.
import { errorText } from "../ipc/api";
import type { DownloadItem, UpdateStatus } from "../ipc/records";
import type { Notify } from "../shared/notify";
import { removeStored, STORAGE_KEYS, writeStored } from "../shared/storage";
import { PAGE } from "../shared/config";

export interface UpdateView {
  available: boolean;
  busy: boolean;
  applying: boolean;
  downloaded: boolean;
  checking: boolean;
  version: string;
  // Percent, or null when there is none to show.
  percent: number | null;
  size: number | null;
  entry: DownloadItem | null;
}

// The newest download of an update package; entries are kept in the order they started.
export function updateDownload(downloads: readonly DownloadItem[]): DownloadItem | null {
  for (let i = downloads.length - 1; i >= 0; i--) {
    const d = downloads[i]!;
    if (d.id.startsWith("update-") || d.id.startsWith("staged-build-")) return d;
  }
  return null;
}

const num = (v: number | null | undefined): number | null => (typeof v === "number" ? v : null);

export function updateView(s: UpdateStatus, downloads: readonly DownloadItem[]): UpdateView {
  const entry = updateDownload(downloads);
  return {
    available: s.status === "available",
    busy: s.status === "downloading" || s.status === "applying",
    applying: s.status === "applying",
    downloaded: s.status === "downloaded",
    checking: s.status === "checking",
    version: s.latestVersion || s.currentVersion,
    percent: entry ? num(entry.percent) : num(s.progress),
    size: num(s.binarySizeBytes) ?? num(s.sizeBytes),
    entry,
  };
}

export interface UpdateDeps {
  check: () => Promise<UpdateStatus>;
  install: () => Promise<unknown>;
  setState: (s: UpdateStatus) => void;
  open: () => void;
  notify: Notify;
}

// The check the player asks for: always answered by a toast.
export async function checkUpdates(d: UpdateDeps): Promise<void> {
  let u: UpdateStatus;
  try {
    u = await d.check();
  } catch (failure) {
    d.notify("error", "Update check failed", errorText(failure, `Could not reach ${PAGE.siteLabel}.`));
    return;
  }
  d.setState(u);
  if (u.status === "available" && u.latestVersion) {
    d.open();
    d.notify("info", `Update v${u.latestVersion} available`, "Review the changelog or install whenever ready.");
  } else if (u.status === "up-to-date") {
    d.notify("success", "Quarrix Client is up to date", `Running latest version v${u.currentVersion}.`);
  } else if (u.error) {
    d.notify("error", "Update check failed", u.error);
  }
}

export async function installUpdate(d: UpdateDeps): Promise<void> {
  try {
    await d.install();
    d.notify("success", "Update Applied", "Restarting Quarrix Client into the new version...");
  } catch (failure) {
    d.notify("error", "Update failed", errorText(failure, "Could not download or apply update."));
  }
}

export function storeSkippedVersion(version: string | null): void {
  if (version === null) removeStored(STORAGE_KEYS.skippedVersion);
  else writeStored(STORAGE_KEYS.skippedVersion, version);
}
