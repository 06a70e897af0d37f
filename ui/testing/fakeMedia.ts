// Scripted stand-ins for the web view's capture, audio and media recorder,
// for the recorder's unit tests.
import type { AudioContextLike, ChunkLike, DeviceLike, RecorderLike, RecorderMedia, RecorderOptions, StreamLike, TrackLike } from "../src/recorder/session";

export class FakeTrack extends EventTarget implements TrackLike {
  stopped = false;
  constructor(readonly kind: "video" | "audio", readonly name: string) {
    super();
  }
  stop(): void {
    this.stopped = true;
  }
  end(): void {
    this.dispatchEvent(new Event("ended"));
  }
}

export function fakeStream(tracks: FakeTrack[]): StreamLike & { tracks: FakeTrack[] } {
  return {
    tracks,
    getTracks: () => tracks,
    getVideoTracks: () => tracks.filter((t) => t.kind === "video"),
    getAudioTracks: () => tracks.filter((t) => t.kind === "audio"),
  };
}

export function chunk(bytes: number[]): ChunkLike {
  return { size: bytes.length, arrayBuffer: () => Promise.resolve(new Uint8Array(bytes).buffer) };
}

export class FakeRecorder implements RecorderLike {
  state = "inactive";
  ondataavailable: ((e: { data: ChunkLike }) => void) | null = null;
  onstop: (() => void) | null = null;
  slice = 0;
  constructor(
    readonly stream: StreamLike & { tracks: FakeTrack[] },
    readonly options: RecorderOptions,
  ) {}
  start(timeslice: number): void {
    this.slice = timeslice;
    this.state = "recording";
  }
  // Like the engine: the last data, then the stop event, after the call returns.
  stop(finalBytes: number[] = []): void {
    this.state = "inactive";
    void Promise.resolve().then(() => {
      if (finalBytes.length > 0) this.ondataavailable?.({ data: chunk(finalBytes) });
      this.onstop?.();
    });
  }
  pause(): void {
    this.state = "paused";
  }
  resume(): void {
    this.state = "recording";
  }
  emit(bytes: number[]): void {
    this.ondataavailable?.({ data: chunk(bytes) });
  }
  // What it hands over when asked for its data; null: it never answers.
  held: number[] | null = [];
  requested = 0;
  requestData(): void {
    this.requested += 1;
    const held = this.held;
    if (held === null) return;
    this.held = [];
    void Promise.resolve().then(() => this.emit(held));
  }
}

export interface FakeAudio extends AudioContextLike {
  gains: { value: number }[];
  closed: boolean;
  mixed: FakeTrack;
}

export interface FakeMediaOptions {
  displayAudio?: boolean;
  mic?: boolean;
  displayFailure?: unknown;
  noDisplayCapture?: boolean;
  supported?: string[];
}

export function makeFakeMedia(o: FakeMediaOptions = {}) {
  const recorders: FakeRecorder[] = [];
  const audio: FakeAudio[] = [];
  const display = fakeStream([new FakeTrack("video", "screen"), ...(o.displayAudio ? [new FakeTrack("audio", "system")] : [])]);
  const mic = fakeStream([new FakeTrack("audio", "mic")]);
  const requests: { display: unknown[]; mic: unknown[] } = { display: [], mic: [] };
  const devices: DeviceLike[] = [
    { kind: "audioinput", deviceId: "m1", label: "" },
    { kind: "videoinput", deviceId: "c1", label: "Camera" },
  ];
  const media: RecorderMedia = {
    getUserMedia: (c) => {
      requests.mic.push(c);
      return o.mic === false ? Promise.reject(new Error("Requested device not found")) : Promise.resolve(mic);
    },
    enumerateDevices: () => Promise.resolve(devices),
    createAudioContext: () => {
      const mixed = new FakeTrack("audio", "mixed");
      const ctx: FakeAudio = {
        gains: [],
        closed: false,
        mixed,
        createMediaStreamDestination: () => ({ stream: fakeStream([mixed]), connect: () => undefined }),
        createMediaStreamSource: () => ({ connect: () => undefined }),
        createGain: () => {
          const node = { gain: { value: 1 }, connect: () => undefined };
          ctx.gains.push(node.gain);
          return node;
        },
        close: () => {
          ctx.closed = true;
          return Promise.resolve();
        },
      };
      audio.push(ctx);
      return ctx;
    },
    makeStream: (tracks) => fakeStream(tracks as FakeTrack[]),
    isTypeSupported: (t) => (o.supported ?? ["video/webm"]).includes(t),
    createRecorder: (stream, options) => {
      const r = new FakeRecorder(stream as StreamLike & { tracks: FakeTrack[] }, options);
      recorders.push(r);
      return r;
    },
  };
  if (!o.noDisplayCapture)
    media.getDisplayMedia = (c) => {
      requests.display.push(c);
      return o.displayFailure !== undefined ? Promise.reject(o.displayFailure) : Promise.resolve(display);
    };
  return { media, recorders, audio, display, mic, requests, last: () => recorders[recorders.length - 1]! };
}
