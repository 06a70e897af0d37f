// The whole content of the floating recorder window: the clock, the
// microphone state and the two buttons. It holds no recording of its own and
// shows what the main window last sent.
import { useEffect, useState } from "react";
import { Mic, MicOff, Pause, Play, Square } from "lucide-react";
import { pageApi } from "../ipc/api";
import { formatRecordingClock } from "./settings";
import { ignore } from "../shared/ignore";

export function RecorderHud() {
  const [state, setState] = useState({ paused: false, elapsedSec: 0, micOn: true });

  useEffect(
    () =>
      pageApi.recorder.onHudState((p) =>
        setState({ paused: Boolean(p.paused), elapsedSec: Number(p.elapsedSec) || 0, micOn: Boolean(p.micOn) }),
      ),
    [],
  );

  const act = (action: "pause" | "stop") => void pageApi.recorder.hudAction(action).catch(ignore);
  const startDrag = (e: React.MouseEvent) => {
    if (e.button === 0 && e.target instanceof Element && e.target.closest("button") === null)
      pageApi.window.startDragging().catch(ignore);
  };

  return (
    <div data-window="recorder-hud" className="h-full w-full p-0">
      <div
        onMouseDown={startDrag}
        className="drag-region flex h-full w-full items-center justify-between gap-2 rounded-[12px] border border-violet-500/60 bg-[#0B1020]/95 px-3"
      >
        <div className="drag-region flex items-center gap-2">
          <span className={`h-2.5 w-2.5 rounded-full ${state.paused ? "bg-amber-400" : "animate-pulse bg-rose-500"}`} />
          <span data-testid="hud-clock" className="font-mono text-sm font-bold text-white tabular-nums">
            {formatRecordingClock(state.elapsedSec)}
          </span>
          {state.micOn ? (
            <Mic data-testid="hud-mic-on" size={14} className="text-emerald-400" />
          ) : (
            <MicOff data-testid="hud-mic-off" size={14} className="text-slate-500" />
          )}
        </div>
        <div className="no-drag flex items-center gap-1.5">
          <button
            title={state.paused ? "Resume recording" : "Pause recording"}
            onClick={() => act("pause")}
            className="flex items-center gap-1 rounded-md bg-amber-500/15 px-2 py-1 text-[11px] font-semibold text-amber-300 hover:bg-amber-500/25"
          >
            {state.paused ? <Play size={11} /> : <Pause size={11} />}
            {state.paused ? "Resume" : "Pause"}
          </button>
          <button
            title="Stop recording & save to Videos"
            onClick={() => act("stop")}
            className="flex items-center gap-1 rounded-md bg-rose-500/15 px-2 py-1 text-[11px] font-semibold text-rose-300 hover:bg-rose-500/25"
          >
            <Square size={11} />
            Stop
          </button>
        </div>
      </div>
    </div>
  );
}
