// The page's root: the page-wide state, the start-up sequence behind the
// splash, the back end's four events, the active account and profile, toasts
// and the game log. Screens get parts of it as properties.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { pageApi } from "../ipc/api";
import type { AccountRecord, DownloadItem, LauncherStatus, ProfileRecord, SiteFeed, UpdateStatus } from "../ipc/records";
import { PAGE } from "../shared/config";
import { readStored, STORAGE_KEYS } from "../shared/storage";
import { AccountDialog } from "../widgets/AccountDialog";
import { createPlayFlow, type PendingPreflight } from "../play/flow";
import { PreflightDialog } from "../play/PreflightDialog";
import { ErrorReportDialog } from "../play/ErrorReportDialog";
import { UpdatesDialog } from "../updates/UpdatesDialog";
import { RecorderControl } from "../recorder/RecorderControl";
import { checkUpdates, installUpdate, storeSkippedVersion, type UpdateDeps } from "../updates/updates";
import { AppShell } from "./AppShell";
import { navItem, type NavId, type ScreenProps } from "./nav";
import {
  activeAccountOf,
  activeProfileOf,
  allowsContextMenu,
  appendLog,
  capLogs,
  crashReport,
  profileRefusal,
  pushToast,
  SPLASH_EXIT_MS,
  TOAST_MS,
  toastId,
  type ErrorReport,
  type Notify,
  type Toast,
} from "./rules";
import { Splash } from "./Splash";
import { Toasts } from "./Toasts";

const INITIAL_STATUS: LauncherStatus = {
  state: "idle",
  profileId: null,
  message: "Ready to play",
  progress: 0,
  pid: null,
  startedAt: null,
  exitCode: null,
};

const INITIAL_UPDATE: UpdateStatus = {
  status: "idle",
  currentVersion: PAGE.version,
  updatesPageUrl: PAGE.updatesPage,
  downloadPageUrl: PAGE.downloadPage,
};

const ignore = () => undefined;

export function AppRoot() {
  const [nav, setNav] = useState<NavId>("home");
  const [splash, setSplash] = useState({ percent: 14, text: `Starting ${PAGE.name}...` });
  const [splashDone, setSplashDone] = useState(false);
  const [accounts, setAccounts] = useState<AccountRecord[]>([]);
  const [activeAccountId, setActiveAccountId] = useState<string | null>(null);
  const [profiles, setProfiles] = useState<ProfileRecord[]>([]);
  const [activeProfileId, setActiveProfileId] = useState<string | null>(null);
  const [launchStatus, setLaunchStatus] = useState<LauncherStatus>(INITIAL_STATUS);
  const [logs, setLogsState] = useState<string[]>([]);
  const [consoleOpen, setConsoleOpen] = useState(false);
  const [downloads, setDownloads] = useState<DownloadItem[]>([]);
  const [updateState, setUpdateState] = useState<UpdateStatus>(INITIAL_UPDATE);
  const [updatesOpen, setUpdatesOpen] = useState(false);
  const [accountDialogOpen, setAccountDialogOpen] = useState(false);
  const [errorReport, setErrorReport] = useState<ErrorReport | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [, setFeed] = useState<SiteFeed | null>(null);
  const [pendingPreflight, setPendingPreflightState] = useState<PendingPreflight | null>(null);
  const [preflightBusy, setPreflightBusy] = useState(false);
  const [skippedVersion, setSkippedVersionState] = useState<string | null>(() => readStored(STORAGE_KEYS.skippedVersion));

  const mounted = useRef(true);
  // The newest lines, for handlers that run after an await.
  const logsMirror = useRef<string[]>([]);
  const setLogs = useCallback((next: string[]) => {
    logsMirror.current = next;
    setLogsState(next);
  }, []);

  const notify: Notify = useCallback((kind, title, detail = "") => {
    const toast: Toast = { id: toastId(Date.now()), kind, title, detail };
    setToasts((list) => pushToast(list, toast));
    window.setTimeout(() => {
      if (mounted.current) setToasts((list) => list.filter((t) => t.id !== toast.id));
    }, TOAST_MS);
  }, []);

  const refreshAccounts = useCallback(async () => {
    const r = await pageApi.accounts.list();
    if (!mounted.current) return;
    setAccounts(r.accounts);
    setActiveAccountId(r.activeAccountId);
  }, []);

  const refreshProfiles = useCallback(async () => {
    const r = await pageApi.profiles.list();
    if (!mounted.current) return;
    setProfiles(r.profiles);
    setActiveProfileId(r.activeProfileId);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const unsubscribe: (() => void)[] = [];
    // A value read at start-up is older than an event that already arrived.
    const eventSeen = { downloads: false, updates: false };
    let splashTimer = 0;

    const onStatus = async (status: LauncherStatus) => {
      setLaunchStatus(status);
      if (status.state !== "crashed") return;
      let lines = logsMirror.current;
      try {
        const fromBackEnd = await pageApi.launcher.getLogs();
        if (!mounted.current) return;
        if (Array.isArray(fromBackEnd) && fromBackEnd.length > 0) {
          lines = capLogs(fromBackEnd);
          setLogs(lines);
        }
      } catch {
        // The page's own lines go into the report.
      }
      if (mounted.current) setErrorReport(crashReport(status, lines));
    };

    const start = async () => {
      setSplash({ percent: 30, text: "Loading accounts..." });
      const accountsRead = refreshAccounts();
      unsubscribe.push(
        pageApi.launcher.onStatus((s) => void onStatus(s)),
        pageApi.launcher.onLog((line) => setLogs(appendLog(logsMirror.current, line))),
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
      const [status, lines, items, update] = await Promise.all([
        pageApi.launcher.getStatus(),
        pageApi.launcher.getLogs(),
        pageApi.downloads.list(),
        pageApi.updates.getState(),
      ]);
      if (!mounted.current) return;
      setLaunchStatus(status);
      setLogs(capLogs(lines));
      if (!eventSeen.downloads) setDownloads(items);
      if (!eventSeen.updates) setUpdateState(update);
      pageApi.site.feed().then((f) => mounted.current && setFeed(f), ignore);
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
      mounted.current = false;
      window.clearTimeout(splashTimer);
      for (const off of unsubscribe) off();
    };
  }, [refreshAccounts, refreshProfiles, setLogs]);

  // The web view's own menu only in text fields and where a control asks for it.
  useEffect(() => {
    const onMenu = (e: Event) => {
      if (!allowsContextMenu(e.target)) e.preventDefault();
    };
    document.addEventListener("contextmenu", onMenu);
    return () => document.removeEventListener("contextmenu", onMenu);
  }, []);

  const activeAccount = activeAccountOf(accounts, activeAccountId);
  const activeProfile = activeProfileOf(profiles, activeProfileId);

  const selectProfile = useCallback(
    async (id: string) => {
      const refusal = profileRefusal(profiles, id);
      if (refusal !== null) {
        notify("info", "Version Disabled", refusal);
        return;
      }
      await pageApi.profiles.setActive(id);
      if (mounted.current) setActiveProfileId(id);
    },
    [profiles, notify],
  );

  const stopGame = useCallback(async () => {
    await pageApi.launcher.stop();
    notify("info", "Minecraft stopped", "Game process terminated.");
  }, [notify]);

  // The Play flow outlives renders; it reads the newest state through this mirror.
  const live = useRef({ state: launchStatus.state, profile: activeProfile, account: activeAccount, pending: pendingPreflight });
  live.current = { ...live.current, state: launchStatus.state, profile: activeProfile, account: activeAccount };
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
    newestLogs: () => logsMirror.current,
    refreshProfiles,
    notify,
  });
  const playFlow = flowRef.current;

  const updateDeps: UpdateDeps = {
    check: () => pageApi.updates.check(),
    install: () => pageApi.updates.install(),
    setState: (u) => mounted.current && setUpdateState(u),
    open: () => mounted.current && setUpdatesOpen(true),
    notify,
  };
  const setSkippedVersion = (version: string | null) => {
    setSkippedVersionState(version);
    storeSkippedVersion(version);
  };

  const selectAccount = async (id: string) => {
    const before = accounts;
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

  const clearLogs = useCallback(() => setLogs([]), [setLogs]);

  const screenProps: ScreenProps = {
    accounts,
    activeAccountId,
    activeAccount,
    profiles,
    activeProfile,
    launchStatus,
    logs,
    updateState,
    onSelectProfile: selectProfile,
    onStop: stopGame,
    onNav: setNav,
    onRefresh: refreshProfiles,
    onChanged: refreshAccounts,
    onError: (context, message) => setErrorReport({ context, message, logs: logsMirror.current }),
    onOpenUpdates: () => setUpdatesOpen(true),
    onCheckUpdates: () => checkUpdates(updateDeps),
    onInstallUpdate: () => installUpdate(updateDeps),
    onPlay: (serverAddress) => playFlow.startPlay(serverAddress ?? null),
    notify,
  };
  const Screen = useMemo(() => navItem(nav).screen, [nav]);

  return (
    <div
      className="h-full w-full"
      data-updates-open={updatesOpen ? "1" : undefined}
      data-error-report={errorReport ? errorReport.context : undefined}
    >
      <AppShell
        activeNav={nav}
        onNav={setNav}
        accounts={accounts}
        activeAccount={activeAccount}
        launchStatus={launchStatus}
        downloads={downloads}
        logs={logs}
        consoleOpen={consoleOpen}
        updateState={updateState}
        onOpenUpdates={() => setUpdatesOpen(true)}
        onToggleConsole={() => setConsoleOpen((o) => !o)}
        onClearLogs={clearLogs}
        onSelectAccount={(id) => void selectAccount(id).catch(ignore)}
        onOpenAccountModal={() => setAccountDialogOpen(true)}
        onSignOut={() => void signOut().catch(ignore)}
        notify={notify}
        recorderControl={<RecorderControl notify={notify} />}
      >
        <Screen {...screenProps} />
      </AppShell>
      <AccountDialog
        open={accountDialogOpen}
        accounts={accounts}
        activeAccountId={activeAccount?.id ?? null}
        onClose={() => setAccountDialogOpen(false)}
        onChanged={refreshAccounts}
        notify={notify}
      />
      <PreflightDialog
        issues={pendingPreflight ? pendingPreflight.issues : null}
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
        open={updatesOpen}
        updateState={updateState}
        downloads={downloads}
        skippedVersion={skippedVersion}
        onClose={() => setUpdatesOpen(false)}
        onCheck={() => void checkUpdates(updateDeps)}
        onInstall={() => void installUpdate(updateDeps)}
        onSkipVersion={setSkippedVersion}
      />
      <Toasts toasts={toasts} onClose={(id) => setToasts((list) => list.filter((t) => t.id !== id))} />
      {!splashDone && <Splash percent={splash.percent} text={splash.text} />}
    </div>
  );
}
