// Settings' advanced section, opened by its head: the Java runtime choice and
// manual Java installs, the game data folder, and downloading a staged build
// by its SHA-256.
import { useState } from "react";
import { ChevronDown, FolderOpen, RefreshCw } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { LauncherSettings } from "../../ipc/records";
import { noSiteReason } from "../../shared/config";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import { openFolder } from "../../shared/openFolder";
import { afterJavaInstall } from "./rules";
import type { JavaRuntimes } from "./useJavaRuntimes";

export function JavaAndStorage(props: {
  settings: LauncherSettings;
  set: <K extends keyof LauncherSettings>(key: K, value: LauncherSettings[K]) => void;
  // Takes a record the back end saved as both the shown and the saved settings.
  adopt: (s: LauncherSettings) => void;
  runtimes: JavaRuntimes;
  notify: Notify;
}) {
  const { settings, set, notify } = props;
  const { javas, scanning, scan, rescan } = props.runtimes;
  const mounted = useMounted();
  const [advanced, setAdvanced] = useState(false);
  const [installingMajor, setInstallingMajor] = useState<number | null>(null);
  const [sha, setSha] = useState("");
  const [staging, setStaging] = useState(false);
  const [stagedLine, setStagedLine] = useState<{ ok: boolean; text: string } | null>(null);

  const installJava = async (major: number) => {
    setInstallingMajor(major);
    try {
      const path = await pageApi.system.installJava(major);
      const list = await scan();
      const fresh = await pageApi.settings.get();
      const installed = list.find((j) => j.path === path) ?? list.find((j) => j.major === major);
      const saved = await pageApi.settings.save(afterJavaInstall(fresh, installed ?? { path, major, version: "", vendor: "", isDefault: false }));
      if (mounted.current) props.adopt(saved);
      notify("success", `Java ${major} Installed`, "The verified runtime is ready to use.");
    } catch (e) {
      notify("error", "Java Install Failed", errorText(e, "The Java install failed."));
    } finally {
      if (mounted.current) setInstallingMajor(null);
    }
  };

  const downloadStaged = async () => {
    setStaging(true);
    setStagedLine(null);
    try {
      const path = await pageApi.system.downloadStagedBuild(sha);
      if (mounted.current) setStagedLine({ ok: true, text: `Staged build saved to ${path}` });
      notify("success", "Staged Build Downloaded", path);
    } catch (e) {
      const text = errorText(e, "The download failed.");
      if (mounted.current) setStagedLine({ ok: false, text });
      notify("error", "Staged Build Failed", text);
    } finally {
      if (mounted.current) setStaging(false);
    }
  };

  return (
    <div className="qrx-card p-5">
      <button className="flex w-full items-center justify-between" onClick={() => setAdvanced(!advanced)}>
        <span className="flex items-center gap-2 font-semibold">
          <ChevronDown size={16} className={advanced ? "" : "-rotate-90"} />
          Advanced Java &amp; Storage Options
        </span>
        <span className="text-sm text-qrx-dim">{scanning ? "Scanning Java..." : `${javas.length} runtime(s) detected`}</span>
      </button>
      {advanced && (
        <div className="mt-4 space-y-4" data-section="advanced">
          <div>
            <div className="font-medium">Java Runtime</div>
            <div className="text-sm text-qrx-dim">Auto-selects the Java release required by the Minecraft version.</div>
            <div className="mt-2 flex gap-2">
              <select
                className="qrx-input flex-1"
                aria-label="Java Runtime"
                value={settings.defaultJavaPath ?? ""}
                onChange={(e) => set("defaultJavaPath", e.target.value === "" ? null : e.target.value)}
              >
                <option value="">Auto-select compatible Java</option>
                {javas.map((j) => (
                  <option key={j.path} value={j.path}>{`Java ${j.major} (${j.version} · ${j.vendor})`}</option>
                ))}
              </select>
              <button className="qrx-btn" title="Rescan Java" onClick={rescan}>
                <RefreshCw size={14} className={scanning ? "animate-spin" : ""} />
              </button>
            </div>
          </div>
          <div className="rounded-lg border border-white/5 p-3">
            <div className="font-medium">Manual Java runtime download (Quarrix fast downloader)</div>
            <div className="text-sm text-qrx-dim">Auto-downloads on Play, or download manually here. MC 26.3 needs Java 25 · MC 1.21.11 needs Java 21.</div>
            <div className="mt-2 flex gap-2">
              {[25, 21].map((major) => (
                <button key={major} className="qrx-btn" disabled={installingMajor !== null} onClick={() => void installJava(major)}>
                  {installingMajor === major ? `Installing Java ${major}...` : `Download Java ${major}`}
                </button>
              ))}
            </div>
          </div>
          <div>
            <div className="font-medium">Minecraft Data Directory</div>
            <div className="mt-2 flex gap-2">
              <input
                className="qrx-input flex-1"
                aria-label="Minecraft Data Directory"
                value={settings.minecraftRootDir}
                onChange={(e) => set("minecraftRootDir", e.target.value)}
              />
              <button className="qrx-btn flex items-center gap-1" onClick={() => openFolder(settings.minecraftRootDir, notify)}>
                <FolderOpen size={14} />
                {" Open"}
              </button>
            </div>
          </div>
          <div>
            <div className="font-medium">Download by SHA-256</div>
            <div className="mt-2 flex gap-2">
              <input
                className="qrx-input flex-1 font-mono"
                aria-label="Staged build SHA-256"
                placeholder="64 hex characters"
                spellCheck={false}
                value={sha}
                onChange={(e) => setSha(e.target.value)}
              />
              <button className="qrx-btn" disabled={staging || sha.trim() === "" || !!noSiteReason()} title={noSiteReason()} onClick={() => void downloadStaged()}>
                {staging ? "Downloading..." : "Download Staged Build"}
              </button>
            </div>
            <div className="mt-1 text-sm text-qrx-dim">
              Downloads a specific released build by its SHA-256 hash and saves the verified file. Use this to update to a specific version or roll back.
            </div>
            {stagedLine && (
              <div data-staged={stagedLine.ok ? "ok" : "error"} className={`mt-1 text-sm ${stagedLine.ok ? "text-qrx-green-2" : "text-rose-400"}`}>
                {stagedLine.text}
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
