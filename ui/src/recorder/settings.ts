// The recorder's stored settings and the small rules around them: format
// choice, bit rate, the clock text and the hotkey text built from a key press.
import { readStored, STORAGE_KEYS, writeStored } from "../shared/storage";

export interface RecorderSettings {
  resolution: string;
  fps: number;
  quality: string;
  recordSystemAudio: boolean;
  recordMic: boolean;
  micDeviceId: string;
  micGain: number;
  showFloatingHud: boolean;
  toggleHotkey: string;
  pauseHotkey: string;
  [other: string]: unknown;
}

export const DEFAULT_RECORDER_SETTINGS: Readonly<RecorderSettings> = {
  resolution: "1080p",
  fps: 60,
  quality: "high",
  recordSystemAudio: true,
  recordMic: true,
  micDeviceId: "",
  micGain: 100,
  showFloatingHud: true,
  toggleHotkey: "F9",
  pauseHotkey: "F10",
};

// Stored keys win over the defaults and unknown keys are carried along; the
// values are taken as stored. Anything unreadable gives the defaults.
export function loadRecorderSettings(): RecorderSettings {
  const text = readStored(STORAGE_KEYS.recorderSettings);
  if (text === null) return { ...DEFAULT_RECORDER_SETTINGS };
  try {
    const stored: unknown = JSON.parse(text);
    if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return { ...DEFAULT_RECORDER_SETTINGS };
    return { ...DEFAULT_RECORDER_SETTINGS, ...(stored as Partial<RecorderSettings>) };
  } catch {
    return { ...DEFAULT_RECORDER_SETTINGS };
  }
}

export function storeRecorderSettings(settings: RecorderSettings): void {
  writeStored(STORAGE_KEYS.recorderSettings, JSON.stringify(settings));
}

export interface RecordingFormat {
  mimeType: string | null;
  ext: "mp4" | "webm";
}

export const RECORDING_FORMATS: readonly { mimeType: string; ext: "mp4" | "webm" }[] = [
  { mimeType: "video/mp4;codecs=avc1.42E01E,mp4a.40.2", ext: "mp4" },
  { mimeType: "video/mp4", ext: "mp4" },
  { mimeType: "video/webm;codecs=vp9,opus", ext: "webm" },
  { mimeType: "video/webm;codecs=vp8,opus", ext: "webm" },
  { mimeType: "video/webm", ext: "webm" },
];

// `isTypeSupported` is the media recorder's own test; without one the recorder chooses.
export function pickRecordingFormat(isTypeSupported?: (mimeType: string) => boolean): RecordingFormat {
  if (isTypeSupported) {
    for (const f of RECORDING_FORMATS) {
      try {
        if (isTypeSupported(f.mimeType)) return { mimeType: f.mimeType, ext: f.ext };
      } catch {
        // A recorder that throws on a type does not support it.
      }
    }
  }
  return { mimeType: null, ext: "webm" };
}

export function videoBitrateFor(quality: unknown): number {
  if (quality === "high") return 8_000_000;
  if (quality === "medium") return 4_500_000;
  return 2_200_000;
}

// The microphone's level in the mix: the stored percent, held within 0.1..2.
export function micGainFor(micGain: unknown): number {
  const n = Number(micGain) / 100;
  if (!Number.isFinite(n)) return 1;
  return Math.min(2, Math.max(0.1, n));
}

const two = (n: number) => String(n).padStart(2, "0");

export function formatRecordingClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(rest)}` : `${two(m)}:${two(rest)}`;
}

export interface VideoConstraints {
  frameRate: { ideal: number; max: number };
  width?: { ideal: number };
  height?: { ideal: number };
}

export function videoConstraintsFor(settings: RecorderSettings): VideoConstraints {
  const fps = Number(settings.fps);
  const c: VideoConstraints = { frameRate: { ideal: fps, max: fps } };
  if (settings.resolution === "1080p") return { ...c, width: { ideal: 1920 }, height: { ideal: 1080 } };
  if (settings.resolution === "720p") return { ...c, width: { ideal: 1280 }, height: { ideal: 720 } };
  return c;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const LONE_MODIFIERS = new Set(["Control", "Shift", "Alt", "Meta"]);

// The hotkey text of a key press, or null while only modifiers are held (or
// for the space bar). Meta is not part of a hotkey.
export function hotkeyFromKeyEvent(e: KeyPress): string | null {
  if (LONE_MODIFIERS.has(e.key)) return null;
  if (e.key === " " || e.key === "Spacebar") return null;
  let key = e.key;
  if ([...key].length === 1 || /^f([1-9]|1[0-2])$/i.test(key)) key = key.toUpperCase();
  if (key === "") return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.shiftKey) parts.push("Shift");
  if (e.altKey) parts.push("Alt");
  parts.push(key);
  return parts.join("+");
}

// A refused or cancelled capture is the player's own choice: no message.
export function isCancelMessage(message: string): boolean {
  return /cancel|denied|notallowederror/i.test(message);
}
