import type { MouseEvent, ReactNode } from "react";
import { Minus, RefreshCw, Square, Terminal, X } from "lucide-react";
import { pageApi } from "../ipc/api";
import type { AccountRecord, DownloadItem, LauncherStatus, UpdateStatus } from "../ipc/records";
import { PAGE } from "../shared/config";
import { AccountSwitcher } from "../widgets/AccountSwitcher";
import { ConsoleDrawer } from "../widgets/ConsoleDrawer";
import { DownloadSummary } from "../widgets/DownloadSummary";
import { Logo } from "../shared/art";
import type { NavId } from "../screens/screenProps";
import { NAV_ITEMS } from "./nav";
import { errorCount } from "../widgets/consoleRules";
import { ignore } from "../shared/ignore";

export interface AppShellProps {
  activeNav: NavId;
  onNav: (id: NavId) => void;
  accounts: AccountRecord[];
  activeAccount: AccountRecord | null;
  launchStatus: LauncherStatus;
  downloads: DownloadItem[];
  logs: string[];
  consoleOpen: boolean;
  updateState: UpdateStatus;
  onOpenUpdates: () => void;
  onToggleConsole: () => void;
  onClearLogs: () => void;
  onSelectAccount: (id: string) => void;
  onOpenAccountModal: () => void;
  onSignOut: () => void;
  // The recorder's title-bar control, filled by the recorder.
  recorderControl?: ReactNode;
  children: ReactNode;
}

// Home fills the area without scrolling; Home and Versions have backgrounds of their own.
const SCREEN_CLASS: Partial<Record<NavId, string>> = {
  home: "qrx-bg-home overflow-hidden p-4",
  versions: "qrx-bg-versions overflow-y-auto p-5",
};

// The title-bar update button's text while an update is on offer or running.
export function updateButtonText(u: UpdateStatus): string | null {
  if (u.status === "applying") return "Applying...";
  if (u.status === "downloading") return `Updating ${u.progress ?? 0}%`;
  if (u.status === "available") return `Update v${u.latestVersion ?? ""}`;
  return null;
}

// A press in a drag region moves the window, except on its controls; a double
// click there toggles maximised.
function inDragRegion(e: MouseEvent): boolean {
  const t = e.target;
  return t instanceof Element && t.closest(".drag-region") !== null && t.closest(".no-drag") === null;
}

export function AppShell(props: AppShellProps) {
  const { updateState, launchStatus } = props;
  const errors = errorCount(props.logs);
  const updateText = updateButtonText(updateState);

  return (
    <div
      className="flex h-full w-full"
      onMouseDown={(e) => {
        if (e.button === 0 && e.detail === 1 && inDragRegion(e)) pageApi.window.startDragging().catch(ignore);
      }}
      onDoubleClick={(e) => {
        if (inDragRegion(e)) pageApi.window.toggleMaximizeFromDrag().catch(ignore);
      }}
    >
      <nav aria-label="Main" className="flex w-20 shrink-0 flex-col items-center gap-1 border-r border-white/5 bg-[#0A0F1D]/90 py-3">
        <button title={PAGE.name} onClick={() => props.onNav("home")} className="mb-3 rounded-xl p-1 hover:bg-white/5">
          <Logo size={36} />
        </button>
        {NAV_ITEMS.map(({ id, label, icon: Icon }) => {
          const active = props.activeNav === id;
          return (
            <button
              key={id}
              data-nav={id}
              aria-current={active ? "page" : undefined}
              onClick={() => props.onNav(id)}
              className={`relative flex w-16 flex-col items-center gap-1 rounded-xl border py-2 text-[10px] font-semibold transition-colors ${
                active
                  ? "border-[#8B5CF6]/40 bg-gradient-to-b from-[#8B5CF6]/25 to-[#6366F1]/10 text-white"
                  : "border-transparent text-[#94A3B8] hover:bg-white/5 hover:text-white"
              }`}
            >
              {active && <span className="absolute top-2 bottom-2 -left-2 w-[3px] rounded-full bg-[#8B5CF6]" />}
              <Icon size={17} />
              {label}
            </button>
          );
        })}
        <button
          title="Check for updates and view changelogs"
          onClick={props.onOpenUpdates}
          className="relative mt-auto flex flex-col items-center gap-1 rounded-xl px-2 py-1.5 text-[10px] text-[#64748B] hover:bg-white/5 hover:text-white"
        >
          <RefreshCw size={14} className={updateState.status === "checking" ? "animate-spin" : ""} />v{PAGE.version}
          {updateState.status === "available" && <span data-testid="update-dot" className="absolute top-1 right-1 h-2 w-2 rounded-full bg-[#22C55E]" />}
        </button>
      </nav>

      <div className="flex min-w-0 flex-1 flex-col">
        <header data-testid="title-bar" className="drag-region flex h-12 shrink-0 items-center gap-2 border-b border-white/5 px-3">
          <AccountSwitcher
            accounts={props.accounts}
            activeAccount={props.activeAccount}
            onSelectAccount={props.onSelectAccount}
            onManage={() => props.onNav("accounts")}
            onOpenAccountModal={props.onOpenAccountModal}
            onSignOut={props.onSignOut}
          />
          {props.downloads.length > 0 && (
            <DownloadSummary downloads={props.downloads} onCancel={(id) => void pageApi.downloads.cancel(id).catch(ignore)} />
          )}
          <div className="ml-auto flex items-center gap-2">
            {updateText !== null && (
              <button onClick={props.onOpenUpdates} className="no-drag qrx-btn-primary !py-1.5">
                {updateText}
              </button>
            )}
            {props.recorderControl && <div className="no-drag">{props.recorderControl}</div>}
            <button title="Toggle Game Console" onClick={props.onToggleConsole} aria-pressed={props.consoleOpen} className="no-drag qrx-btn-ghost relative !py-1.5">
              <Terminal size={13} /> Console
              {errors > 0 && (
                <span data-testid="console-badge" className="rounded-full bg-rose-500 px-1.5 text-[10px] font-bold text-white">
                  {errors}
                </span>
              )}
            </button>
            <div className="no-drag ml-1 flex">
              <button aria-label="Minimize" onClick={() => pageApi.window.minimize().catch(ignore)} className="flex h-8 w-9 items-center justify-center rounded-lg text-[#94A3B8] hover:bg-white/10 hover:text-white">
                <Minus size={15} />
              </button>
              <button aria-label="Maximize" onClick={() => pageApi.window.maximize().catch(ignore)} className="flex h-8 w-9 items-center justify-center rounded-lg text-[#94A3B8] hover:bg-white/10 hover:text-white">
                <Square size={12} />
              </button>
              <button aria-label="Close" onClick={() => pageApi.window.close().catch(ignore)} className="flex h-8 w-9 items-center justify-center rounded-lg text-[#94A3B8] hover:bg-rose-600 hover:text-white">
                <X size={15} />
              </button>
            </div>
          </div>
        </header>
        <main
          key={props.activeNav}
          data-screen={props.activeNav}
          className={`animate-page min-h-0 flex-1 ${SCREEN_CLASS[props.activeNav] ?? "overflow-y-auto p-5"}`}
        >
          {props.children}
        </main>
        {props.consoleOpen && (
          <ConsoleDrawer logs={props.logs} launchState={launchStatus.state} onClear={props.onClearLogs} onClose={props.onToggleConsole} />
        )}
      </div>
    </div>
  );
}
