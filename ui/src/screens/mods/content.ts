// The Mods screen's tables and rules, apart from React so that tables can test
// them: categories, the installed match, the schematic-mod test, upload name
// checks, the reload rules and the outcome texts.
import type { InstallResult, InstalledContentFile, PreflightIssue } from "../../ipc/records";

export type Tab = "mod" | "modpack" | "resourcepack" | "shader" | "schematic";
export type View = "installed" | "browse";

export const TABS: readonly { id: Tab; label: string }[] = [
  { id: "mod", label: "Mods" },
  { id: "modpack", label: "Modpacks" },
  { id: "resourcepack", label: "Texture Packs" },
  { id: "shader", label: "Shaders" },
  { id: "schematic", label: "Schematics" },
];

export const PAGE_SIZE = 20;

export const CATEGORIES = ["All", "Performance", "PvP", "Utility", "Visual", "Other"] as const;
export type Category = (typeof CATEGORIES)[number];

export const FEATURED_MODPACKS: readonly { slug: string; title: string }[] = [
  { slug: "fabulously-optimized", title: "Fabulously Optimized" },
  { slug: "simply-optimized", title: "Simply Optimized" },
  { slug: "adrenaline", title: "Adrenaline" },
  { slug: "additive", title: "Additive" },
];

export const KNOWN_MODS: readonly [key: string, category: Category][] = [
  ["quarrix-client-mod", "PvP"],
  ["modmenu", "Utility"],
  ["fabric-api", "Utility"],
  ["cloth-config", "Utility"],
  ["sodium-fabric", "Performance"],
  ["sodium-extra", "Performance"],
  ["reeses-sodium-options", "Visual"],
  ["lithium", "Performance"],
  ["ferritecore", "Performance"],
  ["immediatelyfast", "Performance"],
  ["entityculling", "Performance"],
  ["moreculling", "Performance"],
  ["badoptimizations", "Performance"],
  ["dynamic-fps", "Performance"],
];

const CATEGORY_WORDS: readonly [Category, readonly string[]][] = [
  ["Performance", ["sodium", "lithium", "ferrite", "cull", "fast", "fps", "optim", "krypton", "starlight", "noisium", "c2me"]],
  ["PvP", ["pvp", "quarrix", "armor", "toggle", "sprint", "keystroke", "cps", "zoom", "freelook", "tiptap"]],
  ["Visual", ["iris", "shader", "cape", "cosmetic", "sound", "anim", "visual", "fog", "fullbright", "reese"]],
  ["Utility", ["modmenu", "fabric-api", "cloth", "config", "jei", "rei", "emi", "voice", "map", "litematica", "appleskin"]],
];

export function contentCategory(fileName: string): Category {
  const name = fileName.toLowerCase();
  const known = KNOWN_MODS.find(([key]) => name.includes(key));
  if (known) return known[1];
  return CATEGORY_WORDS.find(([, words]) => words.some((w) => name.includes(w)))?.[0] ?? "Other";
}

const SCHEMATIC_WORDS = [
  "litematica", "forgematica", "syncmatica", "worldedit", "fawe", "axiom",
  "schematica", "schematic", "structurize", "create", "effortless",
];

// A disabled file (".jar.disabled") does not count: the game does not load it.
export function detectSchematicMod(mods: readonly InstalledContentFile[]): boolean {
  return mods.some((f) => {
    const name = f.fileName.toLowerCase();
    return name.endsWith(".jar") && SCHEMATIC_WORDS.some((w) => name.includes(w));
  });
}

// ---- installed match ----

const normal = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, "");

const SUFFIXES = ["shaders", "fabric", "forge", "neoforge", "quilt", "api", "mod"];
const TRAILING = new Set(["fabric", "forge", "neoforge", "quilt", "minecraft", "mc", "universal", "all", "release"]);

function variants(key: string): string[] {
  const out = [key];
  let rest = key;
  for (let round = 0; round < 3; round++) {
    const suffix = SUFFIXES.find((s) => rest.endsWith(s) && rest.length > s.length);
    if (suffix === undefined) break;
    rest = rest.slice(0, -suffix.length);
    if (rest.length >= 3) out.push(rest);
  }
  return out;
}

// The key of a file name or display name: loader, version and platform tails dropped.
export function fileKey(text: string): string | null {
  const base = text.replace(/\.disabled$/i, "").replace(/\.(jar|zip)$/i, "");
  const pieces = base.split(/[^\p{L}\p{N}]+/u).filter((p) => p !== "");
  if (pieces.length === 0) return null;
  while (pieces.length > 1) {
    const last = pieces[pieces.length - 1]!;
    if (!/\p{N}/u.test(last) && !TRAILING.has(last.toLowerCase())) break;
    pieces.pop();
  }
  const key = normal(pieces.join(""));
  return key === "" ? null : key;
}

export interface InstalledIndex {
  projectIds: Set<string>;
  keys: Set<string>;
}

// Computed once per installed list, then asked for every result row.
export function indexInstalled(files: readonly InstalledContentFile[]): InstalledIndex {
  const projectIds = new Set<string>();
  const keys = new Set<string>();
  for (const f of files) {
    const id = f.projectId ? normal(f.projectId) : "";
    if (id !== "") projectIds.add(id);
    for (const text of [f.fileName, f.name]) {
      const k = fileKey(text ?? "");
      if (k !== null) for (const v of variants(k)) keys.add(v);
    }
  }
  return { projectIds, keys };
}

export interface ProjectRef {
  id?: string | null;
  slug: string;
  title: string;
}

export function isProjectInstalled(project: ProjectRef, installed: InstalledIndex | readonly InstalledContentFile[]): boolean {
  const index = Array.isArray(installed) ? indexInstalled(installed as readonly InstalledContentFile[]) : (installed as InstalledIndex);
  const id = project.id ? normal(project.id) : "";
  if (id !== "" && index.projectIds.has(id)) return true;
  for (const text of [project.slug, project.title]) {
    const k = normal(text ?? "");
    if (k === "") continue;
    if (variants(k).some((v) => index.keys.has(v))) return true;
  }
  return false;
}

// ---- switching and reloading ----

export interface ReloadPlan {
  // The view to switch to; the switch itself brings the reload.
  switchTo: View | null;
  installed: "reload" | "empty" | "keep";
  firstPage: boolean;
}

export function reloadPlan(tab: Tab, view: View): ReloadPlan {
  if (tab === "schematic")
    return view !== "installed" ? { switchTo: "installed", installed: "keep", firstPage: false } : { switchTo: null, installed: "reload", firstPage: false };
  if (tab === "modpack")
    return view !== "browse" ? { switchTo: "browse", installed: "keep", firstPage: false } : { switchTo: null, installed: "empty", firstPage: true };
  return { switchTo: null, installed: "reload", firstPage: view === "browse" };
}

// ---- uploads ----

export const UPLOAD_LABEL: Record<string, string> = {
  mod: "Mod",
  resourcepack: "Texture Pack",
  shader: "Shader",
  schematic: "Schematic",
};

const SCHEMATIC_EXTENSIONS = [".litematic", ".schem", ".schematic", ".nbt", ".zip"];

// [title, detail] of the refusal, or null when the name is accepted.
export function uploadRefusal(kind: string, fileName: string): [string, string] | null {
  const name = fileName.toLowerCase();
  if (kind === "mod")
    return name.endsWith(".jar") || name.endsWith(".zip") ? null : ["Upload Mod Failed", "Only .jar and .zip files are supported for mods."];
  if (kind === "schematic")
    return SCHEMATIC_EXTENSIONS.some((e) => name.endsWith(e))
      ? null
      : ["Upload Schematic Failed", "Supported formats: .litematic, .schem, .schematic, .nbt, or .zip."];
  const label = UPLOAD_LABEL[kind] ?? kind;
  return name.endsWith(".zip") ? null : [`Upload ${label} Failed`, `Only .zip files are supported for ${label.toLowerCase()}s.`];
}

// ---- outcome texts ----

export type ToastSpec = ["success" | "error" | "info", string, string];

const s = (n: number) => (n === 1 ? "" : "s");

export function issuesTitle(n: number, prefix: string): string {
  return `${prefix} ${n} Issue${s(n)}`;
}

export function loudCheckToast(issues: readonly PreflightIssue[]): ToastSpec | null {
  if (issues.length === 0) return null;
  return ["error", `Auto Compatibility Check (${issues.length} Issue${s(issues.length)})`, issues.slice(0, 3).map((i) => i.title).join(" · ")];
}

// Unlike the Play dialog, a fix label alone or a file list alone is enough here.
export function autoFixIds(issues: readonly PreflightIssue[]): string[] {
  return issues.filter((i) => (i.fixLabel ?? "") !== "" || i.disableFiles.length > 0).map((i) => i.id);
}

export function installToast(title: string, r: InstallResult): ToastSpec {
  const n = r.installed.length;
  if (r.skipped.length > 0) {
    const skipped = r.skipped.join("; ");
    return n > 0
      ? ["error", `Installed ${title} With Warnings`, `Added ${n} file(s). Skipped: ${skipped}`]
      : ["error", `Install Skipped: ${title}`, `No files installed. Skipped: ${skipped}`];
  }
  return ["success", `Installed ${title}`, n > 0 ? `Added ${n} file(s).` : "Already installed."];
}

export function restoreToast(mcVersion: string, r: InstallResult): ToastSpec {
  const n = r.installed.length;
  if (r.skipped.length > 0) {
    const skipped = r.skipped.join("; ");
    return n > 0
      ? ["error", "Quarrix Mods Restored With Warnings", `Installed ${n} compatible mod(s) for MC ${mcVersion}. Skipped: ${skipped}`]
      : ["error", "Quarrix Mods Not Restored", `No compatible mods installed for MC ${mcVersion}. Skipped: ${skipped}`];
  }
  return [
    "success",
    "Quarrix Mods Restored",
    n > 0 ? `Installed ${n} compatible mod(s) for MC ${mcVersion}.` : "All compatible Quarrix and optimization mods are already installed.",
  ];
}

export function isHttpsUrl(url: string | null | undefined): url is string {
  if (!url) return false;
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}
