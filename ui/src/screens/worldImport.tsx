// World import shared by Profiles and Versions: the back end opens the picker
// and copies; the screen shows the progress it announces and the outcome.
import { useEffect, useState } from "react";
import { errorText, pageApi } from "../ipc/api";
import type { WorldImportProgress, WorldImportResult } from "../ipc/records";
import type { Notify } from "../shared/notify";
import { formatBytes } from "../shared/format";
import { useMounted } from "../shared/useMounted";

export type WorldImportMode = "zip" | "folder";

export function worldProgressLine(p: WorldImportProgress): string {
  return `${p.stage} ${p.worldName} (${formatBytes(p.bytesCopied)} / ${formatBytes(p.totalBytes)})`;
}

export function worldImportedDetail(r: WorldImportResult): string {
  return `${r.filesCopied} files (${formatBytes(r.totalBytes)}) copied offline in ${(r.elapsedMs / 1000).toFixed(1)}s -> saves/${r.worldName}`;
}

// Imports started from either screen and not yet answered. Progress events
// carry no import of their own and may arrive after the call's answer: those
// that come while none runs belong to one that has ended and are dropped.
let importsRunning = 0;

// Progress of the running import while the screen is shown, and the import
// itself; `failTitle` differs between the two screens.
export function useWorldImport(notify: Notify, failTitle: string) {
  const [progress, setProgress] = useState<WorldImportProgress | null>(null);
  const mounted = useMounted();

  useEffect(() => {
    const stop = pageApi.worlds.onProgress((p) => {
      if (mounted.current && importsRunning > 0) setProgress(p.percent < 100 ? p : null);
    });
    return () => {
      stop();
    };
  }, []);

  const run = async (profileId: string, mode: WorldImportMode) => {
    importsRunning += 1;
    try {
      const r = await pageApi.worlds.importOffline(profileId, mode);
      if (r !== null) notify("success", `World Imported: ${r.worldName}`, worldImportedDetail(r));
    } catch (e) {
      notify("error", failTitle, errorText(e, "The world could not be imported."));
    } finally {
      importsRunning -= 1;
      if (mounted.current && importsRunning === 0) setProgress(null);
    }
  };

  return { progress, run };
}

export function WorldProgressCard({ progress }: { progress: WorldImportProgress }) {
  return (
    <div className="qrx-card space-y-2 p-3" data-world-progress="1">
      <div className="flex items-center justify-between text-sm">
        <span className="truncate">{worldProgressLine(progress)}</span>
        <span className="font-semibold">{progress.percent}%</span>
      </div>
      <div className="h-1.5 overflow-hidden rounded bg-white/10">
        <div className="qrx-progress h-full" style={{ width: `${Math.max(2, progress.percent)}%` }} />
      </div>
    </div>
  );
}
