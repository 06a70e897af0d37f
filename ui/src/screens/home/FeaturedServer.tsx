// Home's featured server: its live status (fetched on show and on every change
// of the launch state, then polled), its address to copy and the join button.
// A build without a site has no featured server: no status is claimed and
// there is nothing to copy or join.
import { useCallback, useEffect, useState } from "react";
import { Check, Copy } from "lucide-react";
import { pageApi } from "../../ipc/api";
import type { LauncherStatus, ProfileRecord, ServerStatus } from "../../ipc/records";
import { Logo } from "../../shared/art";
import { NO_SERVER_TEXT, NOT_SET_TEXT, PAGE } from "../../shared/config";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import type { PlayAction } from "../screenProps";
import { useCopied } from "../../shared/useCopied";
import { isStarting } from "../../shared/launchStates";
import { isRunning, SERVER_POLL_MS, serverBadge, serverIconSrc } from "./rules";

function ServerIcon({ status }: { status: ServerStatus | null }) {
  const src = serverIconSrc(status);
  const [failed, setFailed] = useState<string | null>(null);
  if (src === null || failed === src)
    return (
      <span className="flex h-12 w-12 items-center justify-center rounded-xl bg-[#0B1020]">
        <Logo size={34} />
      </span>
    );
  return <img src={src} onError={() => setFailed(src)} width={48} height={48} alt="" className="pixelated h-12 w-12 rounded-xl" />;
}

export function FeaturedServer(props: {
  card: string;
  launchStatus: LauncherStatus;
  activeProfile: ProfileRecord | null;
  onPlay: PlayAction;
  notify: Notify;
}) {
  const { card, activeProfile, onPlay, notify } = props;
  const [server, setServer] = useState<ServerStatus | null>(null);
  const [serverFailed, setServerFailed] = useState(false);
  const [copied, showCopied] = useCopied();
  const mounted = useMounted();
  const state = props.launchStatus.state;
  const busy = isStarting(state);
  const running = isRunning(state);
  const hasServer = PAGE.serverAddress !== "";
  const badge = serverBadge(server, serverFailed);

  const fetchServer = useCallback(() => {
    if (!hasServer) return;
    pageApi.system.serverStatus(PAGE.serverAddress).then(
      (s) => {
        if (!mounted.current) return;
        setServer(s);
        setServerFailed(false);
      },
      () => mounted.current && setServerFailed(true),
    );
  }, [hasServer, mounted]);

  // Once on show and on every launch-state change, then a poll that a hidden
  // page or a running game skips.
  useEffect(() => {
    fetchServer();
    const timer = window.setInterval(() => {
      if (document.visibilityState === "hidden" || state === "running") return;
      fetchServer();
    }, SERVER_POLL_MS);
    return () => window.clearInterval(timer);
  }, [state, fetchServer]);

  const copyIp = async () => {
    try {
      await navigator.clipboard.writeText(PAGE.serverAddress);
    } catch {
      // The confirmation shows either way; the address is on screen.
    }
    if (!mounted.current) return;
    showCopied();
    notify("success", "Copied server IP", PAGE.serverAddress);
  };

  return (
    <div className={card}>
      <div className="mb-2.5 flex items-center justify-between">
        <span className="text-[11px] font-bold tracking-widest text-slate-400">FEATURED SERVER</span>
        {hasServer && (
          <span
            data-testid="server-badge"
            data-tone={badge.tone}
            className={`flex items-center gap-1.5 rounded-full px-2 py-0.5 text-[11px] font-bold ${
              badge.tone === "rose" ? "bg-rose-500/15 text-rose-300" : "bg-emerald-500/15 text-emerald-300"
            }`}
          >
            <span className={`h-1.5 w-1.5 rounded-full ${badge.tone === "rose" ? "bg-rose-400" : "bg-emerald-400"}`} />
            {badge.text}
          </span>
        )}
      </div>
      <div className="flex items-center gap-3">
        <ServerIcon status={server} />
        <div className="min-w-0">
          <div className="truncate text-sm font-bold text-white">{PAGE.serverName}</div>
          <div className="truncate font-mono text-xs text-slate-400" data-testid="server-address">
            {hasServer ? PAGE.serverAddress : NOT_SET_TEXT}
          </div>
        </div>
      </div>
      <div className="mt-3 grid grid-cols-2 gap-2">
        <button
          type="button"
          disabled={!hasServer}
          title={hasServer ? undefined : NO_SERVER_TEXT}
          onClick={() => void copyIp()}
          className="flex items-center justify-center gap-1.5 rounded-lg border border-white/10 py-1.5 text-xs font-semibold text-slate-200 hover:bg-white/5 disabled:cursor-not-allowed disabled:opacity-50"
        >
          {copied ? <Check size={13} /> : <Copy size={13} />}
          {copied ? "Copied" : "Copy IP"}
        </button>
        <button
          type="button"
          disabled={!hasServer || busy || running || !activeProfile}
          title={hasServer ? undefined : NO_SERVER_TEXT}
          onClick={() => void onPlay(PAGE.serverAddress)}
          className="rounded-lg bg-violet-600 py-1.5 text-xs font-bold text-white hover:bg-violet-500 disabled:cursor-not-allowed disabled:opacity-50"
        >
          Join Now
        </button>
      </div>
    </div>
  );
}
