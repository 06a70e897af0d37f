// The direct importers found for the profile: each copies another tool's files
// straight into its game folder, or opens that folder.
import { useState } from "react";
import { FolderOpen } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { DetectedImporter, ProfileRecord } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import { openFolder } from "../../shared/openFolder";

const plural = (n: number) => (n === 1 ? "" : "s");

export function ImportersPanel(props: { profile: ProfileRecord; importers: DetectedImporter[]; reload: () => Promise<void>; notify: Notify }) {
  const { importers, notify } = props;
  const mounted = useMounted();
  const [importing, setImporting] = useState<string | null>(null);

  const importDirect = async (imp: DetectedImporter) => {
    setImporting(imp.id);
    try {
      const r = await pageApi.modImporters.importDirect(props.profile.id, imp.id);
      if (r === null) return;
      await props.reload();
      notify("success", `${imp.modName} Imported`, `Imported ${r.count} file(s) directly into ${r.targetDir}`);
    } catch (err) {
      notify("error", `${imp.modName} Import Failed`, errorText(err, "The import failed."));
    } finally {
      if (mounted.current) setImporting((cur) => (cur === imp.id ? null : cur));
    }
  };

  return (
    <div className="qrx-card space-y-2 p-4" data-importers="1">
      <div className="flex items-center justify-between">
        <div>
          <h2 className="font-semibold">Direct Mod File Importer</h2>
          <p className="text-xs text-qrx-dim">Auto-detected installed mods — drop files directly into their exact game folders (no manual hunting).</p>
        </div>
        <span className="rounded bg-qrx-violet/25 px-2 py-0.5 text-xs">{`${importers.length} mod folder${plural(importers.length)} ready`}</span>
      </div>
      {importers.map((imp) => (
        <div key={imp.id} className="flex items-center gap-2 rounded bg-white/5 p-2" data-importer={imp.id}>
          <div className="min-w-0 flex-1">
            <div className="text-sm font-medium">{imp.modName}</div>
            <div className="text-xs text-qrx-muted">{`${imp.targetRelDir}/ · ${imp.fileCount} file${plural(imp.fileCount)}`}</div>
          </div>
          <button className="qrx-btn" disabled={importing === imp.id} onClick={() => void importDirect(imp)}>
            {importing === imp.id ? "..." : "Import"}
          </button>
          <button
            className="qrx-btn"
            title={`Open ${imp.targetRelDir}/`}
            aria-label={`Open ${imp.targetRelDir}/`}
            onClick={() => openFolder(imp.targetAbsDir, notify)}
          >
            <FolderOpen size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
