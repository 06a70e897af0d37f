import { ArrowDownToLine, Check, ExternalLink, RefreshCw, ShieldCheck } from "lucide-react";
import { pageApi } from "../ipc/api";
import type { DownloadItem, UpdateStatus } from "../ipc/records";
import { noSiteReason, PAGE } from "../shared/config";
import { formatBytes } from "../shared/format";
import { updateView } from "./updates";
import { DIALOG_BUTTON, Modal } from "../shared/Modal";
import { ignore } from "../shared/ignore";

export interface UpdatesDialogProps {
  open: boolean;
  updateState: UpdateStatus;
  downloads: DownloadItem[];
  skippedVersion: string | null;
  onClose: () => void;
  onCheck: () => void;
  onInstall: () => void;
  onSkipVersion: (version: string | null) => void;
}

export function UpdatesDialog(p: UpdatesDialogProps) {
  if (!p.open) return null;
  const s = p.updateState;
  const v = updateView(s, p.downloads);
  const domain = PAGE.siteLabel;
  // A build without a site has no release channel to be connected to or fetch from.
  const hasSite = PAGE.siteUrl !== "";
  const V = v.version;

  const subtitle = v.available
    ? `A newer version is ready on ${domain}. Updates apply directly in place.`
    : v.applying
      ? "Applying verified update directly to quarrix-client..."
      : v.busy
        ? `Downloading verified binary update from ${domain}...`
        : v.downloaded
          ? "Update applied cleanly. Restarting Quarrix Client..."
          : hasSite
            ? `Connected to ${domain} release channel.`
            : "This build has no release channel.";

  const showProgress = v.busy || v.downloaded || v.entry !== null;
  let byteLine: string | null = null;
  if (v.entry) {
    byteLine = formatBytes(v.entry.bytesDownloaded);
    if (typeof v.entry.totalBytes === "number") byteLine += " / " + formatBytes(v.entry.totalBytes);
  } else if (typeof s.downloadedBytes === "number") {
    byteLine = formatBytes(s.downloadedBytes ?? 0);
    if (typeof s.totalBytes === "number") byteLine += " / " + formatBytes(s.totalBytes);
  }
  const changes = s.changes ?? [];
  const releases = (s.releases ?? []).slice(0, 3);
  const historyUrl = s.updatesPageUrl || PAGE.updatesPage;

  return (
    <Modal
      titleId="updates-title"
      title={v.available || v.busy || v.downloaded ? `Update Available: v${V}` : "Quarrix Client Updates"}
      badge={<span className="rounded-full bg-white/10 px-2 py-0.5 text-[10px] font-bold text-[#94A3B8]">v{s.currentVersion}</span>}
      subtitle={subtitle}
      closeDisabled={v.busy}
      onClose={p.onClose}
      className="flex max-h-[84vh] w-[512px] flex-col"
    >
        <div className="min-h-0 flex-1 space-y-3 overflow-y-auto">
          {s.error ? <div data-update-error="1" className="rounded-lg border border-rose-500/40 bg-rose-500/10 p-3 text-xs break-words text-rose-200">{s.error}</div> : null}
          {showProgress && (
            <div data-update-progress="1" className="rounded-lg border border-white/10 bg-white/[0.04] p-3">
              <div className="flex justify-between text-xs">
                <span>
                  {v.downloaded
                    ? `Restarting into v${V}...`
                    : v.applying
                      ? "Updating quarrix-client in place..."
                      : `Downloading Quarrix Client v${V}...`}
                </span>
                <span data-update-percent="1">{v.percent === null ? "..." : `${v.percent}%`}</span>
              </div>
              <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/10">
                {v.percent === null ? (
                  <div className="h-full w-1/3 animate-pulse rounded-full bg-emerald-400" />
                ) : (
                  <div className="h-full rounded-full bg-emerald-400" style={{ width: `${Math.max(3, Math.min(100, v.percent))}%` }} />
                )}
              </div>
              {byteLine !== null && <div data-update-bytes="1" className="mt-1 text-[11px] text-[#94A3B8]">{byteLine}</div>}
            </div>
          )}
          <section>
            <div className="flex justify-between text-sm font-semibold">
              <span>{s.releaseTitle || `Release v${V}`}</span>
              {s.releaseDate ? <span className="text-xs text-[#94A3B8]">{s.releaseDate}</span> : null}
            </div>
            {s.releaseNotes ? <p className="mt-1 text-xs whitespace-pre-wrap text-[#CBD5E1]">{s.releaseNotes}</p> : null}
            {changes.length > 0 ? (
              <ul className="mt-2 space-y-1" data-update-changes="1">
                {changes.map((c, n) => (
                  <li key={n} className="flex gap-2 text-xs">
                    <span className="rounded bg-emerald-500/15 px-1.5 text-[10px] font-bold uppercase text-emerald-300">{c.category}</span>
                    <span>{c.text}</span>
                  </li>
                ))}
              </ul>
            ) : releases.length > 0 ? (
              <ul className="mt-2 space-y-2" data-update-releases="1">
                {releases.map((r, n) => (
                  <li key={n} className="text-xs">
                    <div className="flex justify-between">
                      <span className="font-semibold">{`v${r.version} · ${r.title}`}</span>
                      <span className="text-[#94A3B8]">{r.date}</span>
                    </div>
                    <p className="text-[#94A3B8]">{r.summary}</p>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="mt-2 text-xs text-[#94A3B8]">
                {hasSite
                  ? `No changelog entries loaded yet. Click Check Again to fetch the latest release info from ${domain}.`
                  : "No changelog entries: this build has no release channel."}
              </p>
            )}
          </section>
          {(s.fileName || v.size !== null) && (
            <div className="flex items-center justify-between text-[11px] text-[#94A3B8]">
              <span className="flex items-center gap-1">
                <ShieldCheck size={12} className="text-emerald-300" />
                {"SHA-256 verified · In-place update" + (v.size !== null ? ` (${formatBytes(v.size)})` : "")}
              </span>
              <button
                disabled={historyUrl === ""}
                onClick={() => void pageApi.window.openExternal(historyUrl).catch(ignore)}
                className="flex items-center gap-1 hover:text-white disabled:opacity-50"
              >
                {"Full history "}
                <ExternalLink size={11} />
              </button>
            </div>
          )}
        </div>
        <footer className="mt-4 flex items-center justify-between gap-2">
          <div>
            {v.available && !v.busy ? (
              <button
                onClick={() => {
                  p.onSkipVersion(V);
                  p.onClose();
                }}
                className={DIALOG_BUTTON.quiet}
              >
                {`Skip v${V}`}
              </button>
            ) : !v.available && p.skippedVersion ? (
              <button onClick={() => p.onSkipVersion(null)} className={DIALOG_BUTTON.quiet}>
                Reset skipped version
              </button>
            ) : null}
          </div>
          <div className="flex items-center gap-2">
            {!v.available && !v.busy && (
              <button disabled={v.checking || !hasSite} title={noSiteReason()} onClick={p.onCheck} className={DIALOG_BUTTON.plain}>
                <RefreshCw size={14} className={v.checking ? "animate-spin" : ""} />
                {v.checking ? "Checking..." : "Check Again"}
              </button>
            )}
            <button disabled={v.busy} onClick={p.onClose} className={DIALOG_BUTTON.plain}>
              {v.available ? "Not Now" : "Close"}
            </button>
            {v.available && (
              <button disabled={v.busy} onClick={p.onInstall} className={DIALOG_BUTTON.go}>
                <ArrowDownToLine size={14} />
                Install Update
              </button>
            )}
            {s.status === "up-to-date" && (
              <span className="flex items-center gap-1 rounded-full bg-emerald-500/15 px-2 py-1 text-xs font-semibold text-emerald-300">
                <Check size={12} />
                {" Up to date"}
              </span>
            )}
          </div>
        </footer>
    </Modal>
  );
}
