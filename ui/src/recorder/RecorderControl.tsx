// The title bar's screen recorder: the REC button with its pop-over of
// settings, the page-second timer that feeds the floating window, the global
// hotkeys, and the capture of a new hotkey from a key press.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Pause, Play, Square, Video, X } from "lucide-react";
import { pageApi } from "../ipc/api";
import type { Notify } from "../shared/notify";
import { RECORDER_EVENT, type RecorderEventDetail } from "../shared/pageEvents";
import {
  formatRecordingClock,
  hotkeyFromKeyEvent,
  loadRecorderSettings,
  storeRecorderSettings,
  type RecorderSettings,
} from "./settings";
import { browserMedia, createRecorderController, type DeviceLike, type RecorderController, type RecorderMedia } from "./session";
import { ignore } from "../shared/ignore";
import { folderNotOpened } from "../shared/openFolder";
import { LAYER } from "../shared/layers";

export const DEFAULT_FOLDER_TEXT = "Videos/Quarrix Recordings";

let mediaSource: () => RecorderMedia = browserMedia;
// Tests put scripted media in place of the web view's.
export function setRecorderMedia(source: (() => RecorderMedia) | null): void {
  mediaSource = source ?? browserMedia;
}

type HotkeySlot = "toggleHotkey" | "pauseHotkey";

export function RecorderControl({ notify }: { notify: Notify }) {
  const [settings, setSettings] = useState<RecorderSettings>(loadRecorderSettings);
  const [open, setOpen] = useState(false);
  const [recording, setRecording] = useState(false);
  const [paused, setPaused] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [folder, setFolder] = useState("");
  const [mics, setMics] = useState<DeviceLike[]>([]);
  const [capturing, setCapturing] = useState<HotkeySlot | null>(null);

  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const elapsedRef = useRef(0);
  const capturingRef = useRef<HotkeySlot | null>(null);
  capturingRef.current = capturing;
  const notifyRef = useRef(notify);
  notifyRef.current = notify;
  const boxRef = useRef<HTMLDivElement>(null);

  const setElapsedBoth = (n: number) => {
    elapsedRef.current = n;
    setElapsed(n);
  };

  const controllerRef = useRef<RecorderController | null>(null);
  controllerRef.current ??= createRecorderController(
    {
      startFile: (ext) => pageApi.recorder.startFile(ext),
      writeChunk: (id, bytes) => pageApi.recorder.writeChunk(id, bytes),
      finishFile: (id) => pageApi.recorder.finishFile(id),
      setFloatingHud: (o) => pageApi.recorder.setFloatingHud(o),
      hudSync: (r, p, e, m) => pageApi.recorder.hudSync(r, p, e, m),
    },
    () => mediaSource(),
    {
      settings: () => settingsRef.current,
      elapsed: () => elapsedRef.current,
      onRunning: (r, p) => {
        setRecording(r);
        setPaused(p);
        if (!r) setElapsedBoth(0);
      },
      onStarted: () => {
        setElapsedBoth(0);
        setOpen(false);
      },
      notify: (kind, title, detail) => notifyRef.current(kind, title, detail),
    },
  );
  const controller = controllerRef.current;

  const update = useCallback((patch: Partial<RecorderSettings>) => {
    setSettings((prev) => {
      const next = { ...prev, ...patch };
      storeRecorderSettings(next);
      return next;
    });
  }, []);

  // The page's seconds while not paused, and the floating window's copy of them.
  const recordMic = Boolean(settings.recordMic);
  useEffect(() => {
    if (!recording) return;
    pageApi.recorder.hudSync(true, paused, elapsedRef.current, recordMic).catch(ignore);
    if (paused) return;
    const timer = window.setInterval(() => {
      setElapsedBoth(elapsedRef.current + 1);
      pageApi.recorder.hudSync(true, false, elapsedRef.current, recordMic).catch(ignore);
    }, 1000);
    return () => window.clearInterval(timer);
  }, [recording, paused, recordMic]);

  useEffect(() => {
    pageApi.recorder.getVideosDir().then(setFolder, ignore);
  }, []);

  useEffect(() => {
    pageApi.recorder.setHotkeys(settings.toggleHotkey, settings.pauseHotkey).catch(ignore);
  }, [settings.toggleHotkey, settings.pauseHotkey]);

  useEffect(() => {
    const offs = [
      pageApi.recorder.onHotkey((p) => {
        if (p.action === "toggle") controller.toggle();
        else if (p.action === "pause" && controller.mirror.recording) controller.pauseResume();
      }),
      pageApi.recorder.onHudAction((p) => {
        if (p.action === "stop") controller.stop();
        else if (p.action === "pause") controller.pauseResume();
      }),
    ];
    const onRequest = (e: Event) => {
      const action = (e as CustomEvent<RecorderEventDetail | undefined>).detail?.action;
      if (action === "toggle") controller.toggle();
      else if (action === "settings") setOpen(true);
    };
    window.addEventListener(RECORDER_EVENT, onRequest);
    return () => {
      for (const off of offs) off();
      window.removeEventListener(RECORDER_EVENT, onRequest);
    };
  }, [controller]);

  // Registered on the window's capture phase, so the capture sees a key
  // before any other handler of the page.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const slot = capturingRef.current;
      if (slot === null) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape") {
        setCapturing(null);
        return;
      }
      const text = hotkeyFromKeyEvent(e);
      if (text === null) return;
      update({ [slot]: text });
      setCapturing(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [update]);

  useEffect(() => {
    if (!open) return;
    let live = true;
    mediaSource()
      .enumerateDevices()
      .then((list) => live && setMics(list.filter((d) => d.kind === "audioinput")), ignore);
    return () => {
      live = false;
    };
  }, [open]);

  useEffect(() => {
    if (!open && capturing === null) return;
    const onPress = (e: MouseEvent) => {
      if (boxRef.current && e.target instanceof Node && !boxRef.current.contains(e.target)) {
        setOpen(false);
        setCapturing(null);
      }
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open, capturing]);

  const clock = formatRecordingClock(elapsed);
  const tone = recording
    ? paused
      ? "border-amber-400/40 bg-amber-500/15 text-amber-300"
      : "border-rose-500/40 bg-rose-500/15 text-rose-300"
    : "border-white/10 bg-white/5 text-[#CBD5E1] hover:bg-white/10";

  return (
    <div ref={boxRef} className="relative flex items-center gap-1" data-recorder={recording ? (paused ? "paused" : "recording") : "idle"}>
      <button
        data-testid="recorder-button"
        title={
          recording
            ? `Recording (${clock}) — Left-click to Stop · Right-click for Settings`
            : `Built-in Screen Recorder — Left-click to Record (${settings.toggleHotkey}) · Right-click for Settings`
        }
        onClick={() => controller.toggle()}
        onContextMenu={(e) => {
          e.preventDefault();
          setOpen((o) => !o);
        }}
        className={`flex items-center gap-1.5 rounded-lg border px-2.5 py-1.5 text-[11px] font-bold ${tone}`}
      >
        {recording ? (
          <>
            <span className={`h-2 w-2 rounded-full ${paused ? "bg-amber-400" : "animate-pulse bg-rose-500"}`} />
            <span data-testid="recorder-clock" className="tabular-nums">
              {clock}
            </span>
          </>
        ) : (
          <>
            <Video size={13} /> REC
          </>
        )}
      </button>
      {recording && (
        <>
          <button
            aria-label={paused ? "Resume" : "Pause"}
            title={`${paused ? "Resume" : "Pause"} (${settings.pauseHotkey})`}
            onClick={() => controller.pauseResume()}
            className="rounded-lg border border-amber-400/30 bg-amber-500/10 p-1.5 text-amber-300 hover:bg-amber-500/20"
          >
            {paused ? <Play size={12} /> : <Pause size={12} />}
          </button>
          <button
            aria-label="Stop"
            title={`Stop & Save to Videos (${settings.toggleHotkey})`}
            onClick={() => controller.stop()}
            className="rounded-lg border border-rose-500/30 bg-rose-500/10 p-1.5 text-rose-300 hover:bg-rose-500/20"
          >
            <Square size={12} />
          </button>
        </>
      )}
      {open && (
        <RecorderPopover
          settings={settings}
          update={update}
          mics={mics}
          folder={folder}
          capturing={capturing}
          onCapture={(slot) => setCapturing((c) => (c === slot ? null : slot))}
          onOpenFolder={() => void pageApi.recorder.openVideosDir().catch(folderNotOpened(notify))}
          onClose={() => {
            setOpen(false);
            setCapturing(null);
          }}
        />
      )}
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex items-center justify-between gap-3 text-xs text-[#CBD5E1]">
      <span>{label}</span>
      {children}
    </label>
  );
}

function Switch({ on, onChange, label }: { on: boolean; onChange: (v: boolean) => void; label: string }) {
  return (
    <Row label={label}>
      <input type="checkbox" aria-label={label} checked={on} onChange={(e) => onChange(e.target.checked)} className="h-4 w-4" />
    </Row>
  );
}

interface PopoverProps {
  settings: RecorderSettings;
  update: (patch: Partial<RecorderSettings>) => void;
  mics: DeviceLike[];
  folder: string;
  capturing: HotkeySlot | null;
  onCapture: (slot: HotkeySlot) => void;
  onOpenFolder: () => void;
  onClose: () => void;
}

function RecorderPopover({ settings, update, mics, folder, capturing, onCapture, onOpenFolder, onClose }: PopoverProps) {
  const hotkeyButton = (slot: HotkeySlot) => (
    <button
      data-hotkey={slot}
      onClick={() => onCapture(slot)}
      className={`min-w-20 rounded-md border px-2 py-1 font-mono text-[11px] ${
        capturing === slot ? "border-violet-400 bg-violet-500/20 text-white" : "border-white/10 bg-white/5 text-[#E2E8F0]"
      }`}
    >
      {capturing === slot ? "Press key..." : String(settings[slot])}
    </button>
  );
  return (
    <div role="dialog" aria-label="Screen Recorder Settings" className={`animate-pop absolute top-full right-0 ${LAYER.titleBarMenu} mt-2 w-[320px] rounded-xl border border-white/10 bg-[#0F1629] shadow-2xl`}>
      <div className="flex items-center justify-between border-b border-white/5 px-4 py-3">
        <h3 className="text-sm font-bold text-white">Screen Recorder Settings</h3>
        <button aria-label="Close" onClick={onClose} className="rounded p-1 text-[#94A3B8] hover:bg-white/10 hover:text-white">
          <X size={14} />
        </button>
      </div>
      <div className="flex max-h-[380px] flex-col gap-3 overflow-y-auto px-4 py-3">
        <Row label="Resolution">
          <select className="qrx-input !w-40 !py-1 text-xs" value={String(settings.resolution)} onChange={(e) => update({ resolution: e.target.value })}>
            <option value="native">Native Screen</option>
            <option value="1080p">1080p (Full HD)</option>
            <option value="720p">720p (Low Lag)</option>
          </select>
        </Row>
        <Row label="Frame Rate">
          <select className="qrx-input !w-40 !py-1 text-xs" value={String(settings.fps)} onChange={(e) => update({ fps: Number(e.target.value) })}>
            <option value="60">60 FPS</option>
            <option value="30">30 FPS</option>
          </select>
        </Row>
        <div className="flex flex-col gap-1.5 text-xs text-[#CBD5E1]">
          <span>Video Quality</span>
          <div className="grid grid-cols-3 gap-1">
            {(["low", "medium", "high"] as const).map((q) => (
              <button
                key={q}
                aria-pressed={settings.quality === q}
                onClick={() => update({ quality: q })}
                className={`rounded-md border py-1 capitalize ${settings.quality === q ? "border-violet-400 bg-violet-500/25 text-white" : "border-white/10 bg-white/5"}`}
              >
                {q}
              </button>
            ))}
          </div>
        </div>
        <Switch label="Record Screen / Game Audio" on={Boolean(settings.recordSystemAudio)} onChange={(v) => update({ recordSystemAudio: v })} />
        <Switch label="Record Microphone (Simultaneous)" on={Boolean(settings.recordMic)} onChange={(v) => update({ recordMic: v })} />
        {settings.recordMic && (
          <>
            <select aria-label="Microphone" className="qrx-input !py-1 text-xs" value={String(settings.micDeviceId)} onChange={(e) => update({ micDeviceId: e.target.value })}>
              <option value="">Default Microphone</option>
              {mics.map((d, i) => (
                <option key={d.deviceId || i} value={d.deviceId}>
                  {d.label || `Microphone ${i + 1}`}
                </option>
              ))}
            </select>
            <div className="flex flex-col gap-1 text-xs text-[#CBD5E1]">
              <div className="flex justify-between">
                <span>Mic Volume</span>
                <span>{`${String(settings.micGain)}%`}</span>
              </div>
              <input type="range" aria-label="Mic Volume" min={20} max={180} step={1} value={Number(settings.micGain)} onChange={(e) => update({ micGain: Number(e.target.value) })} />
            </div>
          </>
        )}
        <Switch label="Floating Pause & Stop Pop-up" on={Boolean(settings.showFloatingHud)} onChange={(v) => update({ showFloatingHud: v })} />
        <div className="flex flex-col gap-2 rounded-lg border border-white/5 bg-white/[0.03] p-2.5 text-xs text-[#CBD5E1]">
          <span className="font-semibold text-white">Global Keybinds (works in-game)</span>
          <div className="flex items-center justify-between">
            <span>Start / Stop Record</span>
            {hotkeyButton("toggleHotkey")}
          </div>
          <div className="flex items-center justify-between">
            <span>Pause / Resume</span>
            {hotkeyButton("pauseHotkey")}
          </div>
        </div>
        <div className="flex flex-col gap-2 rounded-lg border border-white/5 bg-white/[0.03] p-2.5 text-xs text-[#CBD5E1]">
          <span className="font-semibold text-white">Auto-Save Video Folder</span>
          <span data-testid="recorder-folder" className="font-mono break-all text-[11px] text-[#94A3B8]">
            {folder || DEFAULT_FOLDER_TEXT}
          </span>
          <button onClick={onOpenFolder} className="qrx-btn-ghost !py-1 text-xs">
            Open Recordings Folder
          </button>
        </div>
      </div>
      <p className="border-t border-white/5 px-4 py-2 text-[11px] text-[#64748B]">
        Tip: Left-click <b>REC</b> to start/stop · Right-click to open settings.
      </p>
    </div>
  );
}
