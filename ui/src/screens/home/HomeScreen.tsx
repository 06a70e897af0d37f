// Home: the player's skin in 3D, the launch bar with the profile switcher, the
// featured server with its live status, the active profile and the client
// version, on one screen that does not scroll.
import { useEffect, useState } from "react";
import { ChevronUp, Folder, Play, Square } from "lucide-react";
import { pageApi } from "../../ipc/api";
import type { SystemStats } from "../../ipc/records";
import type { HomeProps } from "../screenProps";
import { DiscordGlyph, Logo } from "../../shared/art";
import { PAGE } from "../../shared/config";
import { PREFS_EVENT } from "../../shared/pageEvents";
import { iconShortLabel, PROFILE_ICONS, ProfileIcon, profileIconFor, setProfileIcon } from "../../shared/profileIcons";
import { readStored, STORAGE_KEYS } from "../../shared/storage";
import { openFolder } from "../../shared/openFolder";
import { isStarting } from "../../shared/launchStates";
import { isSupportedVersion, versionRefusal } from "../../shared/versions";
import { SkinPreview } from "./SkinPreview";
import "./home.css";
import { FeaturedServer } from "./FeaturedServer";
import {
  clientVersionBadge,
  clientVersionText,
  DEFAULT_MC_VERSION,
  inviteShortForm,
  isRunning,
  launchSubline,
  launchTitle,
  loaderLabel,
  memoryChip,
  quickProfiles,
  statusBarPercent,
  statusText,
  versionChip,
} from "./rules";
import { useMounted } from "../../shared/useMounted";
import { useSwapHold } from "../../shared/useSwapHold";
import { ignore } from "../../shared/ignore";

const readHide3d = () => readStored(STORAGE_KEYS.hide3d) === "1";

export function HomeScreen(props: HomeProps) {
  const { activeAccount, profiles, activeProfile, launchStatus, updateState, onSelectProfile, onPlay, onStop, onNav, notify } = props;
  const [stats, setStats] = useState<SystemStats | null>(null);
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [hide3d, setHide3d] = useState(readHide3d);
  const [, setIconEpoch] = useState(0);
  const mounted = useMounted();

  const state = launchStatus.state;
  const busy = isStarting(state);
  const running = isRunning(state);
  // STOP MINECRAFT and LAUNCH GAME take one another's place under the pointer.
  const [launchBarPress, launchBarHeld] = useSwapHold(running);
  const username = activeAccount?.username ?? "Steve";

  useEffect(() => {
    const onPrefs = () => setHide3d(readHide3d());
    window.addEventListener(PREFS_EVENT, onPrefs);
    return () => {
      window.removeEventListener(PREFS_EVENT, onPrefs);
    };
  }, []);

  // The machine's figures on show and on every launch-state change.
  useEffect(() => {
    pageApi.system.metrics().then((s) => mounted.current && setStats(s), ignore);
  }, [state, mounted]);

  const chooseSwitcher = (id: string, version: string) => {
    const refusal = versionRefusal(version);
    if (refusal !== null) {
      notify("info", "Version Disabled", refusal);
      return;
    }
    void onSelectProfile(id).catch(ignore);
    setSwitcherOpen(false);
  };

  const chooseIcon = (iconId: string) => {
    if (!activeProfile) return;
    setProfileIcon(activeProfile.id, iconId);
    setIconEpoch((n) => n + 1);
    setPickerOpen(false);
  };

  const threads = navigator.hardwareConcurrency || 0;
  const activeIcon = activeProfile ? profileIconFor(activeProfile.id, activeProfile.kind) : "grass";
  const chip = "rounded-full border border-white/10 bg-[#0B1020]/70 px-2.5 py-1 text-[11px] font-semibold text-slate-300 backdrop-blur";
  const card = "rounded-2xl border border-white/10 bg-[#0F1629]/85 p-3.5";

  return (
    <div className="flex h-full gap-4" data-screen="home">
      <div className="flex min-w-0 flex-1 flex-col gap-3">
        <section className="relative flex min-h-0 flex-1 flex-col overflow-hidden rounded-2xl border border-white/10 p-4">
          <div className="qrx-hero absolute inset-0" aria-hidden="true" />
          <div className="absolute inset-0 bg-[radial-gradient(ellipse_at_center,transparent_30%,rgb(7_11_22/0.8)_100%)]" aria-hidden="true" />
          <div className="absolute inset-0 bg-[radial-gradient(ellipse_50%_45%_at_50%_45%,rgb(139_92_246/0.22),transparent_70%)]" aria-hidden="true" />
          <div className="absolute inset-x-0 top-0 h-[2px] bg-gradient-to-r from-[#38BDF8] via-[#A78BFA] to-[#6366F1]" aria-hidden="true" />

          <div className="relative flex items-center justify-between gap-2">
            <span className="flex items-center gap-2 rounded-full border border-white/10 bg-[#0B1020]/70 py-1 pl-1.5 pr-3 text-sm font-bold backdrop-blur">
              <Logo size={22} />
              {PAGE.name}
            </span>
            <div className="flex flex-wrap justify-end gap-1.5">
              {threads > 0 && <span className={chip}>{`${threads} Threads`}</span>}
              {stats && <span className={chip}>{memoryChip(stats.totalMemMb)}</span>}
              <span className={chip} data-testid="version-chip">
                {versionChip(activeProfile)}
              </span>
            </div>
          </div>

          <div className="relative flex min-h-0 flex-1 flex-col items-center justify-center gap-2">
            <span className="flex items-center gap-2 rounded-full border border-white/10 bg-[#0B1020]/70 px-3 py-1 backdrop-blur">
              <span className="font-mono text-sm text-white" data-testid="home-username">
                {username}
              </span>
              <span className="rounded bg-violet-500/20 px-1.5 py-px text-[10px] font-bold tracking-wider text-violet-300">QUARRIX</span>
            </span>
            {!hide3d && <SkinPreview username={username} profileId={activeProfile?.id ?? null} paused={busy || running} width={236} height={252} />}
          </div>

          <div className="relative mx-auto w-full max-w-[460px]">
            {switcherOpen && (
              <div className="absolute bottom-[76px] left-0 right-0 z-20 max-h-[224px] overflow-y-auto rounded-xl border border-white/10 bg-[#0F1629] p-1.5 shadow-2xl" role="listbox">
                {profiles.map((p) => {
                  const supported = isSupportedVersion(p.mcVersion);
                  const active = activeProfile?.id === p.id;
                  return (
                    <button
                      key={p.id}
                      type="button"
                      data-switcher-profile={p.id}
                      aria-disabled={!supported}
                      onClick={() => chooseSwitcher(p.id, p.mcVersion)}
                      className={`flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm ${
                        !supported ? "cursor-not-allowed opacity-45" : active ? "bg-violet-500/20 text-white" : "text-slate-200 hover:bg-white/5"
                      }`}
                    >
                      <ProfileIcon icon={profileIconFor(p.id, p.kind)} size={20} />
                      <span className="min-w-0 flex-1 truncate">{p.name}</span>
                      <span className="text-xs text-slate-400">{supported ? p.mcVersion : `${p.mcVersion} · Disabled`}</span>
                    </button>
                  );
                })}
                <button
                  type="button"
                  onClick={() => {
                    setSwitcherOpen(false);
                    onNav("play");
                  }}
                  className="mt-1 w-full rounded-lg border-t border-white/5 px-2 py-1.5 text-left text-xs font-semibold text-violet-300 hover:bg-white/5"
                >
                  Manage All Profiles
                </button>
              </div>
            )}
            {running ? (
              <button
                type="button"
                data-held={launchBarHeld || undefined}
                onClick={launchBarPress(() => void onStop().catch(ignore))}
                className="flex h-[68px] w-full items-center justify-center gap-2 rounded-2xl bg-rose-600 text-base font-extrabold tracking-wide text-white shadow-lg hover:bg-rose-500"
              >
                <Square size={18} fill="currentColor" /> STOP MINECRAFT
              </button>
            ) : (
              <div className="flex h-[68px] overflow-hidden rounded-2xl shadow-lg shadow-violet-900/30">
                <button
                  type="button"
                  data-testid="launch-button"
                  data-held={launchBarHeld || undefined}
                  disabled={busy || !activeProfile}
                  onClick={launchBarPress(() => void onPlay())}
                  className="flex min-w-0 flex-1 items-center gap-3 bg-gradient-to-r from-violet-600 via-indigo-600 to-sky-500 px-4 text-left text-white disabled:cursor-not-allowed disabled:opacity-60"
                >
                  <Play size={22} fill="currentColor" className="shrink-0" />
                  <span className="flex min-w-0 flex-col">
                    <span className="text-base font-extrabold tracking-wide">{launchTitle(launchStatus)}</span>
                    <span className="truncate text-xs text-white/80" data-testid="launch-subline">
                      {launchSubline(activeProfile)}
                    </span>
                  </span>
                </button>
                <button
                  type="button"
                  title="Open Profile Folder"
                  disabled={!activeProfile}
                  onClick={() => activeProfile && openFolder(activeProfile.gameDir, notify)}
                  className="flex w-14 items-center justify-center border-l border-white/15 bg-indigo-600 text-white hover:bg-indigo-500 disabled:opacity-60"
                >
                  <Folder size={18} />
                </button>
                <button
                  type="button"
                  title="Switch active profile"
                  onClick={() => {
                    setSwitcherOpen((o) => !o);
                    setPickerOpen(false);
                  }}
                  className="flex w-12 items-center justify-center border-l border-white/15 bg-sky-600 text-white hover:bg-sky-500"
                >
                  <ChevronUp size={18} className={switcherOpen ? "rotate-180 transition" : "transition"} />
                </button>
              </div>
            )}
          </div>

          <div className="relative mx-auto mt-3 grid w-full max-w-[460px] grid-cols-3 gap-2">
            {quickProfiles(profiles).map((p) => (
              <button
                key={p.id}
                type="button"
                data-quick-profile={p.id}
                onClick={() => void onSelectProfile(p.id).catch(ignore)}
                className={`flex items-center gap-2 rounded-xl border px-2 py-1.5 text-left ${
                  activeProfile?.id === p.id ? "border-violet-400/60 bg-violet-500/15" : "border-white/10 bg-[#0B1020]/70 hover:bg-white/5"
                }`}
              >
                <ProfileIcon icon={profileIconFor(p.id, p.kind)} size={28} />
                <span className="flex min-w-0 flex-col">
                  <span className="truncate text-xs font-semibold text-white">{p.name}</span>
                  <span className="text-[10px] text-slate-400">{`${loaderLabel(p)} ${p.mcVersion}`}</span>
                </span>
              </button>
            ))}
          </div>
        </section>

        <section className={`${card} flex items-center gap-4`}>
          <div className="min-w-0 flex-1">
            <div className="flex items-center justify-between gap-2 text-sm">
              <span className="truncate font-semibold text-slate-200" data-testid="status-text">
                {statusText(launchStatus)}
              </span>
              {busy && <span className="text-xs font-bold text-violet-300">{`${launchStatus.progress}%`}</span>}
            </div>
            <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/10">
              <div className="h-full rounded-full bg-gradient-to-r from-violet-500 to-sky-400 transition-all" style={{ width: `${statusBarPercent(launchStatus)}%` }} />
            </div>
          </div>
          <button type="button" onClick={() => onNav("hud")} className="rounded-lg border border-white/10 px-3 py-1.5 text-xs font-semibold text-slate-200 hover:bg-white/5">
            HUD Studio
          </button>
          <button type="button" onClick={() => onNav("performance")} className="rounded-lg border border-white/10 px-3 py-1.5 text-xs font-semibold text-slate-200 hover:bg-white/5">
            Optimize FPS
          </button>
        </section>
      </div>

      <aside className="flex w-[304px] shrink-0 flex-col gap-3">
        <FeaturedServer card={card} launchStatus={launchStatus} activeProfile={activeProfile} onPlay={onPlay} notify={notify} />

        <div className={`${card} relative`}>
          <div className="flex items-center gap-3">
            <button
              type="button"
              title="Change profile icon"
              onClick={() => {
                setPickerOpen((o) => activeProfile !== null && !o);
                setSwitcherOpen(false);
              }}
              className="rounded-md"
            >
              <ProfileIcon icon={activeIcon} size={34} />
            </button>
            <div className="min-w-0 flex-1">
              <div className="truncate text-sm font-bold text-white" data-testid="profile-card-name">
                {activeProfile?.name ?? "Default Profile"}
              </div>
              <div className="text-xs text-slate-400">{`${loaderLabel(activeProfile)} ${activeProfile?.mcVersion ?? DEFAULT_MC_VERSION}`}</div>
            </div>
            <button type="button" onClick={() => onNav("mods")} className="rounded-lg border border-white/10 px-2.5 py-1 text-xs font-semibold text-slate-200 hover:bg-white/5">
              Mods
            </button>
          </div>
          {pickerOpen && activeProfile && (
            <div className="mt-3 border-t border-white/10 pt-3" data-testid="icon-picker">
              <div className="mb-2 text-[11px] font-bold tracking-wider text-slate-400">Choose Profile Icon</div>
              <div className="grid grid-cols-3 gap-1.5">
                {PROFILE_ICONS.map((def) => (
                  <button
                    key={def.id}
                    type="button"
                    data-icon-choice={def.id}
                    onClick={() => chooseIcon(def.id)}
                    className={`flex flex-col items-center gap-1 rounded-lg py-1.5 text-[10px] ${
                      def.id === activeIcon ? "bg-violet-500/20 text-white" : "text-slate-300 hover:bg-white/5"
                    }`}
                  >
                    <ProfileIcon icon={def.id} size={28} />
                    {iconShortLabel(def)}
                  </button>
                ))}
              </div>
            </div>
          )}
        </div>

        {PAGE.communityUrl !== "" && (
          <button
            type="button"
            title="Join the Quarrix Discord"
            onClick={() => void pageApi.window.openExternal(PAGE.communityUrl).catch(ignore)}
            className={`${card} flex items-center gap-3 text-left hover:bg-[#141c33]`}
          >
            <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-[#5865F2] text-white">
              <DiscordGlyph size={22} />
            </span>
            <span className="min-w-0 flex-1">
              <span className="block text-sm font-bold text-white">Quarrix Discord</span>
              <span className="block truncate font-mono text-xs text-slate-400">{inviteShortForm(PAGE.communityUrl)}</span>
            </span>
            <span className="rounded-md bg-[#5865F2]/20 px-2 py-0.5 text-[10px] font-bold text-[#A5B4FC]">JOIN</span>
          </button>
        )}

        <div className="flex-1" />

        <div className={card}>
          <div className="flex items-center justify-between">
            <span className="text-[11px] font-bold tracking-widest text-slate-400">CLIENT VERSION</span>
            {/* A build without a site has no release channel to be up to date with. */}
            {PAGE.siteUrl !== "" && (
              <span className="rounded-full bg-white/5 px-2 py-0.5 text-[10px] font-bold text-slate-300">{clientVersionBadge(updateState)}</span>
            )}
          </div>
          <div className="mt-1.5 text-sm font-bold text-white">{clientVersionText(updateState, PAGE.version)}</div>
          {updateState.releaseTitle && <div className="mt-0.5 line-clamp-2 text-xs text-slate-400">{updateState.releaseTitle}</div>}
        </div>
      </aside>
    </div>
  );
}
