import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend, type FakeBackend } from "../../testing/fakeBackend";
import { sendRecorderRequest } from "../shared/pageEvents";
import { STORAGE_KEYS } from "../shared/storage";
import { makeFakeMedia, type FakeMediaOptions } from "../../testing/fakeMedia";
import { RecorderControl, setRecorderMedia } from "./RecorderControl";
import { RecorderHud } from "./RecorderHud";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root | undefined;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  removeFakeBackend();
  setRecorderMedia(null);
  localStorage.clear();
  vi.useRealTimers();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

async function mount(stored: object | null = null, media: FakeMediaOptions = {}) {
  if (stored) localStorage.setItem(STORAGE_KEYS.recorderSettings, JSON.stringify(stored));
  const fake = makeFakeMedia(media);
  setRecorderMedia(() => fake.media);
  const backend = installFakeBackend({
    recorder_get_videos_dir: () => "/home/p/Videos/Quarrix Recordings",
    recorder_set_hotkeys: () => null,
    recorder_set_floating_hud: () => null,
    recorder_hud_sync: () => null,
    recorder_start_file: ({ ext }) => ({ id: "r1", path: `/v/r1.${String(ext)}` }),
    recorder_write_chunk: ({ bytes }) => (bytes as number[]).length,
    recorder_finish_file: () => ({ bytes: 1, folder: "/home/p/Videos/Quarrix Recordings", path: "/v/r1.webm" }),
  });
  const notify = vi.fn();
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<RecorderControl notify={notify} />));
  await flush();
  return { fake, backend, notify };
}

const byTestId = (id: string) => host.querySelector(`[data-testid="${id}"]`);
const click = async (el: Element | null | undefined, init: MouseEventInit = {}) => {
  expect(el).toBeTruthy();
  await act(async () => el!.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
  await flush();
};
const key = (k: string, mods: KeyboardEventInit = {}, target: EventTarget = document.body) => {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...mods });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
};
const syncs = (b: FakeBackend) => b.callsOf("recorder_hud_sync").map((a) => [a["paused"], a["elapsedSec"], a["micOn"]]);
const tick = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

describe("RecorderControl", () => {
  it("counts page seconds only while not paused: 3 s, a 5 s pause and 2 s end at 5", async () => {
    vi.useFakeTimers();
    const { fake, backend } = await mount({ showFloatingHud: false, recordMic: false });
    await click(byTestId("recorder-button"));
    const r = fake.last();
    expect(backend.callsOf("recorder_set_floating_hud")).toEqual([]);
    r.emit([1]);
    for (let i = 0; i < 3; i++) await tick(1000);
    await act(async () => backend.emit("recorder-hud-action", { action: "pause" }));
    await flush();
    expect(r.state).toBe("paused");
    await tick(5000);
    await act(async () => backend.emit("recorder-hotkey", { action: "pause" }));
    await flush();
    await tick(1000);
    await tick(1000);
    expect(byTestId("recorder-clock")?.textContent).toBe("00:05");
    // One sync per state change and one per second, with the floating window off too.
    expect(syncs(backend)).toEqual([
      [false, 0, false],
      [false, 1, false],
      [false, 2, false],
      [false, 3, false],
      [true, 3, false], // the pause itself
      [true, 3, false], // the timer's sync at the change
      [false, 3, false],
      [false, 3, false],
      [false, 4, false],
      [false, 5, false],
    ]);
    await act(async () => backend.emit("recorder-hud-action", { action: "stop" }));
    await flush();
    expect(host.querySelector("[data-recorder]")?.getAttribute("data-recorder")).toBe("idle");
    expect(backend.callsOf("recorder_finish_file")).toEqual([{ id: "r1" }]);
  });

  it("opens the floating window at start, sends micOn from the setting, and closes it at stop", async () => {
    const { fake, backend, notify } = await mount({ recordMic: true }, { mic: false });
    await act(async () => sendRecorderRequest("toggle"));
    await flush();
    expect(backend.callsOf("recorder_set_floating_hud")).toEqual([{ open: true }]);
    expect(backend.callsOf("recorder_hud_sync")[0]).toEqual({ recording: true, paused: false, elapsedSec: 0, micOn: true });
    expect(notify).toHaveBeenCalledWith("info", "Screen Recording Started", "Press F9 to stop or F10 to pause. Auto-saves to Videos.");
    fake.last().emit([9]);
    await act(async () => backend.emit("recorder-hotkey", { action: "toggle" }));
    await flush();
    expect(backend.callsOf("recorder_set_floating_hud")).toEqual([{ open: true }, { open: false }]);
    expect(backend.callsOf("recorder_write_chunk")).toEqual([{ id: "r1", bytes: [9] }]);
    expect(notify).toHaveBeenLastCalledWith("success", "Recording Saved to Videos", "Saved automatically in /home/p/Videos/Quarrix Recordings.");
  });

  it("the pause hotkey while idle does nothing", async () => {
    const { fake, backend } = await mount();
    await act(async () => backend.emit("recorder-hotkey", { action: "pause" }));
    await flush();
    expect(fake.recorders).toHaveLength(0);
    expect(backend.callsOf("recorder_hud_sync")).toEqual([]);
  });

  it("says so when no file manager shows the recordings folder", async () => {
    const { backend, notify } = await mount();
    await act(async () => byTestId("recorder-button")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    await flush();
    const open = [...host.querySelectorAll("button")].find((b) => b.textContent === "Open Recordings Folder");
    backend.on("recorder_open_videos_dir", () => null);
    await click(open);
    expect(notify).not.toHaveBeenCalled();
    const sentence = "Could not open /home/p/Videos/Quarrix Recordings: No application is registered as handling this file.";
    backend.on("recorder_open_videos_dir", () => {
      throw sentence;
    });
    await click(open);
    expect(backend.callsOf("recorder_open_videos_dir")).toHaveLength(2);
    expect(notify.mock.calls).toEqual([["error", "Folder Not Opened", sentence]]);
  });

  it("captures a hotkey before any other key handler and sends both keys to the back end", async () => {
    const { backend } = await mount();
    expect(backend.callsOf("recorder_set_hotkeys")).toEqual([{ toggleKey: "F9", pauseKey: "F10" }]);
    await click(byTestId("recorder-button"), { button: 2 }); // a left click would record
    await act(async () => byTestId("recorder-button")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    await flush();
    expect(host.textContent).toContain("/home/p/Videos/Quarrix Recordings");
    const other = vi.fn();
    document.addEventListener("keydown", other);
    const slot = () => host.querySelector('[data-hotkey="pauseHotkey"]');
    await click(slot());
    expect(slot()?.textContent).toBe("Press key...");
    expect(key("Shift", { shiftKey: true }).defaultPrevented).toBe(true);
    expect(slot()?.textContent).toBe("Press key...");
    key(" ");
    expect(slot()?.textContent).toBe("Press key...");
    key("&", { shiftKey: true });
    await flush();
    expect(slot()?.textContent).toBe("Shift+&");
    expect(other).not.toHaveBeenCalled();
    expect(backend.callsOf("recorder_set_hotkeys").at(-1)).toEqual({ toggleKey: "F9", pauseKey: "Shift+&" });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.recorderSettings)!)).toMatchObject({ pauseHotkey: "Shift+&" });

    // Escape ends a capture without change; afterwards keys pass again.
    await click(slot());
    key("Escape");
    await flush();
    expect(slot()?.textContent).toBe("Shift+&");
    key("a");
    expect(other).toHaveBeenCalledTimes(1);
    document.removeEventListener("keydown", other);
  });

  it("lists the microphones when the pop-over opens, and an outside press closes it", async () => {
    await mount();
    await act(async () => sendRecorderRequest("settings"));
    await flush();
    const options = [...host.querySelectorAll('select[aria-label="Microphone"] option')].map((o) => o.textContent);
    expect(options).toEqual(["Default Microphone", "Microphone 1"]);
    await act(async () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe("RecorderHud", () => {
  it("shows the last state sent and asks the main window to pause or stop", async () => {
    const backend = installFakeBackend({ recorder_hud_action: () => null });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    await act(async () => root!.render(<RecorderHud />));
    await flush();
    expect(backend.listened).toContain("recorder-hud-state");
    await act(async () => backend.emit("recorder-hud-state", { recording: true, paused: true, elapsedSec: 3725, micOn: false }));
    expect(byTestId("hud-clock")?.textContent).toBe("1:02:05");
    expect(byTestId("hud-mic-off")).toBeTruthy();
    const buttons = [...host.querySelectorAll("button")];
    expect(buttons.map((b) => [b.textContent, b.title])).toEqual([
      ["Resume", "Resume recording"],
      ["Stop", "Stop recording & save to Videos"],
    ]);
    for (const b of buttons) await click(b);
    expect(backend.callsOf("recorder_hud_action")).toEqual([{ action: "pause" }, { action: "stop" }]);
    expect(backend.actions).toEqual([]);
    await act(async () => host.querySelector(".drag-region")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })));
    expect(backend.actions).toEqual(["start_dragging"]);
  });
});
