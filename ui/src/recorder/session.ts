// The recorder's moving parts outside React: capture, the audio mix, the media
// recorder, and the one write queue through which the file is started, every
// chunk is written and the file is finished, strictly one call at a time.
//
// The recording file is started at the first chunk that holds data, not
// before: a cancelled picker, or a web engine that records nothing, leaves no
// file behind.
import type { FinishedRecording, RecordingFile } from "../ipc/records";
import type { Notify } from "../shared/notify";
import {
  isCancelMessage,
  micGainFor,
  pickRecordingFormat,
  videoBitrateFor,
  videoConstraintsFor,
  type RecorderSettings,
} from "./settings";
import { ignore } from "../shared/ignore";

export const NO_CAPTURE_TEXT =
  "Screen recording is not available on this system: the desktop offers the launcher no screen capture.";
export const NO_DATA_TEXT =
  "Screen recording stopped: this system's web engine recorded no video data, so nothing was saved.";
export const NO_RECORDER_TEXT = "Screen recording is not available on this system: the web engine has no media recorder.";
// How long a running recorder may go without data before it is given up.
export const NO_DATA_MS = 3000;
export const TIME_SLICE_MS = 1000;
// How long a recorder asked for its data at the no-data deadline has to hand it over.
export const DATA_ANSWER_MS = 1000;

// The parts of the web view's media interfaces the recorder uses.
export interface TrackLike {
  readonly kind: string;
  stop(): void;
  addEventListener(type: "ended", listener: () => void): void;
}
export interface StreamLike {
  getTracks(): TrackLike[];
  getVideoTracks(): TrackLike[];
  getAudioTracks(): TrackLike[];
}
export interface ChunkLike {
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}
export interface RecorderLike {
  readonly state: string;
  ondataavailable: ((e: { data: ChunkLike }) => void) | null;
  onstop: (() => void) | null;
  start(timeslice: number): void;
  stop(): void;
  pause(): void;
  resume(): void;
  // Hands over what the recorder holds as one data event, empty when it holds nothing.
  requestData?(): void;
}
interface AudioNodeLike {
  connect(target: never): unknown;
}
export interface AudioContextLike {
  createMediaStreamDestination(): AudioNodeLike & { stream: StreamLike };
  createMediaStreamSource(stream: StreamLike): AudioNodeLike;
  createGain(): AudioNodeLike & { gain: { value: number } };
  close(): Promise<unknown>;
}
export interface DeviceLike {
  kind: string;
  deviceId: string;
  label: string;
}
export interface RecorderOptions {
  mimeType?: string;
  videoBitsPerSecond: number;
}

export interface RecorderMedia {
  // Missing when the web view offers no screen capture at all.
  getDisplayMedia?: (constraints: { video: unknown; audio: boolean }) => Promise<StreamLike>;
  getUserMedia(constraints: { audio: unknown }): Promise<StreamLike>;
  enumerateDevices(): Promise<DeviceLike[]>;
  createAudioContext(): AudioContextLike;
  makeStream(tracks: TrackLike[]): StreamLike;
  // Missing when the web view has no media recorder.
  isTypeSupported?: (mimeType: string) => boolean;
  createRecorder?: (stream: StreamLike, options: RecorderOptions) => RecorderLike;
}

export interface RecorderApi {
  startFile(ext: string): Promise<RecordingFile>;
  writeChunk(id: string, bytes: Uint8Array): Promise<unknown>;
  finishFile(id: string): Promise<FinishedRecording>;
  setFloatingHud(open: boolean): Promise<unknown>;
  hudSync(recording: boolean, paused: boolean, elapsedSec: number, micOn: boolean): Promise<unknown>;
}

export interface RecorderHost {
  settings(): RecorderSettings;
  elapsed(): number;
  // The recording state changed: the mirror is already updated, the view follows.
  onRunning(recording: boolean, paused: boolean): void;
  onStarted(): void;
  notify: Notify;
}

export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure !== null && typeof failure === "object") {
    const m = (failure as { message?: unknown }).message;
    if (typeof m === "string" && m !== "") return m;
  }
  return String(failure);
}

function isCancel(failure: unknown): boolean {
  const name = failure !== null && typeof failure === "object" ? (failure as { name?: unknown }).name : undefined;
  return name === "NotAllowedError" || isCancelMessage(failureText(failure));
}

// The engine's ways of saying it has no screen capture to offer. WebKitGTK
// without a screen-cast portal finds no capture device and answers even a bare
// request with OverconstrainedError; our own constraints are only ideals and
// maxima, which a real screen always meets.
const NO_CAPTURE_ERRORS = new Set(["NotSupportedError", "NotFoundError", "OverconstrainedError"]);
function isNoCapture(failure: unknown): boolean {
  const name = failure !== null && typeof failure === "object" ? (failure as { name?: unknown }).name : undefined;
  return typeof name === "string" && NO_CAPTURE_ERRORS.has(name);
}

// One recording, from its recorder's start to its finish.
interface Take {
  recorder: RecorderLike;
  ext: string;
  id: string | null;
  fileRequested: boolean;
  failed: boolean;
  // Asked at the no-data deadline for what it holds.
  asked: boolean;
  noDataTimer: ReturnType<typeof setTimeout> | undefined;
}

export interface RecorderController {
  start(): Promise<void>;
  stop(): void;
  toggle(): void;
  pauseResume(): void;
  readonly mirror: { recording: boolean; paused: boolean };
  // Settles when every step queued so far has run (tests and shutdown).
  drained(): Promise<void>;
}

export function createRecorderController(
  api: RecorderApi,
  media: () => RecorderMedia,
  host: RecorderHost,
): RecorderController {
  const mirror = { recording: false, paused: false };
  let recorder: RecorderLike | null = null;
  let current: Take | null = null;
  let streams: StreamLike[] = [];
  let audioContext: AudioContextLike | null = null;
  let writeQueue: Promise<void> = Promise.resolve();
  let starting = false;

  const setRunning = (recording: boolean, paused: boolean) => {
    mirror.recording = recording;
    mirror.paused = paused;
    host.onRunning(recording, paused);
  };

  const release = () => {
    for (const s of streams)
      for (const t of s.getTracks()) {
        try {
          t.stop();
        } catch {
          // Already ended.
        }
      }
    streams = [];
    if (audioContext) {
      try {
        audioContext.close().catch(ignore);
      } catch {
        // Already closed.
      }
    }
    audioContext = null;
  };

  const enqueue = (step: () => Promise<void>) => {
    writeQueue = writeQueue.then(step);
  };

  // A recording that cannot go on: the recorder stops, the captures and the
  // floating window go, and no later chunk of it is sent.
  const abandon = (take: Take) => {
    take.failed = true;
    clearTimeout(take.noDataTimer);
    if (current !== take) return;
    current = null;
    if (recorder === take.recorder) {
      recorder = null;
      try {
        if (take.recorder.state !== "inactive") take.recorder.stop();
      } catch {
        // Stopped already.
      }
    }
    release();
    setRunning(false, false);
    api.setFloatingHud(false).catch(ignore);
  };

  const onData = (take: Take, data: ChunkLike | undefined) => {
    if (!data || data.size === 0 || take.failed) {
      // An empty answer to the deadline's request: this recorder records nothing.
      if (data?.size === 0 && take.asked && !take.fileRequested && recorder === take.recorder) stop();
      return;
    }
    clearTimeout(take.noDataTimer);
    if (!take.fileRequested) {
      take.fileRequested = true;
      enqueue(async () => {
        if (take.failed) return;
        try {
          take.id = (await api.startFile(take.ext)).id;
        } catch (failure) {
          abandon(take);
          host.notify("error", "Screen Recorder Error", failureText(failure));
        }
      });
    }
    // Read at once, while the chunks before it are still on their way; sent in turn.
    const bytes = data.arrayBuffer();
    bytes.catch(ignore);
    enqueue(async () => {
      if (take.failed || take.id === null) return;
      const id = take.id;
      try {
        await api.writeChunk(id, new Uint8Array(await bytes));
      } catch (failure) {
        abandon(take);
        await api.finishFile(id).catch(ignore);
        host.notify("error", "Save Recording Failed", failureText(failure));
      }
    });
  };

  // The recorder's stop event, which follows its last data event.
  const onStopped = (take: Take) => {
    clearTimeout(take.noDataTimer);
    if (current === take) {
      current = null;
      if (recorder === take.recorder) recorder = null;
      release();
      setRunning(false, false);
      api.setFloatingHud(false).catch(ignore);
    }
    if (take.failed) return;
    if (!take.fileRequested) {
      host.notify("error", "Screen Recorder Error", NO_DATA_TEXT);
      return;
    }
    enqueue(async () => {
      if (take.failed || take.id === null) return;
      try {
        const done = await api.finishFile(take.id);
        host.notify("success", "Recording Saved to Videos", `Saved automatically in ${done.folder}.`);
      } catch (failure) {
        host.notify("error", "Save Recording Failed", failureText(failure));
      }
    });
  };

  const stop = () => {
    const r = recorder;
    if (!r) return;
    recorder = null;
    try {
      if (r.state !== "inactive") r.stop();
    } catch {
      if (current?.recorder === r) {
        clearTimeout(current.noDataTimer);
        current = null;
      }
      release();
      setRunning(false, false);
      api.setFloatingHud(false).catch(ignore);
    }
  };

  // No data by the deadline. A recorder may hold its data until a keyframe closes a
  // fragment (Chromium's MP4 recorder first hands some over after about 3.4 s), so it is
  // asked for what it has; only one with nothing to give, or no answer, is stopped.
  const noData = (take: Take) => {
    if (recorder !== take.recorder || take.fileRequested) return;
    const r = take.recorder;
    if (!take.asked && r.requestData) {
      take.asked = true;
      take.noDataTimer = setTimeout(() => noData(take), DATA_ANSWER_MS);
      try {
        r.requestData();
        return;
      } catch {
        clearTimeout(take.noDataTimer);
      }
    }
    stop();
  };

  const start = async () => {
    if (mirror.recording || starting) return;
    starting = true;
    const s = host.settings();
    try {
      const m = media();
      if (!m.getDisplayMedia) throw new Error(NO_CAPTURE_TEXT);
      let display: StreamLike;
      try {
        display = await m.getDisplayMedia({ video: videoConstraintsFor(s), audio: Boolean(s.recordSystemAudio) });
      } catch (failure) {
        throw isNoCapture(failure) ? new Error(NO_CAPTURE_TEXT) : failure;
      }
      streams.push(display);

      let mic: StreamLike | null = null;
      if (s.recordMic) {
        const audio: Record<string, unknown> = { echoCancellation: true, noiseSuppression: true };
        if (s.micDeviceId) audio["deviceId"] = { exact: s.micDeviceId };
        try {
          mic = await m.getUserMedia({ audio });
          streams.push(mic);
        } catch {
          host.notify("info", "Microphone Unavailable", "Recording screen without microphone.");
        }
      }

      const tracks = [...display.getVideoTracks()];
      const captureAudio = display.getAudioTracks();
      const micAudio = mic ? mic.getAudioTracks() : [];
      if (captureAudio.length > 0 && micAudio.length > 0) {
        const ctx = m.createAudioContext();
        audioContext = ctx;
        const dest = ctx.createMediaStreamDestination();
        ctx.createMediaStreamSource(m.makeStream(captureAudio)).connect(dest as never);
        const gain = ctx.createGain();
        gain.gain.value = micGainFor(s.micGain);
        ctx.createMediaStreamSource(m.makeStream(micAudio)).connect(gain as never);
        gain.connect(dest as never);
        tracks.push(...dest.stream.getAudioTracks());
      } else if (micAudio.length > 0) {
        tracks.push(...micAudio);
      } else {
        tracks.push(...captureAudio);
      }

      const format = pickRecordingFormat(m.isTypeSupported);
      if (!m.createRecorder) throw new Error(NO_RECORDER_TEXT);
      const options: RecorderOptions = { videoBitsPerSecond: videoBitrateFor(s.quality) };
      if (format.mimeType !== null) options.mimeType = format.mimeType;
      const r = m.createRecorder(m.makeStream(tracks), options);
      const take: Take = { recorder: r, ext: format.ext, id: null, fileRequested: false, failed: false, asked: false, noDataTimer: undefined };
      writeQueue = Promise.resolve();
      r.ondataavailable = (e) => onData(take, e.data);
      r.onstop = () => onStopped(take);
      display.getVideoTracks()[0]?.addEventListener("ended", () => {
        if (recorder === r) stop();
      });
      r.start(TIME_SLICE_MS);
      recorder = r;
      current = take;
      take.noDataTimer = setTimeout(() => noData(take), NO_DATA_MS);

      setRunning(true, false);
      host.onStarted();
      if (s.showFloatingHud)
        api.setFloatingHud(true).then(() => api.hudSync(true, false, 0, Boolean(s.recordMic)), ignore).catch(ignore);
      host.notify(
        "info",
        "Screen Recording Started",
        `Press ${s.toggleHotkey} to stop or ${s.pauseHotkey} to pause. Auto-saves to Videos.`,
      );
    } catch (failure) {
      release();
      if (!isCancel(failure)) host.notify("error", "Screen Recorder Error", failureText(failure));
    } finally {
      starting = false;
    }
  };

  const pauseResume = () => {
    const r = recorder;
    if (!r) return;
    const micOn = Boolean(host.settings().recordMic);
    try {
      if (r.state === "recording") {
        r.pause();
        setRunning(true, true);
        api.hudSync(true, true, host.elapsed(), micOn).catch(ignore);
      } else if (r.state === "paused") {
        r.resume();
        setRunning(true, false);
        api.hudSync(true, false, host.elapsed(), micOn).catch(ignore);
      }
    } catch {
      // The recorder refused; its state stays as it was.
    }
  };

  return {
    start,
    stop,
    toggle: () => (mirror.recording ? stop() : void start()),
    pauseResume,
    mirror,
    drained: async () => {
      let seen: Promise<void>;
      do {
        seen = writeQueue;
        await seen;
      } while (seen !== writeQueue);
    },
  };
}

// The web view's own media interfaces.
export function browserMedia(): RecorderMedia {
  const devices = navigator.mediaDevices as MediaDevices | undefined;
  const Recorder = typeof MediaRecorder === "undefined" ? undefined : MediaRecorder;
  const media: RecorderMedia = {
    getUserMedia: (c) => {
      if (!devices) return Promise.reject(new Error("No microphone"));
      return devices.getUserMedia(c as MediaStreamConstraints) as Promise<unknown> as Promise<StreamLike>;
    },
    enumerateDevices: () => (devices ? devices.enumerateDevices() : Promise.resolve([])),
    createAudioContext: () => new AudioContext() as unknown as AudioContextLike,
    makeStream: (tracks) => new MediaStream(tracks as unknown as MediaStreamTrack[]) as unknown as StreamLike,
  };
  if (devices && typeof devices.getDisplayMedia === "function")
    media.getDisplayMedia = (c) =>
      devices.getDisplayMedia(c as DisplayMediaStreamOptions) as Promise<unknown> as Promise<StreamLike>;
  if (Recorder) {
    media.isTypeSupported = (t) => Recorder.isTypeSupported(t);
    media.createRecorder = (stream, options) =>
      new Recorder(stream as unknown as MediaStream, options) as unknown as RecorderLike;
  }
  return media;
}
