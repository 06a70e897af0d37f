import { afterEach, describe, expect, it, vi } from "vitest";
import { httpTransport, messageText, setTransport, webkitTransport, type Transport } from "./transport";
import { errorText, invoke, listenEvent } from "./api";

// Where two texts first differ, or -1.
function firstDifference(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a.charCodeAt(i) !== b.charCodeAt(i)) return i;
  return a.length === b.length ? -1 : n;
}

function fakeWebkitWindow(answer: (msg: string) => unknown) {
  const posted: string[] = [];
  const win = {
    webkit: {
      messageHandlers: {
        qxIpc: {
          postMessage: (m: string) => {
            posted.push(m);
            return Promise.resolve(answer(m));
          },
        },
      },
    },
  } as unknown as Window;
  return { win, posted };
}

afterEach(() => setTransport(null));

describe("webkit transport", () => {
  it("posts the call as JSON text and settles by the envelope", async () => {
    const { win, posted } = fakeWebkitWindow((m) => {
      const { cmd } = JSON.parse(m) as { cmd: string };
      return cmd === "good"
        ? JSON.stringify({ ok: true, value: { n: 1 } })
        : JSON.stringify({ ok: false, error: "Blocked unsafe URL protocol." });
    });
    const t = webkitTransport(win);
    await expect(t.invoke("good", { a: "x" })).resolves.toEqual({ n: 1 });
    expect(JSON.parse(posted[0]!)).toEqual({ cmd: "good", args: { a: "x" } });
    // The rejection value is the bare sentence, not an Error.
    await expect(t.invoke("bad", {})).rejects.toBe("Blocked unsafe URL protocol.");
  });

  it("resolves commands without a value to null and rejects a garbled reply", async () => {
    const replies = [JSON.stringify({ ok: true }), "not json"];
    const { win } = fakeWebkitWindow(() => replies.shift());
    const t = webkitTransport(win);
    await expect(t.invoke("a", {})).resolves.toBeNull();
    await expect(t.invoke("b", {})).rejects.toBe("Invalid reply from the launcher back end.");
  });

  it("delivers dispatched events in order to their listeners only", async () => {
    const { win } = fakeWebkitWindow(() => null);
    const t = webkitTransport(win);
    const got: unknown[] = [];
    const off = await t.listen("downloads:change", (p) => got.push(p));
    await t.listen("other", () => got.push("wrong"));
    win.__qxDispatch!("downloads:change", "[1]");
    win.__qxDispatch!("downloads:change", "not json");
    win.__qxDispatch!("downloads:change", '{"a":"</script>"}');
    off();
    win.__qxDispatch!("downloads:change", "[3]");
    expect(got).toEqual([[1], { a: "</script>" }]);
  });

  it("refuses a window action the shell rejects", async () => {
    const win = {
      webkit: {
        messageHandlers: {
          qxIpc: { postMessage: () => Promise.resolve("{}") },
          qxWindow: {
            postMessage: (a: string) =>
              Promise.resolve(JSON.stringify({ ok: false, error: `Window action ${a} is not allowed.` })),
          },
        },
      },
    } as unknown as Window;
    await expect(webkitTransport(win).windowAction("close")).rejects.toBe(
      "Window action close is not allowed.",
    );
  });
});

describe("message text", () => {
  const every = new Uint8Array(256).map((_, i) => i);
  // Pseudo-random bytes, a chunk's worth: every digit count in every position.
  const chunk = new Uint8Array(1 << 20);
  for (let i = 0, s = 0x9e3779b9; i < chunk.length; i++) {
    s = (s ^ (s << 13)) >>> 0;
    s ^= s >>> 17;
    s = (s ^ (s << 5)) >>> 0;
    chunk[i] = s & 0xff;
  }
  it.each<[string, Record<string, unknown>]>([
    ["no byte array", { id: "r1", n: 2, list: [1, 2] }],
    ["empty", { id: "r1", bytes: new Uint8Array(0) }],
    ["one byte", { bytes: new Uint8Array([0]) }],
    ["every value, between other members", { id: 'q"\\u0000\n', bytes: every, after: { x: null } }],
    ["two arrays and left-out members", { a: new Uint8Array([255, 10]), gone: undefined, f: () => 1, b: new Uint8Array([9]) }],
    ["a subarray: its own bytes only", { bytes: every.subarray(250, 253) }],
  ])("%s: the text JSON.stringify writes for the numbers", (_name, args) => {
    const asNumbers = Object.fromEntries(
      Object.entries(args).map(([k, v]) => [k, v instanceof Uint8Array ? Array.from(v) : v]),
    );
    expect(messageText("recorder_write_chunk", args)).toBe(
      JSON.stringify({ cmd: "recorder_write_chunk", args: asNumbers }),
    );
  });

  // The reference text for a megabyte goes through a million numbers in the
  // engine's own formatting: about two seconds alone, many times that on a
  // loaded machine. Its time limit is the work's, not the runner's default.
  it("a 1 MiB chunk: the text JSON.stringify writes for the numbers", { timeout: 120_000 }, () => {
    const want = JSON.stringify({ cmd: "recorder_write_chunk", args: { id: "r1", bytes: Array.from(chunk) } });
    const got = messageText("recorder_write_chunk", { id: "r1", bytes: chunk });
    // Compared as one value: a mismatch reports where, not four megabytes of diff.
    expect(got.length).toBe(want.length);
    expect(firstDifference(got, want)).toBe(-1);
  });

  it("posts a chunk's bytes as an array of numbers", async () => {
    const { win, posted } = fakeWebkitWindow(() => JSON.stringify({ ok: true, value: 3 }));
    await webkitTransport(win).invoke("recorder_write_chunk", { id: "r1", bytes: new Uint8Array([7, 80, 255]) });
    expect(posted).toEqual(['{"cmd":"recorder_write_chunk","args":{"id":"r1","bytes":[7,80,255]}}']);
  });
});

describe("listenEvent", () => {
  it("leaves no listener behind when unsubscribed before the subscription settles", async () => {
    let release!: () => void;
    const removed = vi.fn();
    let deliver: ((p: unknown) => void) | null = null;
    const fake: Transport = {
      invoke: () => Promise.resolve(null),
      windowAction: () => Promise.resolve(),
      listen: (_e, h) =>
        new Promise((resolve) => {
          deliver = h;
          release = () => resolve(removed);
        }),
    };
    setTransport(fake);
    const handler = vi.fn();
    const off = listenEvent("launcher:status", handler);
    off();
    deliver!({ status: "running" });
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(removed).toHaveBeenCalledTimes(1);
    expect(handler).not.toHaveBeenCalled();
  });

  it("passes payloads until unsubscribed, then removes the listener once", async () => {
    const removed = vi.fn();
    let deliver: ((p: unknown) => void) | null = null;
    setTransport({
      invoke: () => Promise.resolve(null),
      windowAction: () => Promise.resolve(),
      listen: (_e, h) => {
        deliver = h;
        return Promise.resolve(removed);
      },
    });
    const handler = vi.fn();
    const off = listenEvent("launcher:log", handler);
    await new Promise((r) => setTimeout(r, 0));
    deliver!("line 1");
    off();
    deliver!("line 2");
    await new Promise((r) => setTimeout(r, 0));
    expect(handler.mock.calls).toEqual([["line 1"]]);
    expect(removed).toHaveBeenCalledTimes(1);
  });

  it("stays silent when the subscription fails", async () => {
    setTransport({
      invoke: () => Promise.resolve(null),
      windowAction: () => Promise.resolve(),
      listen: () => Promise.reject("no"),
    });
    const off = listenEvent("launcher:log", () => undefined);
    await new Promise((r) => setTimeout(r, 0));
    expect(() => off()).not.toThrow();
  });
});

describe("http transport", () => {
  class FakeSource {
    handlers = new Map<string, (e: MessageEvent<string>) => void>();
    addEventListener(name: string, h: (e: MessageEvent<string>) => void) {
      this.handlers.set(name, h);
    }
  }

  it("sends the token, posts {cmd,args} and reads the envelope", async () => {
    const calls: [string, RequestInit][] = [];
    const fetchFake = ((url: string, init: RequestInit) => {
      calls.push([url, init]);
      return Promise.resolve(new Response(JSON.stringify({ ok: false, error: "No such profile." })));
    }) as unknown as typeof fetch;
    const t = httpTransport({ fetch: fetchFake, openEvents: () => new FakeSource() as unknown as EventSource }, "t0k");
    await expect(t.invoke("profiles_remove", { id: "p" })).rejects.toBe("No such profile.");
    const [url, init] = calls[0]!;
    expect(url).toBe("/invoke");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["Authorization"]).toBe("Bearer t0k");
    expect(JSON.parse(init.body as string)).toEqual({ cmd: "profiles_remove", args: { id: "p" } });
  });

  it("reports a refused request as a sentence", async () => {
    const fetchFake = (() => Promise.resolve(new Response("", { status: 403 }))) as unknown as typeof fetch;
    const t = httpTransport({ fetch: fetchFake, openEvents: () => new FakeSource() as unknown as EventSource }, "t");
    await expect(t.invoke("x", {})).rejects.toBe("The launcher back end answered 403.");
  });

  it("opens one event stream with the token and routes named events", async () => {
    const urls: string[] = [];
    const source = new FakeSource();
    const t = httpTransport(
      {
        fetch: (() => Promise.reject(new Error("unused"))) as unknown as typeof fetch,
        openEvents: (u) => {
          urls.push(u);
          return source as unknown as EventSource;
        },
      },
      "a b",
    );
    const got: unknown[] = [];
    await t.listen("launcher:status", (p) => got.push(p));
    await t.listen("launcher:log", (p) => got.push(p));
    source.handlers.get("launcher:status")!({ data: '{"status":"idle"}' } as MessageEvent<string>);
    source.handlers.get("launcher:log")!({ data: "{garbled" } as MessageEvent<string>);
    source.handlers.get("launcher:log")!({ data: '"hello"' } as MessageEvent<string>);
    expect(urls).toEqual(["/events?token=a%20b"]);
    expect(got).toEqual([{ status: "idle" }, "hello"]);
  });
});

describe("errorText", () => {
  it.each([
    ["  Blocked unsafe URL protocol. ", "Blocked unsafe URL protocol."],
    ["   ", "Unexpected error."],
    [new Error(" boom "), "boom"],
    [{ message: " m " }, "m"],
    [{ message: " ", error: "e" }, "e"],
    [{ other: 1 }, "Unexpected error."],
    [42, "Unexpected error."],
    [null, "Unexpected error."],
  ])("%j gives %j", (failure, expected) => {
    expect(errorText(failure, "Unexpected error.")).toBe(expected);
  });
});

describe("invoke", () => {
  it("sends an empty object when a command takes no arguments", async () => {
    const seen: unknown[] = [];
    setTransport({
      invoke: (cmd, args) => {
        seen.push([cmd, args]);
        return Promise.resolve(7);
      },
      listen: () => Promise.resolve(() => undefined),
      windowAction: () => Promise.resolve(),
    });
    await expect(invoke("launcher_status")).resolves.toBe(7);
    expect(seen).toEqual([["launcher_status", {}]]);
  });
});
