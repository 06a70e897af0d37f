// The Optimize screen: live system figures, optimisation presets for the
// active profile, restoring the game options, and single performance mods.
import { useEffect, useState } from "react";
import { errorText, pageApi } from "../../ipc/api";
import type { SystemStats } from "../../ipc/records";
import type { OptimizeProps } from "../screenProps";
import { PROFILES_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import { applyDetail, gameFigure, LOADING, memoryFigure } from "./format";
import { OPTIMIZATION_PRESETS, PERFORMANCE_MODS } from "./tables";
import { useMounted } from "../../shared/useMounted";
import { ScreenHeader } from "../ScreenHeader";
import { ignore } from "../../shared/ignore";

export const METRICS_INTERVAL_MS = 4000;

export function OptimizeScreen({ activeProfile, onRefreshProfiles, notify }: OptimizeProps) {
  const [stats, setStats] = useState<SystemStats | null>(null);
  const [installMods, setInstallMods] = useState(true);
  const [applying, setApplying] = useState<string | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const mounted = useMounted();

  useEffect(() => {
    // A hidden page skips the round; failures keep the last figures.
    const round = () => {
      if (document.visibilityState === "hidden") return;
      pageApi.system
        .metrics()
        .then((s) => {
          if (mounted.current) setStats(s);
        })
        .catch(ignore);
    };
    round();
    const timer = setInterval(round, METRICS_INTERVAL_MS);
    return () => {
      clearInterval(timer);
    };
  }, []);

  const apply = async (presetId: string, name: string) => {
    if (!activeProfile || applying) return;
    setApplying(presetId);
    let r: Awaited<ReturnType<typeof pageApi.optimization.applyPreset>>;
    try {
      r = await pageApi.optimization.applyPreset(activeProfile.id, presetId, installMods);
    } catch (e) {
      notify("error", "Optimization Failed", errorText(e, "Could not apply the preset."));
      if (mounted.current) setApplying(null);
      return;
    }
    await refreshAfter(onRefreshProfiles, notify, PROFILES_NOT_REFRESHED);
    notify("success", `${name} Applied`, applyDetail(r));
    if (r.warnings.length > 0) notify("info", "Compatibility Notes", r.warnings[0]);
    if (mounted.current) setApplying(null);
  };

  const restore = async () => {
    if (!activeProfile) return;
    try {
      const restored = await pageApi.optimization.restoreOptions(activeProfile.id);
      if (restored) notify("success", "Settings Restored", "Restored previous options.txt.");
      else notify("info", "No Backup Found", "Apply a preset first to create a backup.");
    } catch (e) {
      notify("error", "Restore Failed", errorText(e, "Could not restore options.txt."));
    }
  };

  const install = async (slug: string, name: string) => {
    if (!activeProfile) return;
    setInstalling(slug);
    try {
      const r = await pageApi.mods.install(activeProfile.id, slug, "mod");
      // A skip is not an install: say so with the back end's reasons.
      if (r.installed.length === 0 && r.skipped.length > 0) {
        notify("error", `Could not install ${name}`, r.skipped.join("; "));
      } else {
        notify("success", `Installed ${name}`, `Added to ${activeProfile.name}`);
      }
    } catch (e) {
      notify("error", `Could not install ${name}`, errorText(e, "The install failed."));
    } finally {
      if (mounted.current) setInstalling((cur) => (cur === slug ? null : cur));
    }
  };

  const figures: [string, string][] = [
    ["System CPU", stats ? `${stats.cpuUsagePct}%` : LOADING],
    ["Memory Used", memoryFigure(stats)],
    ["Free Disk Space", stats ? `${stats.diskFreeGb ?? 0} GB` : LOADING],
    ["Game Process", gameFigure(stats)],
  ];

  return (
    <section className="space-y-6">
      <ScreenHeader title="Performance & Telemetry" subtitle="Real Minecraft optimization mods and options.txt tuning with instant backup and restore." />

      <div className="grid grid-cols-4 gap-3">
        {figures.map(([label, value]) => (
          <div key={label} className="qrx-card p-4" data-figure={label}>
            <div className="text-xs uppercase tracking-wide text-qrx-muted">{label}</div>
            <div className="mt-1 text-lg font-semibold">{value}</div>
          </div>
        ))}
      </div>

      <div className="flex items-center justify-between">
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={installMods} onChange={(e) => setInstallMods(e.target.checked)} />
          Auto-install compatible mods
        </label>
        {activeProfile && (
          <button className="qrx-btn-ghost" onClick={() => void restore()}>
            {" Restore Backup"}
          </button>
        )}
      </div>

      <div className="grid grid-cols-3 gap-3">
        {OPTIMIZATION_PRESETS.map((p) => {
          const active = activeProfile?.optimizationPreset === p.id;
          return (
            <div key={p.id} className="qrx-card flex flex-col gap-2 p-4" data-preset={p.id}>
              <div className="flex items-center justify-between">
                <h2 className="font-semibold">{p.name}</h2>
                {active && <span className="rounded bg-qrx-green/20 px-2 py-0.5 text-xs text-qrx-green-2">Active</span>}
              </div>
              <p className="flex-1 text-sm text-qrx-dim">{p.summary}</p>
              <p className="text-xs text-qrx-muted">Recommended RAM: {(p.recommendedRamMb / 1024).toFixed(1)} GB</p>
              <button
                className={active ? "qrx-btn" : "qrx-btn-primary"}
                disabled={applying !== null || !activeProfile}
                onClick={() => void apply(p.id, p.name)}
              >
                {applying === p.id ? "Applying..." : `Apply ${p.name}`}
              </button>
            </div>
          );
        })}
      </div>

      <div>
        <h2 className="mb-2 font-semibold">Supported Performance Mods (Modrinth)</h2>
        <div className="space-y-2">
          {PERFORMANCE_MODS.map((m) => (
            <div key={m.slug} className="qrx-card flex items-center gap-3 p-3" data-mod={m.slug}>
              <div className="flex-1">
                <div className="font-medium">
                  {m.name} <span className="text-xs text-qrx-muted">{m.loaders.map((l) => l.toUpperCase()).join(" · ")}</span>
                </div>
                <div className="text-sm text-qrx-dim">{m.description}</div>
              </div>
              <button className="qrx-btn" disabled={installing === m.slug || !activeProfile} onClick={() => void install(m.slug, m.name)}>
                {installing === m.slug ? "..." : "Install"}
              </button>
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}
