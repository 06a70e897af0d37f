// The page-wide rules of the root, kept apart from React so that tables can test them.
import type { AccountRecord, ProfileRecord } from "../ipc/records";
import type { ToastKind } from "../shared/notify";
import { isSupportedVersion, versionRefusal } from "../shared/versions";

export const LOG_LIMIT = 400;
export const TOAST_LIMIT = 4;
export const TOAST_MS = 4500;
export const SPLASH_EXIT_MS = 220;

export interface Toast {
  id: string;
  kind: ToastKind;
  title: string;
  detail: string;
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
  return p ? versionRefusal(p.mcVersion) : null;
}

// The newest LOG_LIMIT lines after the lines that came together: the oldest go
// first, and the list is copied once however many came.
export function appendLogs(lines: readonly string[], more: readonly string[]): string[] {
  if (more.length >= LOG_LIMIT) return more.slice(-LOG_LIMIT);
  return [...lines.slice(-(LOG_LIMIT - more.length)), ...more];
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

// The web view's own menu only where the player edits or copies text.
export function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, [data-allow-context='1']")) return true;
  for (let el: Element | null = target; el; el = el.parentElement)
    if ((el.getAttribute("title") ?? "").includes("Screen Recorder")) return true;
  return false;
}
