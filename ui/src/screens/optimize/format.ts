import type { PresetApplyResult, SystemStats } from "../../ipc/records";
import { formatPlayTime } from "../../shared/format";

export const LOADING = "Loading...";

// The total is shown in whole GiB, the used part to one decimal.
export function memoryFigure(s: SystemStats | null): string {
  if (!s) return LOADING;
  return `${(s.usedMemMb / 1024).toFixed(1)} / ${(s.totalMemMb / 1024).toFixed(0)} GB`;
}

export function gameFigure(s: SystemStats | null): string {
  if (!s) return LOADING;
  return s.gameRunning ? `Running (${formatPlayTime(s.sessionSeconds)})` : "Idle";
}

export function applyDetail(r: PresetApplyResult): string {
  const mods = r.installedMods.length > 0 ? ` and installed ${r.installedMods.length} mod(s)` : "";
  return `Updated ${r.appliedSettings} options.txt settings${mods}.`;
}
