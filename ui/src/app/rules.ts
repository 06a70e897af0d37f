// The page-wide rules of the root, kept apart from React so that tables can test them.
import type { AccountRecord, DownloadItem, ProfileRecord } from "../ipc/records";
import { isSupportedVersion } from "../shared/versions";

export const LOG_LIMIT = 400;
export const TOAST_LIMIT = 4;
export const TOAST_MS = 4500;
export const SPLASH_EXIT_MS = 220;

export type ToastKind = "success" | "error" | "info";
export interface Toast {
  id: string;
  kind: ToastKind;
  title: string;
  detail: string;
}
export type Notify = (kind: ToastKind, title: string, detail?: string) => void;

export interface ErrorReport {
  context: string;
  message: string;
  logs: string[];
}

export function activeAccountOf(
  accounts: readonly AccountRecord[],
  activeId: string | null,
): AccountRecord | null {
  return accounts.find((a) => a.id === activeId) ?? accounts[0] ?? null;
}

export function activeProfileOf(
  profiles: readonly ProfileRecord[],
  activeId: string | null,
): ProfileRecord | null {
  return (
    profiles.find((p) => p.id === activeId && isSupportedVersion(p.mcVersion)) ??
    profiles.find((p) => isSupportedVersion(p.mcVersion)) ??
    profiles[0] ??
    null
  );
}

// Why a profile cannot be chosen, or null when it can (also when the id names
// no profile: the back end decides then).
export function profileRefusal(profiles: readonly ProfileRecord[], id: string): string | null {
  const p = profiles.find((x) => x.id === id);
  if (!p || isSupportedVersion(p.mcVersion)) return null;
  return `MC ${p.mcVersion} is disabled. Supported versions: Minecraft 26.3 and 1.21.11.`;
}

// The newest LOG_LIMIT lines: the oldest go first.
export function appendLog(lines: readonly string[], line: string): string[] {
  return [...lines.slice(-(LOG_LIMIT - 1)), line];
}

export function capLogs(lines: readonly string[]): string[] {
  return lines.length > LOG_LIMIT ? lines.slice(-LOG_LIMIT) : [...lines];
}

// At most TOAST_LIMIT show: the three newest stay beside the new one.
export function pushToast(toasts: readonly Toast[], toast: Toast): Toast[] {
  return [...toasts.slice(-(TOAST_LIMIT - 1)), toast];
}

export function toastId(now: number, random: () => number = Math.random): string {
  let suffix = "";
  for (let i = 0; i < 4; i++) suffix += Math.floor(random() * 36).toString(36);
  return `${now}-${suffix}`;
}

export function crashReport(
  status: { message: string; exitCode: number | null },
  logs: string[],
): ErrorReport {
  return {
    context: "Minecraft Game Process Exited Unexpectedly",
    message: status.message !== "" ? status.message : `Game exited with code ${status.exitCode ?? -1}.`,
    logs,
  };
}

// The web view's own menu only where the player edits or copies text.
export function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, [data-allow-context='1']")) return true;
  for (let el: Element | null = target; el; el = el.parentElement)
    if ((el.getAttribute("title") ?? "").includes("Screen Recorder")) return true;
  return false;
}

// ---- console ----

const ERROR_COUNTED = /ERROR|Exception/i;
const ERROR_SHOWN = /ERROR|Exception|WARN|Caused by/i;

export function errorCount(lines: readonly string[]): number {
  return lines.filter((l) => ERROR_COUNTED.test(l)).length;
}

export function visibleLines(
  lines: readonly string[],
  filter: "all" | "errors",
  text: string,
): string[] {
  let shown = filter === "errors" ? lines.filter((l) => ERROR_SHOWN.test(l)) : [...lines];
  // Any non-blank text filters, compared as typed (blanks included).
  if (text.trim() !== "") {
    const needle = text.toLowerCase();
    shown = shown.filter((l) => l.toLowerCase().includes(needle));
  }
  return shown;
}

export function lineTone(line: string): "error" | "warn" | "plain" {
  if (/ERROR|Exception|Caused by/i.test(line)) return "error";
  if (/WARN/i.test(line)) return "warn";
  return "plain";
}

// ---- downloads ----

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

export function capitalized(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}
