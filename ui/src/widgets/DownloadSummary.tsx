import { useCallback, useRef, useState } from "react";
import { X } from "lucide-react";
import type { DownloadItem } from "../ipc/records";
import { countsBytes, downloadSummary, isActiveDownload } from "./downloadRules";
import { capitalized, formatBytes } from "../shared/format";
import { useOutsidePress } from "./useOutsidePress";
import { LAYER } from "../shared/layers";

function Bar({ width, tone }: { width: number | null; tone: string }) {
  return (
    <div className="h-1 w-full overflow-hidden rounded-full bg-white/5">
      <div
        data-testid="bar"
        className={`h-full rounded-full ${tone} ${width === null ? "w-1/3 animate-pulse" : ""}`}
        style={width === null ? undefined : { width: `${width}%` }}
      />
    </div>
  );
}

function itemRight(d: DownloadItem): string {
  if (d.percent !== null) return `${d.percent}%`;
  if (d.status === "completed") return "Done";
  return isActiveDownload(d) ? "..." : d.status;
}

function itemBar(d: DownloadItem): number | null {
  const active = isActiveDownload(d);
  if (d.percent === null) return active ? null : 100;
  const floor = active ? 2 : 100;
  return Math.max(floor, Math.min(100, d.percent));
}

export function DownloadSummary({ downloads, onCancel }: { downloads: DownloadItem[]; onCancel: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(box, open, close);
  const summary = downloadSummary(downloads);
  const active = downloads.filter(isActiveDownload).length;

  return (
    <div ref={box} className="no-drag relative">
      <button
        data-testid="download-summary"
        title="Show download progress"
        onClick={() => setOpen((o) => !o)}
        className="flex h-9 w-48 flex-col justify-center gap-1 rounded-xl border border-white/10 bg-white/[0.04] px-2.5 hover:bg-white/[0.08]"
      >
        <span className="flex w-full items-center justify-between gap-2 text-[11px]">
          <span className="truncate font-semibold">{summary.label}</span>
          <span className="shrink-0 text-[#38BDF8] tabular-nums">{summary.right}</span>
        </span>
        <Bar width={summary.bar} tone="qrx-progress" />
      </button>
      {open && (
        <div data-testid="download-popover" className={`animate-pop absolute top-11 left-0 ${LAYER.titleBarMenu} w-80 rounded-xl border border-white/10 bg-[#151C2E] p-3 shadow-2xl`}>
          <p className="mb-2 flex items-center justify-between text-xs font-semibold">
            Downloads
            {active > 0 && <span className="text-[11px] font-normal text-[#38BDF8]">{active} active</span>}
          </p>
          <ul className="max-h-72 space-y-2 overflow-y-auto">
            {[...downloads].reverse().map((d) => (
              <li key={d.id} data-download-id={d.id} className="rounded-lg bg-white/[0.03] p-2">
                <div className="flex items-center justify-between gap-2 text-[11px]">
                  <span className="truncate" title={d.label}>{d.label}</span>
                  <span className="shrink-0 tabular-nums text-[#94A3B8]">{itemRight(d)}</span>
                </div>
                <div className="my-1.5">
                  <Bar
                    width={itemBar(d)}
                    tone={d.status === "completed" ? "bg-emerald-500" : d.status === "failed" ? "bg-rose-500" : "bg-[#38BDF8]"}
                  />
                </div>
                <div className="flex items-center justify-between text-[10px] text-[#64748B]">
                  <span data-testid="download-bytes">
                    {countsBytes(d) && formatBytes(d.bytesDownloaded) + (d.totalBytes !== null ? ` / ${formatBytes(d.totalBytes)}` : "")}
                  </span>
                  {isActiveDownload(d) ? (
                    <button title="Cancel download" aria-label={`Cancel ${d.label}`} onClick={() => onCancel(d.id)} className="rounded p-0.5 hover:bg-white/10 hover:text-white">
                      <X size={12} />
                    </button>
                  ) : (
                    <span data-testid="download-status">{capitalized(d.status)}</span>
                  )}
                </div>
                {d.error !== null && d.error !== "" && <p data-testid="download-error" className="mt-1 text-[10px] break-words text-rose-400">{d.error}</p>}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
