// The download summary's texts and which downloads count bytes.
import type { DownloadItem } from "../ipc/records";

const ACTIVE = new Set(["queued", "downloading", "verifying"]);
export const isActiveDownload = (d: DownloadItem) => ACTIVE.has(d.status);

// A game-version install counts its work in steps of 100 (its amounts are no
// bytes); every other download counts bytes.
const STEP_COUNTED = ["mc-version-"];
export const countsBytes = (d: DownloadItem) => !STEP_COUNTED.some((prefix) => d.id.startsWith(prefix));

export interface DownloadSummaryText {
  label: string;
  right: string;
  // Bar width in percent, or null for the pulsing third.
  bar: number | null;
}

export function downloadSummary(items: readonly DownloadItem[]): DownloadSummaryText {
  const active = items.filter(isActiveDownload);
  const current = active[0];
  if (!current) return { label: "Downloads", right: `${items.length} done`, bar: 100 };
  let right = "...";
  if (current.percent !== null) right = `${current.percent}%`;
  else if (active.length > 1) right = `${active.length} files`;
  return {
    label: current.label,
    right,
    bar: current.percent === null ? null : Math.max(2, Math.min(100, current.percent)),
  };
}
