import { useEffect, useRef, useState } from "react";
import { Copy, Terminal, Trash2, X } from "lucide-react";
import { errorCount, lineTone, visibleLines } from "./consoleRules";
import { ignore } from "../shared/ignore";

export interface ConsoleDrawerProps {
  logs: string[];
  launchState: string;
  onClear: () => void;
  onClose: () => void;
}

const TONE = { error: "text-rose-400", warn: "text-amber-300", plain: "text-[#94A3B8]" } as const;

export function ConsoleDrawer({ logs, launchState, onClear, onClose }: ConsoleDrawerProps) {
  const [filter, setFilter] = useState<"all" | "errors">("all");
  const [text, setText] = useState("");
  const body = useRef<HTMLDivElement>(null);
  const shown = visibleLines(logs, filter, text);

  // Follow the end of the log when it opens and whenever lines come, also once
  // it holds all it keeps and new lines push out old ones.
  useEffect(() => {
    const el = body.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [logs]);

  const tab = (id: "all" | "errors", label: string) => (
    <button
      aria-pressed={filter === id}
      onClick={() => setFilter(id)}
      className={`rounded-md px-2 py-0.5 ${filter === id ? "bg-[#8B5CF6]/20 text-[#C4B5FD]" : "text-[#94A3B8] hover:text-white"}`}
    >
      {label}
    </button>
  );

  return (
    <section data-testid="console" aria-label="Game Console" className="animate-drawer flex h-56 shrink-0 flex-col border-t border-white/10 bg-[#0B1020]">
      <header className="flex items-center gap-2 border-b border-white/5 px-3 py-1.5 text-[11px]">
        <span className="flex items-center gap-1.5 font-semibold">
          <Terminal size={13} /> Game Console
        </span>
        <span className="rounded bg-white/5 px-1.5 py-0.5 text-[10px] text-[#94A3B8]" data-testid="console-state">{launchState}</span>
        {tab("all", `All (${logs.length})`)}
        {tab("errors", `Errors (${errorCount(logs)})`)}
        <input
          className="qrx-input ml-auto h-6 w-48 !py-0 !text-[11px]"
          placeholder="Filter logs..."
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <button className="flex items-center gap-1 text-[#94A3B8] hover:text-white" onClick={() => void navigator.clipboard?.writeText(shown.join("\n")).catch(ignore)}>
          <Copy size={12} /> Copy
        </button>
        <button className="flex items-center gap-1 text-[#94A3B8] hover:text-white" onClick={onClear}>
          <Trash2 size={12} /> Clear
        </button>
        <button aria-label="Close console" className="text-[#94A3B8] hover:text-white" onClick={onClose}>
          <X size={14} />
        </button>
      </header>
      <div ref={body} data-testid="console-lines" className="selectable flex-1 overflow-y-auto px-3 py-1.5 font-mono text-[11px] leading-relaxed">
        {shown.length === 0 ? (
          <p className="text-[#64748B]">No game output yet. Launch Minecraft to inspect startup and runtime logs.</p>
        ) : (
          shown.map((line, i) => (
            <div key={i} className={`break-all whitespace-pre-wrap ${TONE[lineTone(line)]}`}>
              {line}
            </div>
          ))
        )}
      </div>
    </section>
  );
}
