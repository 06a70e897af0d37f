// The page's root: the start-up sequence behind the splash, the back end's four
// events, toasts, the dialogs, and the page-wide state by domain (accounts and
// profiles, launch status and logs, downloads, updates), each in its own hook.
// Each screen gets the part it uses through the navigation table.
import { useCallback, useEffect, useRef, useState } from "react";
import { pageApi } from "../ipc/api";
import type { DownloadItem, LauncherStatus } from "../ipc/records";
import { PAGE } from "../shared/config";
import type { Notify } from "../shared/notify";
import { readStored, STORAGE_KEYS } from "../shared/storage";
import { AccountDialog } from "../widgets/AccountDialog";
import { createPlayFlow, type PendingPreflight } from "../play/flow";
import { crashReport, runLines, type ErrorReport } from "../play/errorReport";
import { PreflightDialog } from "../play/PreflightDialog";
import { ErrorReportDialog } from "../play/ErrorReportDialog";
import { UpdatesDialog } from "../updates/UpdatesDialog";
import { RecorderControl } from "../recorder/RecorderControl";
import type { NavId } from "../screens/screenProps";
import { AppShell } from "./AppShell";
import { navItem, type PageView } from "./nav";
import { GAME_ENDS } from "../shared/launchStates";
import { allowsContextMenu, appendLogs, capLogs, LOG_LIMIT, pushToast, SPLASH_EXIT_MS, TOAST_MS, toastId, type Toast } from "./rules";
import { Splash } from "./Splash";
import { Toasts } from "./Toasts";
import { useLauncherFeed } from "./state/useLauncherFeed";
import { useMounted } from "../shared/useMounted";
import { useSession } from "./state/useSession";
import { useUpdates } from "./state/useUpdates";
import { ignore } from "../shared/ignore";

export function AppRoot() {
  const mounted = useMounted();
  const [nav, setNav] = useState<NavId>("home");
  const [splash, setSplash] = useState({ percent: 14, text: `Starting ${PAGE.name}...` });
  const [splashDone, setSplashDone] = useState(false);
  const [consoleOpen, setConsoleOpen] = useState(false);
  const [downloads, setDownloads] = useState<DownloadItem[]>([]);
  const [accountDialogOpen, setAccountDialogOpen] = useState(false);
  const [errorReport, setErrorReport] = useState<ErrorReport | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [pendingPreflight, setPendingPreflightState] = useState<PendingPreflight | null>(null);
  const [preflightBusy, setPreflightBusy] = useState(false);

  const notify: Notify = useCallback(
    (kind, title, detail = "") => {
      const toast: Toast = { id: toastId(Date.now()), kind, title, detail };
      setToasts((list) => pushToast(list, toast));
      window.setTimeout(() => {
        if (mounted.current) setToasts((list) => list.filter((t) => t.id !== toast.id));
      }, TOAST_MS);
    },
    [mounted],
  );

  const session = useSession(notify);
  const launcher = useLauncherFeed();
  const updates = useUpdates(notify);
  const { refreshAccounts, refreshProfiles, activeAccount, activeProfile } = session;
  const { setLaunchStatus, setLogs, newestLogs } = launcher;
  // The first line of the newest launch: null until it logs one, undefined when
  // the page did not see it begin (see runLines).
  const runFirst = useRef<string | null | undefined>(undefined);
  const { setUpdateState, setDialogOpen: setUpdatesOpen } = updates;

  useEffect(() => {
    const unsubscribe: (() => void)[] = [];
    // A value read at start-up is older than an event that already arrived.
    const eventSeen = { status: false, downloads: false, updates: false };
    let splashTimer = 0;
    // Lines come in deliveries of many at once while the game prints fast: they
    // gather here and the console takes them in one update when the delivery
    // has run (or before the next status, which follows them).
    let arrived: string[] = [];
    let takeQueued = false;
    const takeLines = () => {
      takeQueued = false;
      if (arrived.length === 0 || !mounted.current) return;
      const lines = arrived;
      arrived = [];
      setLogs(appendLogs(newestLogs.current, lines));
    };

    const onStatus = async (status: LauncherStatus) => {
      eventSeen.status = true;
      takeLines();
      setLaunchStatus(status);
      if (status.state === "preparing") runFirst.current = null;
      // The back end has added the session to the profile's play time.
      if (GAME_ENDS.includes(status.state)) refreshProfiles().catch(ignore);
      if (status.state !== "crashed") return;
      let lines = newestLogs.current;
      try {
        const fromBackEnd = await pageApi.launcher.getLogs();
        if (!mounted.current) return;
        if (Array.isArray(fromBackEnd) && fromBackEnd.length > 0) {
          // It holds the lines handed before it, as at the start.
          arrived = [];
          lines = capLogs(fromBackEnd);
          setLogs(lines);
        }
      } catch {
        // The page's own lines go into the report.
      }
      if (mounted.current) setErrorReport(crashReport(status, runLines(lines, runFirst.current)));
    };

    const start = async () => {
      setSplash({ percent: 30, text: "Loading accounts..." });
      const accountsRead = refreshAccounts();
      unsubscribe.push(
        pageApi.launcher.onStatus((s) => void onStatus(s)),
        pageApi.launcher.onLog((line) => {
          if (runFirst.current === null) runFirst.current = line;
          arrived.push(line);
          if (arrived.length > LOG_LIMIT) arrived.shift();
          if (!takeQueued) {
            takeQueued = true;
            queueMicrotask(takeLines);
          }
        }),
        pageApi.downloads.onChange((items) => {
          eventSeen.downloads = true;
          setDownloads(items);
        }),
        pageApi.updates.onChange((u) => {
          eventSeen.updates = true;
          setUpdateState(u);
        }),
      );
      await accountsRead;
      if (!mounted.current) return;
      setSplash({ percent: 62, text: "Loading profiles..." });
      await refreshProfiles();
      if (!mounted.current) return;
      setSplash({ percent: 86, text: `Connecting to ${PAGE.siteLabel}...` });
      // Each answer is taken when it comes, not once all have: an event that
      // follows an answer is newer than it and must not be overwritten.
      const taken = <T,>(read: Promise<T>, take: (value: T) => void) =>
        read.then((value) => {
          if (mounted.current) take(value);
        });
      await Promise.all([
        taken(pageApi.launcher.getStatus(), (status) => {
          if (!eventSeen.status) setLaunchStatus(status);
        }),
        // The log's answer holds every line handed before it and none handed
        // after it: it replaces the lines, and later ones follow it.
        taken(pageApi.launcher.getLogs(), (lines) => {
          arrived = [];
          setLogs(capLogs(lines));
        }),
        taken(pageApi.downloads.list(), (items) => {
          if (!eventSeen.downloads) setDownloads(items);
        }),
        taken(pageApi.updates.getState(), (update) => {
          if (!eventSeen.updates) setUpdateState(update);
        }),
      ]);
      if (!mounted.current) return;
      // No screen shows the feed; a failure is ignored.
      pageApi.site.feed().catch(ignore);
      pageApi.updates.check().then((u) => {
        if (!mounted.current) return;
        setUpdateState(u);
        const latest = u.latestVersion ?? "";
        if (u.status === "available" && latest !== "" && readStored(STORAGE_KEYS.skippedVersion) !== latest)
          setUpdatesOpen(true);
      }, ignore);
      setSplash({ percent: 100, text: "Ready" });
    };

    start()
      .catch(ignore)
      .finally(() => {
        splashTimer = window.setTimeout(() => {
          if (mounted.current) setSplashDone(true);
        }, SPLASH_EXIT_MS);
      });
    return () => {
      window.clearTimeout(splashTimer);
      for (const off of unsubscribe) off();
    };
  }, [mounted, refreshAccounts, refreshProfiles, setLaunchStatus, setLogs, newestLogs, setUpdateState, setUpdatesOpen]);

  // The web view's own menu only in text fields and where a control asks for it.
  useEffect(() => {
    const onMenu = (e: Event) => {
      if (!allowsContextMenu(e.target)) e.preventDefault();
    };
    document.addEventListener("contextmenu", onMenu);
    return () => document.removeEventListener("contextmenu", onMenu);
  }, []);

  const stopGame = useCallback(async () => {
    await pageApi.launcher.stop();
    notify("info", "Minecraft stopped", "Game process terminated.");
  }, [notify]);

  // The Play flow outlives renders; it reads the newest state through this mirror.
  const live = useRef({ state: launcher.launchStatus.state, profile: activeProfile, account: activeAccount, pending: pendingPreflight });
  live.current = { ...live.current, state: launcher.launchStatus.state, profile: activeProfile, account: activeAccount };
  const flowRef = useRef<ReturnType<typeof createPlayFlow> | null>(null);
  flowRef.current ??= createPlayFlow({
    api: {
      preflight: (id) => pageApi.launcher.preflight(id),
      preflightFix: (id, ids) => pageApi.launcher.preflightFix(id, ids),
      preflightIgnore: (ids) => pageApi.launcher.preflightIgnore(ids),
      play: (id, server) => pageApi.launcher.play(id, server),
    },
    launchState: () => live.current.state,
    activeProfile: () => live.current.profile,
    hasAccount: () => live.current.account !== null,
    pending: () => live.current.pending,
    setPending: (p) => {
      live.current.pending = p;
      if (mounted.current) setPendingPreflightState(p);
    },
    setBusy: (b) => mounted.current && setPreflightBusy(b),
    openAccountDialog: () => setAccountDialogOpen(true),
    openError: (r) => mounted.current && setErrorReport(r),
    beginRun: () => void (runFirst.current = null),
    runLogs: () => runLines(newestLogs.current, runFirst.current),
    refreshProfiles,
    notify,
  });
  const playFlow = flowRef.current;

  const selectAccount = async (id: string) => {
    const before = session.accounts;
    await pageApi.accounts.setActive(id);
    await refreshAccounts();
    const chosen = before.find((a) => a.id === id);
    if (chosen) notify("info", "Account switched", `Active player: ${chosen.username}`);
  };

  const signOut = async () => {
    if (!activeAccount) return;
    await pageApi.accounts.remove(activeAccount.id);
    await refreshAccounts();
    notify("info", "Signed out", activeAccount.username);
  };

  const page: PageView = {
    session,
    launcher,
    updates,
    onNav: setNav,
    onPlay: (serverAddress) => playFlow.startPlay(serverAddress ?? null),
    onStop: stopGame,
    onError: (context, message) => setErrorReport({ context, message, logs: newestLogs.current }),
    notify,
  };

  return (
    <div
      className="h-full w-full"
      data-updates-open={updates.dialogOpen ? "1" : undefined}
      data-error-report={errorReport ? errorReport.context : undefined}
    >
      <AppShell
        activeNav={nav}
        onNav={setNav}
        accounts={session.accounts}
        activeAccount={activeAccount}
        launchStatus={launcher.launchStatus}
        downloads={downloads}
        logs={launcher.logs}
        consoleOpen={consoleOpen}
        updateState={updates.updateState}
        onOpenUpdates={() => setUpdatesOpen(true)}
        onToggleConsole={() => setConsoleOpen((o) => !o)}
        onClearLogs={() => setLogs([])}
        onSelectAccount={(id) => void selectAccount(id).catch(ignore)}
        onOpenAccountModal={() => setAccountDialogOpen(true)}
        onSignOut={() => void signOut().catch(ignore)}
        recorderControl={<RecorderControl notify={notify} />}
      >
        {navItem(nav).screen(page)}
      </AppShell>
      <AccountDialog
        open={accountDialogOpen}
        accounts={session.accounts}
        activeAccountId={activeAccount?.id ?? null}
        onClose={() => setAccountDialogOpen(false)}
        onChanged={refreshAccounts}
        notify={notify}
      />
      <PreflightDialog
        issues={pendingPreflight ? pendingPreflight.issues : null}
        notDisabled={pendingPreflight?.notDisabled}
        busy={preflightBusy}
        onFixAndPlay={(ids) => void playFlow.answerPreflight(true, ids)}
        onPlayAnyway={(ids) => void playFlow.answerPreflight(false, ids)}
        onCancel={() => {
          live.current.pending = null;
          setPendingPreflightState(null);
        }}
      />
      <ErrorReportDialog error={errorReport} onClose={() => setErrorReport(null)} onOpenConsole={() => setConsoleOpen(true)} />
      <UpdatesDialog
        open={updates.dialogOpen}
        updateState={updates.updateState}
        downloads={downloads}
        skippedVersion={updates.skippedVersion}
        onClose={() => setUpdatesOpen(false)}
        onCheck={() => void updates.check()}
        onInstall={() => void updates.install()}
        onSkipVersion={updates.setSkippedVersion}
      />
      <Toasts toasts={toasts} onClose={(id) => setToasts((list) => list.filter((t) => t.id !== id))} />
      {!splashDone && <Splash percent={splash.percent} text={splash.text} />}
    </div>
  );
}
