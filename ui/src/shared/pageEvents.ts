// Window events inside the page; they never reach the back end.

// Settings changed "quarrix_hide_3d"; Home reads it again.
export const PREFS_EVENT = "quarrix:prefs";
// A recorder request from another screen: detail {action: "toggle" | "settings"}.
export const RECORDER_EVENT = "qrx:recorder";

export interface RecorderEventDetail {
  action: "toggle" | "settings";
}

export function sendPrefsChanged(): void {
  window.dispatchEvent(new Event(PREFS_EVENT));
}

export function sendRecorderRequest(action: RecorderEventDetail["action"]): void {
  window.dispatchEvent(new CustomEvent<RecorderEventDetail>(RECORDER_EVENT, { detail: { action } }));
}
