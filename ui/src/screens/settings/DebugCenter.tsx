// The Debug Center: builds, previews and copies a profile's debug report and
// opens its log folders.
import { useEffect, useState } from "react";
import { Bug, Check, Copy, Eye, FolderOpen, RotateCcw } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import { openFolder } from "../../shared/openFolder";
import { useCopied } from "../../shared/useCopied";
import { ignore } from "../../shared/ignore";

export function DebugCenter({ notify }: { notify: Notify }) {
  const [profiles, setProfiles] = useState<ProfileRecord[]>([]);
  const [chosen, setChosen] = useState<string>("");
  const [report, setReport] = useState("");
  const [loading, setLoading] = useState(false);
  const [copied, showCopied] = useCopied();
  const mounted = useMounted();

  useEffect(() => {
    pageApi.profiles
      .list()
      .then(({ activeProfileId, profiles: list }) => {
        if (!mounted.current) return;
        setProfiles(list);
        const active = list.find((p) => p.id === activeProfileId) ?? list[0];
        setChosen(active ? active.id : "");
      })
      .catch(ignore);
  }, []);

  const profile = profiles.find((p) => p.id === chosen) ?? null;

  const fetchReport = async (): Promise<string | null> => {
    if (!chosen) {
      notify("info", "No profile", "Create a profile first.");
      return null;
    }
    setLoading(true);
    try {
      const text = await pageApi.debug.report(chosen);
      if (mounted.current) setReport(text);
      return text;
    } catch (e) {
      notify("error", "Could not build report", errorText(e, "Unexpected error."));
      return null;
    } finally {
      if (mounted.current) setLoading(false);
    }
  };

  const copy = async () => {
    const text = report !== "" ? report : await fetchReport();
    if (text === null) return;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      notify("error", "Copy blocked", "Select the text in the box and press Ctrl+C.");
      return;
    }
    showCopied();
    notify("success", "Debug report copied", "Paste it to support or in the Discord ticket.");
  };

  const openSub = (sub: string) => {
    if (profile) openFolder(`${profile.gameDir}/${sub}`, notify);
  };

  const reset = () =>
    pageApi.launcher
      .preflightReset()
      .then(() => notify("success", "Warnings reset", "Mod warnings will show again before launch."))
      .catch(ignore);

  return (
    <div className="qrx-card space-y-3 p-5" data-section="debug">
      <h2 className="flex items-center gap-2 font-semibold">
        <Bug size={16} />
        {" Debug Center"}
      </h2>
      <p className="text-sm text-qrx-dim">
        Get your logs in one click. The report has the launcher log, latest.log, the newest crash report, your mod list and detected problems. No passwords or tokens are included.
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <select
          className="qrx-input"
          aria-label="Profile"
          value={chosen}
          onChange={(e) => {
            setChosen(e.target.value);
            setReport("");
          }}
        >
          {profiles.map((p) => (
            <option key={p.id} value={p.id}>{`${p.name} · MC ${p.mcVersion}`}</option>
          ))}
        </select>
        <button className="qrx-btn flex items-center gap-1" disabled={loading || !chosen} onClick={() => void fetchReport()}>
          <Eye size={14} className={loading ? "animate-spin" : ""} />
          {" Preview"}
        </button>
        <button className="qrx-btn flex items-center gap-1" disabled={!chosen} onClick={() => void copy()} data-copied={copied ? "1" : undefined}>
          {copied ? <Check size={14} /> : <Copy size={14} />}
          {" Copy full report"}
        </button>
        <button className="qrx-btn flex items-center gap-1" disabled={!profile} onClick={() => openSub("logs")}>
          <FolderOpen size={14} />
          {" Logs folder"}
        </button>
        <button className="qrx-btn flex items-center gap-1" disabled={!profile} onClick={() => openSub("crash-reports")}>
          <FolderOpen size={14} />
          {" Crash reports"}
        </button>
        <button className="qrx-btn-ghost flex items-center gap-1" onClick={() => void reset()}>
          <RotateCcw size={14} />
          {" Reset ignored warnings"}
        </button>
      </div>
      {report !== "" && <textarea readOnly aria-label="Debug report" className="qrx-input h-64 w-full font-mono text-xs" value={report} />}
    </div>
  );
}
