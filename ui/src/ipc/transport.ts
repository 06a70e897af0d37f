// How the page reaches the back end. Inside the desktop shell the page posts
// to the shell's script message handlers and the shell calls the page's event
// dispatcher; under the browser-test bridge the same calls go over loopback
// HTTP (POST /invoke, server-sent events on /events) with the run's token.

export type EventHandler = (payload: unknown) => void;
export type WindowAction =
  | "minimize"
  | "toggle_maximize"
  | "close"
  | "start_dragging"
  | "internal_toggle_maximize";

export interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Resolves with the function that removes the listener.
  listen(event: string, handler: EventHandler): Promise<() => void>;
  windowAction(action: WindowAction): Promise<void>;
}

interface ReplyEnvelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    // Called by the desktop shell for every event, in emit order.
    __qxDispatch?: (event: string, payloadJson: string) => void;
  }
}

// The ASCII digits of every byte value, "0" to "255", and their lengths.
const DIGITS = new Uint8Array(256 * 3);
const DIGIT_COUNT = new Uint8Array(256);
for (let v = 0; v < 256; v++) {
  const text = String(v);
  DIGIT_COUNT[v] = text.length;
  for (let k = 0; k < text.length; k++) DIGITS[v * 3 + k] = text.charCodeAt(k);
}
// A single-byte decoder: its strings keep one byte a character, which halves
// what the web view copies to the shell (a UTF-8 decoder's are two). The text is
// ASCII, where every single-byte encoding reads alike.
const ascii = new TextDecoder("latin1");
let scratch = new Uint8Array(0);

// The JSON text of the bytes as an array of numbers, the same text as
// JSON.stringify(Array.from(bytes)). A megabyte of bytes through the engine's
// array and number formatting costs several times more than written as ASCII
// into one buffer and decoded once.
export function byteArrayText(bytes: Uint8Array): string {
  if (bytes.length === 0) return "[]";
  // Kept between calls: a recording sends a chunk a second, each a megabyte.
  if (scratch.length < bytes.length * 4 + 1) scratch = new Uint8Array(bytes.length * 4 + 1);
  const out = scratch;
  out[0] = 0x5b; // [
  let o = 1;
  for (let i = 0; i < bytes.length; i++) {
    const v = bytes[i]!;
    const d = v * 3;
    out[o] = DIGITS[d]!;
    out[o + 1] = DIGITS[d + 1]!;
    out[o + 2] = DIGITS[d + 2]!;
    o += DIGIT_COUNT[v]!;
    out[o++] = 0x2c; // ,
  }
  out[o - 1] = 0x5d; // ] over the last comma
  return ascii.decode(out.subarray(0, o));
}

// The message text of a command: JSON.stringify({ cmd, args }), with every
// Uint8Array among the arguments written as an array of numbers.
export function messageText(cmd: string, args: Record<string, unknown>): string {
  const entries = Object.entries(args);
  if (!entries.some(([, v]) => v instanceof Uint8Array)) return JSON.stringify({ cmd, args });
  const members: string[] = [];
  for (const [key, value] of entries) {
    const text: string | undefined =
      value instanceof Uint8Array ? byteArrayText(value) : JSON.stringify(value);
    // Left out as JSON.stringify leaves out undefined, functions and symbols.
    if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
  }
  return `{"cmd":${JSON.stringify(cmd)},"args":{${members.join(",")}}}`;
}

// Turns the reply envelope into the value, or a rejection with the bare sentence.
export function settleEnvelope(envelope: unknown): unknown {
  const text = typeof envelope === "string" ? envelope : JSON.stringify(envelope);
  let parsed: ReplyEnvelope;
  try {
    parsed = JSON.parse(text) as ReplyEnvelope;
  } catch {
    throw "Invalid reply from the launcher back end.";
  }
  if (parsed.ok) return parsed.value ?? null;
  throw typeof parsed.error === "string" ? parsed.error : "Unexpected error.";
}

class Listeners {
  private readonly byEvent = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): () => void {
    let set = this.byEvent.get(event);
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    // A wrapper so that the same handler listening twice counts twice.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  // Delivers the payload that arrives as JSON text; text that does not parse is dropped.
  dispatchJson(event: string, payloadJson: string): void {
    let payload: unknown;
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      return;
    }
    this.dispatch(event, payload);
  }

  private dispatch(event: string, payload: unknown): void {
    const set = this.byEvent.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(`listener of ${event} failed`, e);
      }
    }
  }
}

export function webkitTransport(win: Window): Transport {
  const handlers = win.webkit?.messageHandlers ?? {};
  const listeners = new Listeners();
  win.__qxDispatch = (event, payloadJson) => listeners.dispatchJson(event, payloadJson);
  const post = (name: string, message: string): Promise<unknown> => {
    const handler = handlers[name];
    if (!handler) return Promise.reject("The launcher back end is not available.");
    return handler.postMessage(message);
  };
  return {
    async invoke(cmd, args) {
      return settleEnvelope(await post("qxIpc", messageText(cmd, args)));
    },
    listen(event, handler) {
      return Promise.resolve(listeners.add(event, handler));
    },
    async windowAction(action) {
      settleEnvelope(await post("qxWindow", action));
    },
  };
}

// The parts of the browser that the HTTP transport uses (injected for tests).
export interface HttpEnv {
  fetch: typeof fetch;
  openEvents(url: string): EventSource;
}

export function httpTransport(env: HttpEnv, token: string): Transport {
  const listeners = new Listeners();
  const subscribed = new Set<string>();
  let source: EventSource | null = null;
  const auth = { Authorization: `Bearer ${token}` };

  const ensureSubscribed = (event: string) => {
    source ??= env.openEvents(`/events?token=${encodeURIComponent(token)}`);
    if (subscribed.has(event)) return;
    subscribed.add(event);
    source.addEventListener(event, (e) =>
      listeners.dispatchJson(event, (e as MessageEvent<string>).data),
    );
  };

  return {
    async invoke(cmd, args) {
      let response: Response;
      try {
        response = await env.fetch("/invoke", {
          method: "POST",
          headers: { ...auth, "Content-Type": "application/json" },
          body: messageText(cmd, args),
        });
      } catch {
        throw "The launcher back end is not available.";
      }
      if (!response.ok) throw `The launcher back end answered ${response.status}.`;
      return settleEnvelope(await response.text());
    },
    listen(event, handler) {
      const remove = listeners.add(event, handler);
      ensureSubscribed(event);
      return Promise.resolve(remove);
    },
    // A browser tab has no window of ours to move or close.
    windowAction() {
      return Promise.resolve();
    },
  };
}

function unavailableTransport(): Transport {
  const fail = () => Promise.reject("The launcher back end is not available.");
  return { invoke: fail, listen: fail, windowAction: fail };
}

export function chooseTransport(win: Window): Transport {
  if (win.webkit?.messageHandlers?.["qxIpc"]) return webkitTransport(win);
  const token = new URLSearchParams(win.location.search).get("token");
  if (token)
    return httpTransport(
      { fetch: win.fetch.bind(win), openEvents: (url) => new EventSource(url) },
      token,
    );
  return unavailableTransport();
}

let current: Transport | null = null;

export function transport(): Transport {
  current ??= chooseTransport(window);
  return current;
}

// For tests: replaces the transport the page uses.
export function setTransport(t: Transport | null): void {
  current = t;
}
