// The in-game HUD layout: the module catalogue, the presets, and the rules
// that read a stored or imported layout and move modules on the viewport.

export type HudCategory = "hud" | "visual";

export interface HudModule {
  id: string;
  label: string;
  category: HudCategory;
  enabled: boolean;
  x: number;
  y: number;
  scale: number;
  opacity: number;
  color: string;
  bgColor: string;
  settings?: Record<string, unknown>;
  [other: string]: unknown;
}

export interface HudLayout {
  preset: string;
  modules: HudModule[];
  [other: string]: unknown;
}

function mod(
  id: string,
  label: string,
  category: HudCategory,
  x: number,
  y: number,
  scale: number,
  opacity: number,
  color: string,
  bgColor: string,
  extra: { settings?: Record<string, unknown> } = {},
): HudModule {
  return { id, label, category, enabled: false, x, y, scale, opacity, color, bgColor, ...extra };
}

export const HUD_MODULES: readonly HudModule[] = [
  mod("fps", "FPS Counter", "hud", 2, 3, 1, 0.85, "#A855F7", "#0B1020"),
  mod("cps", "CPS Counter", "hud", 2, 10, 1, 0.85, "#34D399", "#0B1020"),
  mod("server", "Server & Ping", "hud", 2, 17, 0.95, 0.85, "#A855F7", "#0B1020"),
  mod("health-indicator", "Health Indicator", "hud", 38, 74, 1, 0.85, "#34D399", "#0B1020"),
  mod("keystrokes", "Keystrokes", "hud", 84, 3, 1, 0.82, "#8B5CF6", "#0B1020"),
  mod("coords", "Coordinates", "hud", 2, 24, 0.95, 0.82, "#38BDF8", "#0B1020"),
  mod("nether-coords", "Nether Coords", "hud", 2, 30, 0.95, 0.82, "#FB7185", "#0B1020"),
  mod("compass", "Compass", "hud", 40, 2, 0.95, 0.85, "#38BDF8", "#0B1020"),
  mod("armor", "Armor & Durability", "hud", 84, 74, 1, 0.85, "#34D399", "#0B1020"),
  mod("inventory", "Inventory Viewer", "hud", 50, 62, 0.9, 0.85, "#A855F7", "#0B1020"),
  mod("reach", "Reach Display", "hud", 38, 86, 0.95, 0.85, "#FBBF24", "#0B1020"),
  mod("combo", "Combo Counter", "hud", 56, 86, 0.95, 0.85, "#FB7185", "#0B1020"),
  mod("attack-cooldown", "Crit Charge", "hud", 44, 54, 0.95, 0.85, "#34D399", "#0B1020"),
  mod("totems", "Totem Counter", "hud", 84, 56, 0.95, 0.85, "#FBBF24", "#0B1020"),
  mod("crystals", "Crystal PvP HUD", "hud", 84, 20, 0.95, 0.85, "#A855F7", "#0B1020"),
  mod("arrows", "Arrow Counter", "hud", 84, 44, 0.95, 0.85, "#F8FAFC", "#0B1020"),
  mod("pearls", "Pearl & Gap HUD", "hud", 84, 32, 0.95, 0.85, "#A855F7", "#0B1020"),
  mod("potions", "Potion Status", "hud", 2, 52, 0.95, 0.82, "#A855F7", "#0B1020"),
  mod("stopwatch", "Stopwatch", "hud", 2, 36, 0.95, 0.82, "#38BDF8", "#0B1020"),
  mod("session-stats", "Session Stats", "hud", 2, 44, 0.9, 0.82, "#34D399", "#0B1020"),
  mod("speed", "Speedometer", "hud", 2, 60, 0.95, 0.82, "#38BDF8", "#0B1020"),
  mod("biome", "Biome Display", "hud", 2, 68, 0.95, 0.82, "#38BDF8", "#0B1020"),
  mod("ram", "Memory Usage", "hud", 2, 76, 0.95, 0.82, "#34D399", "#0B1020"),
  mod("clock", "Real-Time Clock", "hud", 84, 92, 0.95, 0.82, "#A855F7", "#0B1020"),
  mod("crosshair", "Custom Crosshair", "hud", 50, 50, 1, 1, "#FFFFFF", "transparent", { settings: { style: "cross", gap: 3, size: 6, thickness: 2 } }),
  mod("toggle-sprint", "Toggle Sprint", "visual", 2, 92, 0.9, 0.85, "#22C55E", "#0B1020"),
  mod("toggle-sneak", "Toggle Sneak", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("fullbright", "Fullbright (Max Gamma)", "visual", 0, 0, 1, 1, "#FBBF24", "transparent"),
  mod("low-fire", "Low Fire Overlay", "visual", 0, 0, 1, 1, "#FB7185", "transparent"),
  mod("low-shield", "Low Shield", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("no-hurt-cam", "No Hurt Cam", "visual", 0, 0, 1, 1, "#34D399", "transparent"),
  mod("no-pumpkin", "No Pumpkin Blur", "visual", 0, 0, 1, 1, "#FBBF24", "transparent"),
  mod("clean-overlays", "Clean Overlays (No Vignette)", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("zoom", "Opti-Zoom (C Key)", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("freelook", "Freelook 360", "visual", 0, 0, 1, 1, "#A855F7", "transparent"),
  mod("reduce-particles", "Low Ambient Particles (FPS)", "visual", 0, 0, 1, 1, "#34D399", "transparent"),
  mod("no-block-particles", "No Block Break Dust (FPS)", "visual", 0, 0, 1, 1, "#A855F7", "transparent"),
  mod("no-fog", "No Fog (Clear + FPS)", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("no-weather", "Clear Weather (No Rain FPS)", "visual", 0, 0, 1, 1, "#FBBF24", "transparent"),
  mod("no-clouds", "No Clouds (FPS Boost)", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("no-view-bob", "No View Bobbing", "visual", 0, 0, 1, 1, "#38BDF8", "transparent"),
  mod("auto-memory-trim", "Auto RAM Cleaner", "visual", 0, 0, 1, 1, "#34D399", "transparent"),
];

export const HUD_COLOR_SWATCHES = ["#F8FAFC", "#A855F7", "#34D399", "#38BDF8", "#FBBF24", "#FB7185"] as const;

export type HudPresetName = "minimal" | "competitive" | "clean";
export const HUD_PRESET_NAMES: readonly HudPresetName[] = ["minimal", "competitive", "clean"];

const MINIMAL_ON = new Set(["fps", "server", "coords", "crosshair", "toggle-sprint", "fullbright", "zoom"]);
const COMPETITIVE_OFF = new Set(["stopwatch", "session-stats"]);
const CLEAN_ON = new Set(["fps", "cps", "server", "armor", "potions", "crosshair", "toggle-sprint", "fullbright", "zoom"]);

function cloneModule(m: HudModule): HudModule {
  return m.settings ? { ...m, settings: { ...m.settings } } : { ...m };
}

function presetLayout(preset: HudPresetName, change: (m: HudModule) => Partial<HudModule>): HudLayout {
  return { preset, modules: HUD_MODULES.map((m) => ({ ...cloneModule(m), ...change(m) })) };
}

// Each call gives a fresh copy: a layout on screen never shares a record with the table.
export const HUD_PRESETS: Readonly<Record<HudPresetName, () => HudLayout>> = {
  minimal: () => presetLayout("minimal", (m) => ({ enabled: MINIMAL_ON.has(m.id) })),
  competitive: () => presetLayout("competitive", (m) => ({ enabled: !COMPETITIVE_OFF.has(m.id) })),
  clean: () => presetLayout("clean", (m) => ({ enabled: CLEAN_ON.has(m.id), opacity: 0.65 })),
};

const CATALOGUE = new Map(HUD_MODULES.map((m) => [m.id, m]));

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

// Brings a stored or imported layout to the 42 catalogue modules in catalogue
// order. The old id "ping" is read as "server"; the first module of an id
// wins; unknown ids go; every other field, of the layout and of a module, stays.
export function normalizeHudLayout(layout: unknown): HudLayout {
  const source = isRecord(layout) ? layout : {};
  const stored = Array.isArray(source["modules"]) ? (source["modules"] as unknown[]) : [];
  const kept = new Map<string, Record<string, unknown>>();
  for (const entry of stored) {
    if (!isRecord(entry)) continue;
    const id = entry["id"] === "ping" ? "server" : entry["id"];
    if (typeof id !== "string" || !CATALOGUE.has(id) || kept.has(id)) continue;
    kept.set(id, { ...entry, id });
  }
  const modules = HUD_MODULES.map((base) => {
    const k = kept.get(base.id);
    if (!k) return { ...cloneModule(base), enabled: false };
    const label = typeof k["label"] === "string" && k["label"] !== "" ? k["label"] : base.label;
    const category = k["category"] === "hud" || k["category"] === "visual" ? k["category"] : base.category;
    return { ...cloneModule(base), ...k, id: base.id, label, category } as HudModule;
  });
  return { ...source, modules } as HudLayout;
}

export const POSITION_MIN = 0.5;
export const POSITION_MAX = 92;
export const SNAP_CENTRE = 46;
const SNAP_PULL = 1.2;

// A dragged coordinate in percent: held on the viewport, pulled to the centre
// line within reach of it, else on a half-percent grid (a quarter without Snap).
export function snapPosition(raw: number, snap: boolean): number {
  const v = Math.min(POSITION_MAX, Math.max(POSITION_MIN, raw));
  if (!snap) return Math.round(v * 4) / 4;
  if (Math.abs(v - SNAP_CENTRE) <= SNAP_PULL + 1e-9) return SNAP_CENTRE;
  return Math.round(v * 2) / 2;
}

export const NUDGE_KEYS: Readonly<Record<string, ["x" | "y", number]>> = {
  ArrowLeft: ["x", -1],
  ArrowRight: ["x", 1],
  ArrowUp: ["y", -1],
  ArrowDown: ["y", 1],
};

// The field an arrow key moves and its new value, or null for other keys.
export function nudge(key: string, shift: boolean, m: Pick<HudModule, "x" | "y">): { field: "x" | "y"; value: number } | null {
  const step = NUDGE_KEYS[key];
  if (!step) return null;
  const [field, dir] = step;
  const value = Math.min(POSITION_MAX, Math.max(0, Number(m[field]) + dir * (shift ? 4 : 1)));
  return { field, value };
}

export function hudExportName(profileName: string | null | undefined): string {
  const name = profileName == null ? "layout" : profileName.toLowerCase().replace(/\s+/g, "-");
  return `quarrix-hud-${name}.json`;
}

export const INVALID_LAYOUT_TEXT = "Invalid HUD layout file.";

// Reads an imported file's text; throws the page's sentence for a file that is no layout.
export function parseHudImport(text: string): HudLayout {
  const parsed: unknown = JSON.parse(text);
  if (!isRecord(parsed) || !Array.isArray(parsed["modules"])) throw new Error(INVALID_LAYOUT_TEXT);
  return normalizeHudLayout(parsed);
}
