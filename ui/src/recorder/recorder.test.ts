import { afterEach, describe, expect, it, vi } from "vitest";
import type { Notify } from "../shared/notify";
import { STORAGE_KEYS } from "../shared/storage";
import { chunk, makeFakeMedia, type FakeMediaOptions } from "../../testing/fakeMedia";
import { createRecorderController, DATA_ANSWER_MS, NO_CAPTURE_TEXT, NO_DATA_MS, NO_DATA_TEXT, type RecorderApi } from "./session";
import {
  DEFAULT_RECORDER_SETTINGS,
  formatRecordingClock,
  hotkeyFromKeyEvent,
  loadRecorderSettings,
  micGainFor,
  pickRecordingFormat,
  videoBitrateFor,
  type RecorderSettings,
} from "./settings";

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("recorder settings", () => {
  it.each([
    ["only fps stored", JSON.stringify({ fps: 30 }), { ...DEFAULT_RECORDER_SETTINGS, fps: 30 }],
    ["not JSON", "{fps: 30", DEFAULT_RECORDER_SETTINGS],
    ["JSON but not an object", "[1,2]", DEFAULT_RECORDER_SETTINGS],
    ["other keys carried, values unchecked", JSON.stringify({ extra: 1, quality: "ultra" }), { ...DEFAULT_RECORDER_SETTINGS, extra: 1, quality: "ultra" }],
    ["nothing stored", null, DEFAULT_RECORDER_SETTINGS],
  ])("%s", (_name, stored, want) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEYS.recorderSettings, stored);
    expect(loadRecorderSettings()).toEqual(want);
  });

  it("a storage that throws gives the defaults", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadRecorderSettings()).toEqual(DEFAULT_RECORDER_SETTINGS);
  });

  it.each([
    [300, 2],
    [5, 0.1],
    [100, 1],
    [150, 1.5],
  ])("micGain %d mixes at %d", (percent, gain) => expect(micGainFor(percent)).toBeCloseTo(gain));
});

describe("format, bit rate and clock", () => {
  const MP4_FULL = "video/mp4;codecs=avc1.42E01E,mp4a.40.2";
  it.each([
    [[MP4_FULL, "video/webm"], MP4_FULL, "mp4"],
    [["video/mp4", "video/webm;codecs=vp9,opus"], "video/mp4", "mp4"],
    [["video/webm;codecs=vp8,opus", "video/webm;codecs=vp9,opus"], "video/webm;codecs=vp9,opus", "webm"],
    [["video/webm;codecs=vp8,opus"], "video/webm;codecs=vp8,opus", "webm"],
    [["video/webm"], "video/webm", "webm"],
    [[], null, "webm"],
  ])("supported %j picks %s", (supported, mimeType, ext) =>
    expect(pickRecordingFormat((t) => (supported as string[]).includes(t))).toEqual({ mimeType, ext }),
  );

  it("without a media recorder, or one that throws, the recorder chooses", () => {
    expect(pickRecordingFormat(undefined)).toEqual({ mimeType: null, ext: "webm" });
    expect(
      pickRecordingFormat(() => {
        throw new Error("x");
      }),
    ).toEqual({ mimeType: null, ext: "webm" });
  });

  it.each([
    ["high", 8_000_000],
    ["medium", 4_500_000],
    ["low", 2_200_000],
    ["ultra", 2_200_000],
    [undefined, 2_200_000],
  ])("quality %s → %d bit/s", (q, bps) => expect(videoBitrateFor(q)).toBe(bps));

  it.each([
    [0, "00:00"],
    [75, "01:15"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [36000, "10:00:00"],
  ])("%d s reads %s", (s, text) => expect(formatRecordingClock(s)).toBe(text));
});

describe("hotkeyFromKeyEvent", () => {
  const press = (key: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; altKey: boolean }> = {}) =>
    hotkeyFromKeyEvent({ key, ctrlKey: false, shiftKey: false, altKey: false, ...mods });
  it.each([
    ["Shift alone waits", press("Shift", { shiftKey: true }), null],
    ["Control alone waits", press("Control", { ctrlKey: true }), null],
    ["Meta alone waits", press("Meta"), null],
    ["space bar gives none", press(" "), null],
    ["Shift and the character the engine reports", press("&", { shiftKey: true }), "Shift+&"],
    ["Shift+7", press("7", { shiftKey: true }), "Shift+7"],
    ["modifiers in order, letter upper-cased", press("r", { altKey: true, shiftKey: true, ctrlKey: true }), "Ctrl+Shift+Alt+R"],
    ["F-key upper-cased", press("f9", { altKey: true }), "Alt+F9"],
    ["F13 stays as reported", press("f13"), "f13"],
    ["named keys as reported", press("PageUp"), "PageUp"],
    ["Escape is a key name here", press("Escape"), "Escape"],
  ])("%s", (_name, got, want) => expect(got).toBe(want));
});

// ---- the recording session with scripted media and back end ----

interface Harness {
  api: RecorderApi;
  log: string[];
  notify: ReturnType<typeof vi.fn> & Notify;
  maxActive: () => number;
}

// A back end whose calls take a while; it logs each call and how many overlap.
function slowBackend(over: Partial<RecorderApi> = {}): Harness {
  const log: string[] = [];
  let active = 0;
  let max = 0;
  const slow = async <T>(entry: string, value: T, ms: number): Promise<T> => {
    active += 1;
    max = Math.max(max, active);
    log.push(`${entry}…`);
    await new Promise((r) => setTimeout(r, ms));
    active -= 1;
    log.push(entry);
    return value;
  };
  const api: RecorderApi = {
    startFile: (ext) => slow(`start ${ext}`, { id: "r1", path: `/v/r1.${ext}` }, 3),
    writeChunk: (id, bytes) => slow(`write ${id} ${Array.from(bytes).join(",")}`, bytes.length, 12 - bytes[0]! * 3),
    finishFile: (id) => slow(`finish ${id}`, { bytes: 6, folder: "/home/p/Videos/Quarrix Recordings", path: "/v/r1.webm" }, 1),
    setFloatingHud: (open) => {
      log.push(`hud ${open}`);
      return Promise.resolve(null);
    },
    hudSync: () => Promise.resolve(null),
    ...over,
  };
  return { api, log, notify: vi.fn() as Harness["notify"], maxActive: () => max };
}

// The file calls that completed, in order.
function fileCalls(h: Harness): string[] {
  return h.log.filter((e) => !e.endsWith("…") && !e.startsWith("hud "));
}

function controller(h: Harness, media: FakeMediaOptions = {}, settings: Partial<RecorderSettings> = {}) {
  const fake = makeFakeMedia(media);
  const running: [boolean, boolean][] = [];
  const c = createRecorderController(h.api, () => fake.media, {
    settings: () => ({ ...DEFAULT_RECORDER_SETTINGS, showFloatingHud: false, ...settings }),
    elapsed: () => 7,
    onRunning: (r, p) => running.push([r, p]),
    onStarted: () => undefined,
    notify: h.notify,
  });
  return { c, fake, running };
}

describe("recording session", () => {
  it("writes chunks one at a time in order, and finishes after the last write", async () => {
    const h = slowBackend();
    const { c, fake } = controller(h);
    await c.start();
    const r = fake.last();
    expect(r.slice).toBe(1000);
    expect(h.log).toEqual([]); // no file before the first chunk
    r.emit([1, 1]);
    r.emit([]); // empty data is ignored
    r.emit([2]);
    r.stop([3, 3, 3]);
    await c.drained();
    expect(fileCalls(h)).toEqual(["start webm", "write r1 1,1", "write r1 2", "write r1 3,3,3", "finish r1"]);
    expect(h.maxActive()).toBe(1);
    expect(h.notify).toHaveBeenLastCalledWith("success", "Recording Saved to Videos", "Saved automatically in /home/p/Videos/Quarrix Recordings.");
    expect(fake.display.tracks.every((t) => t.stopped)).toBe(true);
    expect(c.mirror).toEqual({ recording: false, paused: false });
  });

  it("a failing write stops the recording, finishes the file and sends no later chunk", async () => {
    const finish = vi.fn(() => Promise.reject("ignored"));
    const h = slowBackend({
      writeChunk: (_id, bytes) => (bytes[0] === 2 ? Promise.reject("No space left on device") : Promise.resolve(bytes.length)),
      finishFile: finish,
    });
    const { c, fake } = controller(h, { displayAudio: true }, { showFloatingHud: true });
    const write = vi.spyOn(h.api, "writeChunk");
    await c.start();
    const r = fake.last();
    r.emit([1]);
    r.emit([2]);
    r.emit([3]);
    await c.drained();
    expect(write.mock.calls.map(([, b]) => b[0])).toEqual([1, 2]);
    expect(finish).toHaveBeenCalledTimes(1);
    expect(finish).toHaveBeenCalledWith("r1");
    expect(h.notify).toHaveBeenLastCalledWith("error", "Save Recording Failed", "No space left on device");
    expect(r.state).toBe("inactive");
    expect(h.log.at(-1)).toBe("hud false");
    expect([...fake.display.tracks, ...fake.mic.tracks].every((t) => t.stopped)).toBe(true);
    expect(fake.audio[0]!.closed).toBe(true);
    expect(c.mirror.recording).toBe(false);
    // The recorder's own stop event adds nothing.
    await c.drained();
    expect(finish).toHaveBeenCalledTimes(1);
    expect(h.notify).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a cancelled picker", { displayFailure: new DOMException("Permission denied", "NotAllowedError") }, null],
    ["a refusal worded as cancel", { displayFailure: "The user cancelled the request" }, null],
    ["no capture interface", { noDisplayCapture: true }, NO_CAPTURE_TEXT],
    ["the engine has nothing to capture", { displayFailure: new DOMException("not supported", "NotSupportedError") }, NO_CAPTURE_TEXT],
    ["WebKitGTK without a screen-cast portal", { displayFailure: Object.assign(new Error("Invalid constraint"), { name: "OverconstrainedError", constraint: "" }) }, NO_CAPTURE_TEXT],
    ["another failure", { displayFailure: new Error("Capture busy") }, "Capture busy"],
  ])("%s starts no file", async (_name, media: FakeMediaOptions, toast) => {
    const h = slowBackend();
    const { c, fake } = controller(h, media);
    await c.start();
    await c.drained();
    expect(fake.recorders).toHaveLength(0);
    expect(h.log).toEqual([]);
    expect(c.mirror.recording).toBe(false);
    if (toast === null) expect(h.notify).not.toHaveBeenCalled();
    else expect(h.notify).toHaveBeenCalledWith("error", "Screen Recorder Error", toast);
  });

  it("a file that cannot be started stops the recorder with the back end's sentence", async () => {
    const h = slowBackend({ startFile: () => Promise.reject("Could not create the recording file.") });
    const write = vi.spyOn(h.api, "writeChunk");
    const { c, fake } = controller(h);
    await c.start();
    fake.last().emit([1]);
    fake.last().emit([2]);
    await c.drained();
    expect(write).not.toHaveBeenCalled();
    expect(fake.last().state).toBe("inactive");
    expect(c.mirror.recording).toBe(false);
    expect(h.notify).toHaveBeenLastCalledWith("error", "Screen Recorder Error", "Could not create the recording file.");
  });

  it.each<[string, number[] | null, number]>([
    ["nothing to give when asked at 3 s", [], NO_DATA_MS],
    ["no answer when asked at 3 s", null, NO_DATA_MS + DATA_ANSWER_MS],
  ])("a recorder that yields no data (%s) is stopped and leaves no file", async (_name, held, stoppedAt) => {
    vi.useFakeTimers();
    const h = slowBackend();
    const { c, fake } = controller(h);
    await c.start();
    fake.last().held = held;
    await vi.advanceTimersByTimeAsync(stoppedAt - 1);
    expect(fake.last().state).toBe("recording");
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.last().state).toBe("inactive");
    expect(fake.last().requested).toBe(1);
    await vi.runAllTimersAsync();
    expect(fileCalls(h)).toEqual([]);
    expect(h.notify).toHaveBeenLastCalledWith("error", "Screen Recorder Error", NO_DATA_TEXT);
    expect(c.mirror.recording).toBe(false);
  });

  it("a recorder holding its data past 3 s hands it over when asked and records on", async () => {
    vi.useFakeTimers();
    const h = slowBackend();
    const { c, fake } = controller(h);
    await c.start();
    fake.last().held = [1];
    await vi.advanceTimersByTimeAsync(NO_DATA_MS + DATA_ANSWER_MS);
    expect(fake.last().state).toBe("recording");
    fake.last().emit([2]);
    c.stop();
    await vi.runAllTimersAsync();
    await c.drained();
    expect(fileCalls(h)).toEqual(["start webm", "write r1 1", "write r1 2", "finish r1"]);
    expect(h.notify).toHaveBeenLastCalledWith("success", "Recording Saved to Videos", expect.any(String));
  });

  it.each([
    ["capture audio and microphone: one mixed track, microphone through the gain", { displayAudio: true }, { micGain: 300 }, ["screen", "mixed"], [2]],
    ["only the microphone: its own track at its own level", { displayAudio: false }, { micGain: 40 }, ["screen", "mic"], []],
    ["only capture audio", { displayAudio: true }, { recordMic: false }, ["screen", "system"], []],
    ["both switches off: no audio track", { displayAudio: false }, { recordMic: false, recordSystemAudio: false }, ["screen"], []],
    ["microphone unavailable", { displayAudio: true, mic: false }, {}, ["screen", "system"], []],
  ])("%s", async (_name, media: FakeMediaOptions, settings: Partial<RecorderSettings>, tracks, gains) => {
    const h = slowBackend();
    const { c, fake } = controller(h, media, settings);
    await c.start();
    expect(fake.last().stream.tracks.map((t) => t.name)).toEqual(tracks);
    expect(fake.audio.flatMap((a) => a.gains.map((g) => g.value))).toEqual(gains);
    if (media.mic === false) expect(h.notify).toHaveBeenCalledWith("info", "Microphone Unavailable", "Recording screen without microphone.");
  });

  it("asks for the capture and microphone the settings describe, and records at the chosen rate", async () => {
    const h = slowBackend();
    const { c, fake } = controller(h, { supported: ["video/mp4"] }, { resolution: "720p", fps: 30, micDeviceId: "m1", quality: "medium" });
    await c.start();
    expect(fake.requests.display).toEqual([{ video: { frameRate: { ideal: 30, max: 30 }, width: { ideal: 1280 }, height: { ideal: 720 } }, audio: true }]);
    expect(fake.requests.mic).toEqual([{ audio: { echoCancellation: true, noiseSuppression: true, deviceId: { exact: "m1" } } }]);
    expect(fake.last().options).toEqual({ mimeType: "video/mp4", videoBitsPerSecond: 4_500_000 });
    fake.last().emit([1]);
    await c.drained();
    expect(h.log).toContain("start mp4");
  });

  it("the end of the shared screen stops the recording; pause and resume follow the recorder", async () => {
    const sync = vi.fn(() => Promise.resolve(null));
    const h = slowBackend({ hudSync: sync });
    const { c, fake, running } = controller(h);
    await c.start();
    const r = fake.last();
    c.pauseResume();
    expect(r.state).toBe("paused");
    c.pauseResume();
    expect(r.state).toBe("recording");
    expect(sync.mock.calls).toEqual([
      [true, true, 7, true],
      [true, false, 7, true],
    ]);
    r.emit([1]);
    fake.display.tracks[0]!.end();
    await c.drained();
    expect(running).toEqual([
      [true, false],
      [true, true],
      [true, false],
      [false, false],
    ]);
    expect(h.log).toContain("finish r1");
  });
});

it("chunk bytes reach the back end as given", async () => {
  expect(Array.from(new Uint8Array(await chunk([0, 255, 7]).arrayBuffer()))).toEqual([0, 255, 7]);
});
