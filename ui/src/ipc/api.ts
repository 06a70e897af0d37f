// The page's gateway to the back end: every screen calls through here.
import { transport, type EventHandler } from "./transport";

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>;
}

// Subscribes `handler` to `event`. The returned function may be called before
// the subscription has settled: no listener is then left behind and nothing
// reaches the handler after it.
export function listenEvent(event: string, handler: EventHandler): () => void {
  let active = true;
  let unlisten: (() => void) | null = null;
  const settled = transport()
    .listen(event, (payload) => {
      if (active) handler(payload);
    })
    .then(
      (fn) => {
        if (active) unlisten = fn;
        else fn();
      },
      () => undefined,
    );
  return () => {
    active = false;
    void settled.then(() => {
      unlisten?.();
      unlisten = null;
    });
  };
}

// The text shown for a failure: the back end's sentence, an error's message, or the fallback.
export function errorText(failure: unknown, fallback: string): string {
  if (typeof failure === "string") return failure.trim() !== "" ? failure.trim() : fallback;
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message.trim();
  if (failure !== null && typeof failure === "object") {
    for (const key of ["message", "error"] as const) {
      const v = (failure as Record<string, unknown>)[key];
      if (typeof v === "string" && v.trim() !== "") return v.trim();
    }
  }
  return fallback;
}

export interface ProfileSummary {
  id: string;
  name: string;
  mcVersion?: string;
  modLoader?: string;
}

export const pageApi = {
  window: {
    minimize: () => transport().windowAction("minimize"),
    maximize: () => transport().windowAction("toggle_maximize"),
    close: () => transport().windowAction("close"),
    startDragging: () => transport().windowAction("start_dragging"),
    toggleMaximizeFromDrag: () => transport().windowAction("internal_toggle_maximize"),
  },
  profiles: {
    list: () =>
      invoke<{ profiles: ProfileSummary[]; activeProfileId: string | null }>("profiles_list"),
  },
};
