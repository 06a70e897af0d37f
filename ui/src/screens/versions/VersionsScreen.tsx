// The Versions screen: the two playable versions from the manifest, their
// downloads and profiles, the Java runtimes they need, and world import.
import { useState } from "react";
import { Check, Coffee, Download, FolderOpen, Globe, Play, RefreshCw, Search, Trash2 } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { VersionsProps } from "../screenProps";
import { PROFILES_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import { useVersionList } from "./useVersionList";
import { useWorldImport, WorldProgressCard, type WorldImportMode } from "../worldImport";
import { javaFor, javaPresence, releaseDate, versionRows } from "./rules";
import { useMounted } from "../../shared/useMounted";
import { openFolder } from "../../shared/openFolder";

export function VersionsScreen({ activeProfile, onPlay, onRefreshProfiles, notify }: VersionsProps) {
  const [snapshots, setSnapshots] = useState(false);
  const [installedOnly, setInstalledOnly] = useState(false);
  const [search, setSearch] = useState("");
  const [downloading, setDownloading] = useState<string | null>(null);
  const [creating, setCreating] = useState<string | null>(null);
  const [javaBusy, setJavaBusy] = useState<number | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const mounted = useMounted();
  const world = useWorldImport(notify, "World Upload Failed");

  const { versions, runtimes, loading, loadVersions, detectJava } = useVersionList(snapshots, notify);

  const clearMark = (setter: (f: (cur: string | null) => string | null) => void, id: string) => {
    if (mounted.current) setter((cur) => (cur === id ? null : cur));
  };

  const download = async (id: string) => {
    setDownloading(id);
    try {
      const r = await pageApi.versions.download(id, "fabric");
      await detectJava();
      await loadVersions();
      notify("success", `Minecraft ${id} Downloaded`, `Java ${r.javaMajor} + client + ${r.librariesDownloaded} libraries ready offline.`);
    } catch (e) {
      notify("error", `Download ${id} Failed`, errorText(e, "The download failed."));
    } finally {
      clearMark(setDownloading, id);
    }
  };

  const installFabric = async (id: string) => {
    setCreating(id);
    try {
      const r = await pageApi.versions.installFabric(id);
      await pageApi.profiles.create({ name: `Fabric ${id}`, mcVersion: id, modLoader: "fabric", kind: "pvp" });
      await refreshAfter(onRefreshProfiles, notify, PROFILES_NOT_REFRESHED);
      await loadVersions();
      notify("success", "Fabric Installed", `Created optimized profile for ${r.customId}`);
    } catch {
      notify("error", "Fabric Install Failed", "Could not install Fabric");
    } finally {
      clearMark(setCreating, id);
    }
  };

  const createVanilla = async (id: string) => {
    setCreating(id);
    try {
      await pageApi.profiles.create({ name: `Vanilla ${id}`, mcVersion: id, modLoader: "vanilla", kind: "vanilla" });
      await refreshAfter(onRefreshProfiles, notify, PROFILES_NOT_REFRESHED);
      notify("success", "Profile Created", `Vanilla ${id} is now active and ready to play.`);
    } catch {
      notify("error", "Failed", "Error");
    } finally {
      clearMark(setCreating, id);
    }
  };

  const removeInstalled = async (id: string) => {
    setConfirming(null);
    try {
      await pageApi.versions.deleteInstalled(id);
      await loadVersions();
      notify("info", "Installation Removed", id);
    } catch {
      notify("error", "Delete Failed", "Error");
    }
  };

  const installJava = async (major: number) => {
    if (javaBusy !== null) return;
    setJavaBusy(major);
    try {
      await pageApi.system.installJava(major);
      await detectJava();
      notify("success", `Java ${major} Ready`, `The verified Java ${major} runtime was installed by the launcher's fast downloader.`);
    } catch (e) {
      notify("error", `Java ${major} Download Failed`, errorText(e, "The Java download failed."));
    } finally {
      if (mounted.current) setJavaBusy(null);
    }
  };

  const importWorld = (mode: WorldImportMode) => {
    setMenuOpen(false);
    if (activeProfile) void world.run(activeProfile.id, mode);
  };

  const rows = versionRows(versions, installedOnly, search);
  const java = javaPresence(runtimes);

  return (
    <section className="space-y-5">
      <header
        className="relative overflow-hidden rounded-xl border border-qrx-line p-5"
        style={{ background: "linear-gradient(90deg, rgba(7,11,22,0.95), rgba(7,11,22,0.55)), linear-gradient(135deg, #2e1065, #0f766e 60%, #082f49)" }}
      >
        <h1 className="text-2xl font-bold tracking-tight">Version Manager</h1>
        <p className="text-sm text-qrx-dim">Official Mojang manifest &amp; Fabric Loader with full optimization stacks for Minecraft 26.3 and 1.21.11.</p>
      </header>

      {/* The card's blur makes it a stacking context, in which its world menu
          ranks no higher than the card: the card itself lies over the cards after it. */}
      {activeProfile && (
        <div className="qrx-card relative z-10 flex items-center gap-3 p-3" data-active-card={activeProfile.id}>
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="truncate font-semibold">{activeProfile.name}</span>
              <span className="rounded bg-white/10 px-1.5 py-0.5 text-xs">{`${activeProfile.modLoader} ${activeProfile.mcVersion}`}</span>
            </div>
            <div className="truncate text-xs text-qrx-muted">{activeProfile.gameDir}</div>
          </div>
          <button className="qrx-btn-primary" onClick={() => void onPlay(null)}>
            <Play size={14} />
            {" Play"}
          </button>
          <button className="qrx-btn" title="Open profile folder" aria-label="Open profile folder" onClick={() => openFolder(activeProfile.gameDir, notify)}>
            <FolderOpen size={14} />
          </button>
          <div className="relative">
            <button
              className="qrx-btn"
              title="Offline world importer: .zip, .mcworld or world folders, streamed even at 2 GB and more"
              disabled={world.progress !== null}
              onClick={() => setMenuOpen((o) => !o)}
            >
              <Globe size={14} />
              {world.progress ? `Uploading ${world.progress.percent}%` : "Upload World"}
            </button>
            {menuOpen && (
              <div className="qrx-card animate-pop absolute right-0 z-10 mt-1 flex w-64 flex-col p-1" data-world-menu="active">
                <button className="qrx-btn-ghost flex-col items-start" onClick={() => importWorld("zip")}>
                  <span>World Archive (.zip)</span>
                  <span className="text-xs text-qrx-muted">Fast offline stream, fine for 2 GB and more</span>
                </button>
                <button className="qrx-btn-ghost flex-col items-start" onClick={() => importWorld("folder")}>
                  <span>World Folder</span>
                  <span className="text-xs text-qrx-muted">Pick folder with level.dat</span>
                </button>
              </div>
            )}
          </div>
        </div>
      )}

      {world.progress && <WorldProgressCard progress={world.progress} />}

      <div className="qrx-card space-y-3 p-4" data-java-card="1">
        <h2 className="flex items-center gap-2 font-semibold">
          <Coffee size={16} /> Java (JVM) Runtime Downloader
        </h2>
        <div className="flex flex-wrap gap-2 text-xs">
          <span data-java-badge="25" className={`rounded px-2 py-1 ${java.java25 ? "bg-qrx-green/20 text-qrx-green-2" : "bg-white/10"}`}>
            {`Java 25 (MC 26.3): ${java.java25 ? "Installed" : "Not Installed"}`}
          </span>
          <span data-java-badge="21" className={`rounded px-2 py-1 ${java.java21 ? "bg-qrx-green/20 text-qrx-green-2" : "bg-white/10"}`}>
            {`Java 21 (1.21.11): ${java.java21 ? "Installed" : "Missing"}`}
          </span>
        </div>
        <p className="text-xs text-qrx-muted">Auto-downloads automatically when you press Play, or download JVM 25 manually below.</p>
        <div className="flex gap-2">
          <button className="qrx-btn-primary" disabled={javaBusy !== null} onClick={() => void installJava(25)}>
            {javaBusy === 25 ? "Downloading Java 25..." : java.java25 ? "Reinstall Java 25" : "Download Java 25"}
          </button>
          {!java.java21 && (
            <button className="qrx-btn" disabled={javaBusy !== null} onClick={() => void installJava(21)}>
              {javaBusy === 21 ? "Downloading Java 21..." : "Download Java 21"}
            </button>
          )}
        </div>
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <label className="relative flex-1">
          <Search size={14} className="absolute left-2.5 top-1/2 -translate-y-1/2 text-qrx-muted" />
          <input
            className="qrx-input w-full pl-8"
            placeholder="Search Minecraft version (26.3, 1.21.11)..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
        <label className="flex items-center gap-1.5 text-sm">
          <input type="checkbox" checked={snapshots} onChange={(e) => setSnapshots(e.target.checked)} />
          Snapshots
        </label>
        <label className="flex items-center gap-1.5 text-sm">
          <input type="checkbox" checked={installedOnly} onChange={(e) => setInstalledOnly(e.target.checked)} />
          Installed Only
        </label>
        <button className="qrx-btn" onClick={() => void loadVersions()}>
          <RefreshCw size={14} className={loading ? "animate-spin" : undefined} />
          {" Refresh"}
        </button>
      </div>

      <div className="qrx-card overflow-hidden">
        <table className="w-full text-sm">
          <thead className="bg-white/5 text-left text-xs uppercase text-qrx-dim">
            <tr>
              <th className="p-3">Version</th>
              <th className="p-3">Release Date</th>
              <th className="p-3">Status</th>
              <th className="p-3">Install Profile</th>
            </tr>
          </thead>
          <tbody>
            {loading ? (
              <tr>
                <td colSpan={4} className="p-4 text-qrx-dim">
                  Loading official Mojang versions...
                </td>
              </tr>
            ) : rows.length === 0 ? (
              <tr>
                <td colSpan={4} className="p-4 text-qrx-dim">
                  No matching Minecraft versions found.
                </td>
              </tr>
            ) : (
              rows.map((v) => {
                const busy = downloading === v.id || creating === v.id;
                return (
                  <tr key={v.id} className="border-t border-qrx-line" data-version={v.id}>
                    <td className="p-3">
                      <div className="flex flex-wrap items-center gap-1.5">
                        <span className="font-semibold">{v.id}</span>
                        <span className={`rounded px-1.5 py-0.5 text-xs ${v.type === "release" ? "bg-qrx-green/20 text-qrx-green-2" : "bg-amber-500/20 text-amber-300"}`}>{v.type}</span>
                        {v.id === "26.3" && <span className="rounded bg-qrx-violet/25 px-1.5 py-0.5 text-xs text-qrx-violet-3">Java 25 · Full Optimizer</span>}
                      </div>
                    </td>
                    <td className="p-3 text-qrx-dim">{releaseDate(v.releaseTime)}</td>
                    <td className="p-3">
                      {v.installed ? (
                        <span className="text-qrx-green-2">
                          <Check size={13} className="inline" />
                          {" Installed"}
                        </span>
                      ) : (
                        <span className="text-qrx-dim">Available</span>
                      )}
                    </td>
                    <td className="p-3">
                      <div className="flex flex-wrap gap-1.5">
                        <button
                          className="qrx-btn"
                          title={`Download Minecraft ${v.id} + required Java ${javaFor(v.id)} + Fabric libraries`}
                          disabled={busy}
                          onClick={() => void download(v.id)}
                        >
                          <Download size={13} />
                          {downloading === v.id ? "Downloading..." : v.installed ? "Redownload" : "Download"}
                        </button>
                        <button className="qrx-btn-primary" disabled={busy} onClick={() => void installFabric(v.id)}>
                          {creating === v.id ? "Installing..." : "Fabric"}
                        </button>
                        <button className="qrx-btn" disabled={busy} onClick={() => void createVanilla(v.id)}>
                          Vanilla
                        </button>
                        {v.installed &&
                          (confirming === v.id ? (
                            <>
                              <button className="qrx-btn-danger" onClick={() => void removeInstalled(v.id)}>
                                Confirm
                              </button>
                              <button className="qrx-btn-ghost" onClick={() => setConfirming(null)}>
                                Cancel
                              </button>
                            </>
                          ) : (
                            <button className="qrx-btn-danger" title="Delete local version files" aria-label="Delete local version files" disabled={busy} onClick={() => setConfirming(v.id)}>
                              <Trash2 size={13} />
                            </button>
                          ))}
                      </div>
                    </td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
