// The HUD studio: the active profile's in-game HUD on a mock viewport, with
// dragging, arrow-key nudges, an inspector, presets, export and import. Edits
// are saved half a second after the last change once the player has edited.
import { useCallback, useEffect, useRef, useState, type ChangeEvent, type PointerEvent as ReactPointerEvent } from "react";
import { Download, Grid3x3, Magnet, RotateCcw, Save, Upload } from "lucide-react";
import { pageApi } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import type { HudProps } from "../screenProps";
import { HudSample, hasSample } from "./samples";
import {
  HUD_COLOR_SWATCHES,
  HUD_MODULES,
  HUD_PRESET_NAMES,
  HUD_PRESETS,
  hudExportName,
  normalizeHudLayout,
  nudge,
  parseHudImport,
  snapPosition,
  SNAP_CENTRE,
  type HudCategory,
  type HudLayout,
  type HudModule,
} from "./layout";
import { ScreenHeader } from "../ScreenHeader";
import { ignore } from "../../shared/ignore";

export const HUD_SAVE_DELAY_MS = 500;
const GUIDE_REACH = 1.5;

function initialLayout(profile: ProfileRecord | null): HudLayout {
  return profile && profile.hudLayout != null ? normalizeHudLayout(profile.hudLayout) : HUD_PRESETS.competitive();
}

function withModule(layout: HudLayout, id: string, fields: Partial<HudModule>): HudLayout {
  return { ...layout, preset: "custom", modules: layout.modules.map((m) => (m.id === id ? { ...m, ...fields } : m)) };
}

function isFormField(target: EventTarget | null): boolean {
  return target instanceof Element && ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

interface Drag {
  id: string;
  offsetX: number;
  offsetY: number;
}

export function HudStudio({ activeProfile, onSaved, notify }: HudProps) {
  const [layout, setLayoutState] = useState<HudLayout>(() => initialLayout(activeProfile));
  const [selectedId, setSelectedId] = useState("fps");
  const [dragging, setDragging] = useState<Drag | null>(null);
  const [tab, setTab] = useState<HudCategory>("hud");
  const [grid, setGrid] = useState(true);
  const [snap, setSnap] = useState(true);
  const [saving, setSaving] = useState(false);
  const [changed, setChangedState] = useState(false);

  // Handlers that outlive a render read these.
  const layoutRef = useRef(layout);
  const changedRef = useRef(false);
  const profileRef = useRef(activeProfile);
  profileRef.current = activeProfile;
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;
  const pending = useRef<{ id: string; x: number; y: number } | null>(null);
  const frame = useRef(0);
  const viewport = useRef<HTMLDivElement>(null);
  const importer = useRef<HTMLInputElement>(null);

  const setLayout = useCallback((next: HudLayout) => {
    layoutRef.current = next;
    setLayoutState(next);
  }, []);
  const setChanged = (on: boolean) => {
    changedRef.current = on;
    setChangedState(on);
  };

  // The module update: every edit of a module sets the mark and makes the layout custom.
  const updateModule = useCallback(
    (id: string, fields: Partial<HudModule>) => {
      changedRef.current = true;
      setChangedState(true);
      setLayout(withModule(layoutRef.current, id, fields));
    },
    [setLayout],
  );

  const profileId = activeProfile?.id ?? null;
  useEffect(() => {
    setChanged(false);
    const p = profileRef.current;
    if (p && p.hudLayout != null) setLayout(normalizeHudLayout(p.hudLayout));
  }, [profileId, setLayout]);

  const save = useCallback((id: string, l: HudLayout) => pageApi.profiles.saveHud(id, l).then(() => onSavedRef.current()), []);

  useEffect(() => {
    if (profileId === null || !changed) return;
    const timer = window.setTimeout(() => void save(profileId, layout).catch(ignore), HUD_SAVE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [layout, changed, profileId, save]);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  // Arrow keys move the selected module unless a form field has the key.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isFormField(e.target)) return;
      const m = layoutRef.current.modules.find((x) => x.id === selectedId);
      if (!m) return;
      const step = nudge(e.key, e.shiftKey, m);
      if (!step) return;
      e.preventDefault();
      setLayout(withModule(layoutRef.current, m.id, { [step.field]: step.value }));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selectedId, setLayout]);

  const startDrag = (e: ReactPointerEvent<HTMLElement>, m: HudModule) => {
    const box = e.currentTarget.getBoundingClientRect();
    viewport.current?.setPointerCapture?.(e.pointerId);
    setSelectedId(m.id);
    setDragging({ id: m.id, offsetX: e.clientX - box.left, offsetY: e.clientY - box.top });
    e.preventDefault();
  };

  const moveDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!dragging || !viewport.current) return;
    const area = viewport.current.getBoundingClientRect();
    if (area.width <= 0 || area.height <= 0) return;
    const x = snapPosition(((e.clientX - area.left - dragging.offsetX) / area.width) * 100, snap);
    const y = snapPosition(((e.clientY - area.top - dragging.offsetY) / area.height) * 100, snap);
    pending.current = { id: dragging.id, x, y };
    if (frame.current === 0) frame.current = requestAnimationFrame(movePending);
  };

  // Moves the module to the newest pointer position, once a frame at most.
  const movePending = () => {
    frame.current = 0;
    const p = pending.current;
    pending.current = null;
    if (p) updateModule(p.id, { x: p.x, y: p.y });
  };

  const endDrag = () => {
    if (!dragging) return;
    cancelAnimationFrame(frame.current);
    movePending();
    setDragging(null);
    const profile = profileRef.current;
    if (profile && changedRef.current) void save(profile.id, layoutRef.current).catch(ignore);
  };

  const applyWhole = (next: HudLayout) => setLayout(next);

  const saveNow = async () => {
    if (!activeProfile) return;
    setSaving(true);
    try {
      await pageApi.profiles.saveHud(activeProfile.id, layoutRef.current);
      await onSavedRef.current();
      notify("success", "HUD Saved", `Synced to ${activeProfile.name}/config/quarrix-hud.json (Press Right Shift in-game to edit live).`);
    } catch (failure) {
      // The back end's rejection is a bare sentence; only an error object carries a message here.
      notify("error", "Save Failed", failure instanceof Error ? failure.message : "Error");
    } finally {
      setSaving(false);
    }
  };

  const exportLayout = () => {
    const blob = new Blob([JSON.stringify(layoutRef.current, null, 2)], { type: "application/json" });
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = hudExportName(activeProfile?.name ?? null);
    document.body.appendChild(a);
    a.click();
    a.remove();
    window.setTimeout(() => URL.revokeObjectURL(url), 0);
  };

  const importLayout = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      setLayout(parseHudImport(await file.text()));
      notify("success", "HUD Imported", file.name);
    } catch (failure) {
      const message = failure instanceof Error && failure.message !== "" ? failure.message : "Invalid JSON";
      notify("error", "Import Failed", message);
    }
  };

  const modules = layout.modules;
  const selected = modules.find((m) => m.id === selectedId) ?? modules[0];
  const dragged = dragging ? modules.find((m) => m.id === dragging.id) : undefined;
  const counts = { hud: modules.filter((m) => m.category === "hud").length, visual: modules.filter((m) => m.category === "visual").length };

  return (
    <div className="flex flex-col gap-4" data-hud-changed={changed ? "1" : undefined}>
      <ScreenHeader title="PvP HUD Studio" subtitle="Drag widgets on the live viewport or press Right Shift in-game to customize live.">
        <div className="flex flex-wrap items-center gap-1.5">
          {HUD_PRESET_NAMES.map((name) => (
            <button
              key={name}
              data-preset={name}
              aria-pressed={layout.preset === name}
              onClick={() => applyWhole(HUD_PRESETS[name]())}
              className={`rounded-lg border px-2.5 py-1.5 text-xs font-semibold capitalize ${
                layout.preset === name ? "border-violet-400 bg-violet-500/25 text-white" : "border-white/10 bg-white/5 text-[#CBD5E1]"
              }`}
            >
              {name}
            </button>
          ))}
          <button title="Toggle grid" aria-pressed={grid} onClick={() => setGrid((g) => !g)} className="qrx-btn-ghost !py-1.5 text-xs">
            <Grid3x3 size={13} /> Grid
          </button>
          <button title="Magnetic snap" aria-pressed={snap} onClick={() => setSnap((s) => !s)} className="qrx-btn-ghost !py-1.5 text-xs">
            <Magnet size={13} /> Snap
          </button>
          <button title="Reset layout" aria-label="Reset layout" onClick={() => applyWhole(HUD_PRESETS.competitive())} className="qrx-btn-ghost !py-1.5">
            <RotateCcw size={13} />
          </button>
          <button title="Export JSON" aria-label="Export JSON" onClick={exportLayout} className="qrx-btn-ghost !py-1.5">
            <Download size={13} />
          </button>
          <button title="Import JSON" aria-label="Import JSON" onClick={() => importer.current?.click()} className="qrx-btn-ghost !py-1.5">
            <Upload size={13} />
          </button>
          <input ref={importer} type="file" accept="application/json" className="hidden" data-testid="hud-import" onChange={(e) => void importLayout(e)} />
          <button onClick={() => void saveNow()} disabled={saving || !activeProfile} className="qrx-btn-primary !py-1.5 text-xs">
            <Save size={13} /> {saving ? "Saving..." : "Save HUD"}
          </button>
        </div>
      </ScreenHeader>

      <div className="grid grid-cols-[minmax(0,1fr)_300px] gap-4">
        <div className="flex flex-col gap-2">
          <div
            ref={viewport}
            data-testid="hud-viewport"
            onPointerMove={moveDrag}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
            className="qrx-bg-home relative aspect-video w-full touch-none overflow-hidden rounded-xl border border-white/10 select-none"
          >
            {grid && (
              <>
                <div
                  className="pointer-events-none absolute inset-0"
                  style={{
                    backgroundImage:
                      "repeating-linear-gradient(90deg, rgb(255 255 255 / 0.05) 0 1px, transparent 1px 32px), repeating-linear-gradient(0deg, rgb(255 255 255 / 0.05) 0 1px, transparent 1px 32px)",
                  }}
                />
                <div className="pointer-events-none absolute inset-y-0 left-1/2 w-px bg-white/10" />
                <div className="pointer-events-none absolute inset-x-0 top-1/2 h-px bg-white/10" />
              </>
            )}
            {modules
              .filter((m) => m.enabled && hasSample(m.id))
              .map((m) => {
                const lifted = m.id === selected?.id || m.id === dragging?.id;
                return (
                  <div
                    key={m.id}
                    data-module={m.id}
                    onPointerDown={(e) => startDrag(e, m)}
                    className={`absolute cursor-move rounded-md px-1.5 py-1 text-[11px] whitespace-nowrap ${lifted ? "z-10 outline outline-2 outline-violet-400" : ""}`}
                    style={{
                      left: `${m.x}%`,
                      top: `${m.y}%`,
                      transform: `scale(${m.scale})`,
                      transformOrigin: "top left",
                      opacity: m.opacity,
                      color: m.color,
                      background: m.bgColor === "transparent" ? undefined : "rgba(11, 17, 32, 0.84)",
                      willChange: m.id === dragging?.id ? "left, top, transform" : undefined,
                    }}
                  >
                    <HudSample id={m.id} />
                  </div>
                );
              })}
            {dragged && Math.abs(dragged.x - SNAP_CENTRE) <= GUIDE_REACH && (
              <div data-testid="guide-v" className="pointer-events-none absolute inset-y-0 left-1/2 w-px bg-violet-400" />
            )}
            {dragged && Math.abs(dragged.y - SNAP_CENTRE) <= GUIDE_REACH && (
              <div data-testid="guide-h" className="pointer-events-none absolute inset-x-0 top-1/2 h-px bg-violet-400" />
            )}
            {dragged && (
              <div data-testid="drag-readout" className="absolute bottom-2 left-1/2 -translate-x-1/2 rounded bg-black/70 px-2 py-0.5 text-[11px] text-white">
                {`${dragged.label} · X ${dragged.x.toFixed(1)}% · Y ${dragged.y.toFixed(1)}%`}
              </div>
            )}
          </div>
          <div className="flex justify-between text-[11px] text-[#64748B]">
            <span>Tip: Drag widgets or use Arrow Keys (Shift+Arrow for fast nudge).</span>
            <span>In-game: Right Shift</span>
          </div>
        </div>

        <div className="flex min-w-0 flex-col gap-3">
          {selected && <Inspector m={selected} update={updateModule} />}
          <div className="qrx-card flex min-h-0 flex-col gap-2 p-3">
            <div className="grid grid-cols-2 gap-1">
              {(["hud", "visual"] as const).map((c) => (
                <button
                  key={c}
                  aria-pressed={tab === c}
                  onClick={() => setTab(c)}
                  className={`rounded-md py-1 text-[11px] font-semibold ${tab === c ? "bg-violet-500/25 text-white" : "bg-white/5 text-[#94A3B8]"}`}
                >
                  {c === "hud" ? `HUD Modules (${counts.hud})` : `PvP Visuals (${counts.visual})`}
                </button>
              ))}
            </div>
            <ul className="flex max-h-72 flex-col gap-0.5 overflow-y-auto">
              {modules
                .filter((m) => m.category === tab)
                .map((m) => (
                  <li
                    key={m.id}
                    data-row={m.id}
                    onClick={() => setSelectedId(m.id)}
                    className={`flex cursor-pointer items-center justify-between rounded-md px-2 py-1 text-xs ${m.id === selected?.id ? "bg-violet-500/15 text-white" : "text-[#CBD5E1] hover:bg-white/5"}`}
                  >
                    <span className="truncate">{m.label}</span>
                    <input
                      type="checkbox"
                      aria-label={`Enable ${m.label}`}
                      checked={m.enabled}
                      onClick={(e) => e.stopPropagation()}
                      onChange={(e) => updateModule(m.id, { enabled: e.target.checked })}
                    />
                  </li>
                ))}
            </ul>
          </div>
        </div>
      </div>
    </div>
  );
}

function Inspector({ m, update }: { m: HudModule; update: (id: string, fields: Partial<HudModule>) => void }) {
  const base = HUD_MODULES.find((b) => b.id === m.id);
  const transparent = m.bgColor === "transparent";
  return (
    <div className="qrx-card flex flex-col gap-3 p-3" data-testid="hud-inspector">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="truncate text-sm font-bold text-white">{m.label}</h2>
          <p className="text-[10px] tracking-wide text-[#94A3B8] uppercase">{`${m.category} · X ${m.x}% · Y ${m.y}%`}</p>
        </div>
        <input type="checkbox" aria-label="Enabled" checked={m.enabled} onChange={(e) => update(m.id, { enabled: e.target.checked })} className="h-4 w-4" />
      </div>
      <label className="flex flex-col gap-1 text-xs text-[#CBD5E1]">
        <span className="flex justify-between">
          Scale <span>{`${Number(m.scale).toFixed(2)}x`}</span>
        </span>
        <input type="range" aria-label="Scale" min={0.6} max={1.6} step={0.05} value={m.scale} onChange={(e) => update(m.id, { scale: Number(e.target.value) })} />
      </label>
      <label className="flex flex-col gap-1 text-xs text-[#CBD5E1]">
        <span className="flex justify-between">
          Opacity <span>{`${Math.round(Number(m.opacity) * 100)}%`}</span>
        </span>
        <input type="range" aria-label="Opacity" min={0.25} max={1} step={0.05} value={m.opacity} onChange={(e) => update(m.id, { opacity: Number(e.target.value) })} />
      </label>
      <div className="flex items-center gap-1.5">
        {HUD_COLOR_SWATCHES.map((c) => {
          const on = String(m.color).toLowerCase() === c.toLowerCase();
          return (
            <button
              key={c}
              aria-label={c}
              aria-pressed={on}
              onClick={() => update(m.id, { color: c })}
              className={`h-5 w-5 rounded-full border-2 ${on ? "border-white" : "border-transparent"}`}
              style={{ background: c }}
            />
          );
        })}
        <input type="color" title="Custom color" value={/^#[0-9a-f]{6}$/i.test(String(m.color)) ? String(m.color) : "#ffffff"} onChange={(e) => update(m.id, { color: e.target.value })} className="h-6 w-8 bg-transparent" />
      </div>
      <div className="flex gap-2">
        <button
          title="Reset this module to defaults"
          onClick={() => base && update(m.id, { x: base.x, y: base.y, scale: base.scale, opacity: base.opacity, color: base.color, bgColor: base.bgColor })}
          className="qrx-btn-ghost !py-1 text-xs"
        >
          <RotateCcw size={12} /> Reset
        </button>
        <button onClick={() => update(m.id, { bgColor: transparent ? "#0B1020" : "transparent" })} className="qrx-btn-ghost !py-1 text-xs">
          {transparent ? "No Box" : "Dark Box"}
        </button>
      </div>
    </div>
  );
}
