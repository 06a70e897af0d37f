// The Profiles screen: profile cards with search, creating profiles, editing
// the active one, archive and world imports.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { FolderOpen, Globe, Play, Plus, Search, Upload } from "lucide-react";
import { errorText, pageApi, withUploadPath } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import type { ProfilesProps } from "../screenProps";
import { PROFILES_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import { capitalized, formatPlayTime } from "../../shared/format";
import { isSupportedVersion, SUPPORTED_VERSIONS, versionRefusal } from "../../shared/versions";
import { ProfileIcon, profileIconFor } from "../../shared/profileIcons";
import { openFolder } from "../../shared/openFolder";
import { useMemoryCeiling } from "../../shared/memoryCeiling";
import { ProfileEditor } from "./ProfileEditor";
import { useWorldImport, WorldProgressCard, type WorldImportMode } from "../worldImport";
import {
  filterProfiles,
  gb,
  isZipName,
  LOADERS,
  statusBanner,
} from "./rules";
import { useMounted } from "../../shared/useMounted";
import { ScreenHeader } from "../ScreenHeader";
import { ignore } from "../../shared/ignore";

export function ProfilesScreen(props: ProfilesProps) {
  const { profiles, activeProfile, launchStatus, onRefresh, onSelectProfile, onPlay, onStop, notify } = props;
  const [search, setSearch] = useState("");
  const [formOpen, setFormOpen] = useState(false);
  const [newName, setNewName] = useState("");
  const [newVersion, setNewVersion] = useState<string>("26.3");
  const [newLoader, setNewLoader] = useState("fabric");
  const [zipBusy, setZipBusy] = useState(false);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [playWhenActive, setPlayWhenActive] = useState<string | null>(null);
  const [, redrawIcons] = useState(0);
  const zipInput = useRef<HTMLInputElement>(null);
  const mounted = useMounted();
  const world = useWorldImport(notify, "Upload World Failed");
  const ceiling = useMemoryCeiling();

  // Play on a card starts that card's profile: the Play flow reads the root's
  // active profile, so the start waits until the root hands the chosen one.
  useEffect(() => {
    if (playWhenActive !== null && activeProfile?.id === playWhenActive) {
      setPlayWhenActive(null);
      void onPlay(null);
    }
  }, [playWhenActive, activeProfile, onPlay]);

  const playCard = async (p: ProfileRecord) => {
    try {
      await onSelectProfile(p.id);
    } catch {
      return;
    }
    if (mounted.current) setPlayWhenActive(p.id);
  };

  const clickCard = (p: ProfileRecord) => {
    const refusal = versionRefusal(p.mcVersion);
    if (refusal !== null) {
      notify("info", "Version Disabled", refusal);
      return;
    }
    void onSelectProfile(p.id).catch(ignore);
  };

  const create = async () => {
    const name = newName.trim();
    if (name === "") return;
    try {
      await pageApi.profiles.create({ name, mcVersion: newVersion, modLoader: newLoader, kind: "custom" });
    } catch {
      notify("error", "Create Failed", "Invalid profile name.");
      return;
    }
    const typed = newName;
    if (mounted.current) {
      setNewName("");
      setFormOpen(false);
    }
    await refreshAfter(onRefresh, notify, PROFILES_NOT_REFRESHED);
    notify("success", "Profile Created", `${typed} is ready to play.`);
  };

  const importZip = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    if (!isZipName(file.name)) {
      notify("error", "Invalid File", "Only .zip archives are supported for Profile Upload.");
      return;
    }
    setZipBusy(true);
    try {
      const r = await withUploadPath(file, (path) => pageApi.profiles.importZip(path));
      await refreshAfter(onRefresh, notify, PROFILES_NOT_REFRESHED);
      await onSelectProfile(r.profile.id).catch(ignore);
      notify(
        "success",
        "Profile Imported (.zip)",
        `${r.profile.name} (${r.profile.mcVersion}) · ${r.filesExtracted} files (${r.modsCount} mods, ${r.resourcePacksCount} texture packs).`,
      );
    } catch (err) {
      notify("error", "Profile Import Failed", errorText(err, "The archive could not be imported."));
    } finally {
      if (mounted.current) setZipBusy(false);
    }
  };

  const importWorld = (profileId: string, mode: WorldImportMode) => {
    setMenuFor(null);
    void world.run(profileId, mode);
  };

  const banner = statusBanner(launchStatus.state, launchStatus.message, launchStatus.progress);
  const shown = filterProfiles(profiles, search);
  const running = launchStatus.state === "running";

  return (
    <section className="space-y-5">
      <ScreenHeader title="Play & Profiles" subtitle="Configure Minecraft versions, mod loaders, RAM allocation, and isolated launch profiles.">
        <div className="flex items-center gap-2">
          <label className="relative">
            <Search size={14} className="absolute left-2.5 top-1/2 -translate-y-1/2 text-qrx-muted" />
            <input className="qrx-input w-56 pl-8" placeholder="Search profiles..." value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <button
            className="qrx-btn"
            title="Upload a Minecraft profile archive (.zip only) and auto-extract it into a new profile"
            disabled={zipBusy}
            onClick={() => zipInput.current?.click()}
          >
            <Upload size={15} className={zipBusy ? "animate-pulse" : undefined} />
            {zipBusy ? "Extracting..." : "Upload Profile (.zip)"}
          </button>
          <input ref={zipInput} type="file" accept=".zip" hidden data-testid="profile-zip" onChange={(e) => void importZip(e)} />
          <button className="qrx-btn-primary" onClick={() => setFormOpen((o) => !o)}>
            <Plus size={15} />
            {" New Profile"}
          </button>
        </div>
      </ScreenHeader>

      {banner && (
        <div className="qrx-card space-y-2 p-3" data-status-banner={launchStatus.state}>
          <div className="flex justify-between text-sm">
            <span className={banner.alert ? "text-rose-400" : undefined}>{banner.message}</span>
            {banner.progress !== null && <span>{banner.progress}%</span>}
          </div>
          {banner.bar !== null && (
            <div className="h-1.5 overflow-hidden rounded bg-white/10">
              <div className="qrx-progress h-full" style={{ width: `${banner.bar}%` }} />
            </div>
          )}
        </div>
      )}

      {world.progress && <WorldProgressCard progress={world.progress} />}

      {formOpen && (
        <div className="qrx-card flex flex-wrap items-center gap-2 p-3" data-create-form="1">
          <input
            className="qrx-input flex-1"
            autoFocus
            placeholder="Profile name (e.g. Crystal PvP)"
            value={newName}
            onChange={(e) => setNewName(e.target.value)}
          />
          <select className="qrx-input" aria-label="Version" value={newVersion} onChange={(e) => setNewVersion(e.target.value)}>
            {SUPPORTED_VERSIONS.map((v) => (
              <option key={v} value={v}>{`Minecraft ${v}`}</option>
            ))}
          </select>
          <select className="qrx-input" aria-label="Loader" value={newLoader} onChange={(e) => setNewLoader(e.target.value)}>
            {LOADERS.map(([v, l]) => (
              <option key={v} value={v}>{l}</option>
            ))}
          </select>
          <button className="qrx-btn-primary" onClick={() => void create()}>
            Create
          </button>
        </div>
      )}

      <div className="grid grid-cols-3 gap-3">
        {shown.map((p) => {
          const supported = isSupportedVersion(p.mcVersion);
          const active = supported && p.id === activeProfile?.id;
          return (
            <div
              key={p.id}
              role="button"
              tabIndex={0}
              data-profile={p.id}
              data-active={active ? "1" : undefined}
              className={`qrx-card relative cursor-pointer overflow-hidden p-3 ${active ? "ring-2 ring-qrx-violet" : ""} ${supported ? "" : "opacity-60"}`}
              onClick={() => clickCard(p)}
              onKeyDown={(e) => e.key === "Enter" && clickCard(p)}
            >
              <div className="pointer-events-none absolute inset-0 bg-gradient-to-br from-qrx-violet/25 via-qrx-indigo/10 to-qrx-sky/10" />
              <div className="relative space-y-2">
                <div className="flex flex-wrap gap-1 text-xs">
                  <span className="rounded bg-white/10 px-1.5 py-0.5">{capitalized(`${p.modLoader} ${p.mcVersion}`)}</span>
                  {!supported && <span className="rounded bg-rose-500/20 px-1.5 py-0.5 text-rose-300">Disabled · 26.3 / 1.21.11</span>}
                </div>
                <div className="flex items-center gap-2">
                  <ProfileIcon icon={profileIconFor(p.id, p.kind)} size={28} />
                  <div className="min-w-0">
                    <div className="truncate font-semibold">{p.name}</div>
                    <div className="text-xs text-qrx-dim">
                      {supported
                        ? `${gb(p.ramMb)} GB RAM · ${formatPlayTime(p.playTimeSeconds)} played`
                        : "Disabled · Only MC 26.3 / 1.21.11 supported"}
                    </div>
                  </div>
                </div>
                <div className="flex items-center gap-1.5" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                  <button className="qrx-btn-primary flex-1" disabled={!supported} onClick={() => void playCard(p)}>
                    <Play size={14} />
                    {supported ? "Play" : "Disabled"}
                  </button>
                  <button className="qrx-btn" title="Open profile folder" aria-label="Open profile folder" onClick={() => openFolder(p.gameDir, notify)}>
                    <FolderOpen size={14} />
                  </button>
                  {supported && (
                    <button
                      className="qrx-btn"
                      title="Upload World"
                      aria-label="Upload World"
                      disabled={world.progress !== null}
                      onClick={() => setMenuFor((m) => (m === p.id ? null : p.id))}
                    >
                      <Globe size={14} />
                    </button>
                  )}
                </div>
                {menuFor === p.id && supported && (
                  <div className="qrx-card animate-pop flex flex-col p-1" data-world-menu={p.id} onClick={(e) => e.stopPropagation()}>
                    <button className="qrx-btn-ghost justify-start" onClick={() => importWorld(p.id, "zip")}>
                      {" Upload World (.zip)"}
                    </button>
                    <button className="qrx-btn-ghost justify-start" onClick={() => importWorld(p.id, "folder")}>
                      {" Upload World Folder"}
                    </button>
                  </div>
                )}
              </div>
            </div>
          );
        })}
      </div>

      {activeProfile && (
        <ProfileEditor
          key={activeProfile.id}
          profile={activeProfile}
          canDelete={profiles.length > 1}
          running={running}
          ceiling={ceiling}
          onRefresh={onRefresh}
          onPlay={onPlay}
          onStop={onStop}
          onIconChange={() => redrawIcons((n) => n + 1)}
          notify={notify}
        />
      )}
    </section>
  );
}
