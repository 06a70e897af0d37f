// The skin preview's choices and their storage: which skin image to load, the
// capes drawn by the page, the poses, and the player's own skin name or upload.
import { readStored, readStoredJson, STORAGE_KEYS, writeStored } from "../../shared/storage";

// Public player-skin image services that serve "/skin/" + a player name.
export const SKIN_SERVICE = "https://mc-heads.net";
export const SKIN_FALLBACK_SERVICE = "https://minotar.net";

export interface CapeDef {
  id: string;
  label: string;
  // top, bottom, trim, emblem; absent for "none".
  colours: readonly [string, string, string, string] | null;
}

export const CAPES: readonly CapeDef[] = [
  { id: "nebula_cape", label: "Nebula", colours: ["#2E1065", "#0F172A", "#A78BFA", "#38BDF8"] },
  { id: "cyber_cape", label: "Cyber", colours: ["#082F49", "#070B16", "#38BDF8", "#C084FC"] },
  { id: "emerald_cape", label: "Emerald", colours: ["#064E3B", "#070B16", "#34D399", "#F8FAFC"] },
  { id: "obsidian_cape", label: "Obsidian", colours: ["#151C2E", "#070B16", "#8B5CF6", "#A78BFA"] },
  { id: "none", label: "Off", colours: null },
];

export const POSES = [
  { id: "walk", label: "Walk" },
  { id: "wave", label: "Wave" },
  { id: "idle", label: "Idle" },
] as const;

export const DEFAULT_CAPE = "nebula_cape";
export const DEFAULT_POSE = "walk";

export function nextInCycle<T extends { id: string }>(list: readonly T[], id: string): T {
  const i = list.findIndex((x) => x.id === id);
  return list[(i + 1) % list.length]!;
}

export function capeLabel(id: string): string {
  return CAPES.find((c) => c.id === id)?.label ?? "Off";
}

export function poseLabel(id: string): string {
  return POSES.find((p) => p.id === id)?.label ?? "Walk";
}

export function storedCape(): string {
  const v = readStored(STORAGE_KEYS.previewCape);
  return v !== null && CAPES.some((c) => c.id === v) ? v : DEFAULT_CAPE;
}

export function storedPose(): string {
  const v = readStored(STORAGE_KEYS.previewPose);
  return v !== null && POSES.some((p) => p.id === v) ? v : DEFAULT_POSE;
}

// A JSON object keyed by the lower-cased username; anything else is empty.
export function readSkinMap(key: string): Record<string, string> {
  const value = readStoredJson<unknown>(key, {});
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(value)) if (typeof v === "string") out[k] = v;
  return out;
}

export function customSkinOf(username: string): string | null {
  return readSkinMap(STORAGE_KEYS.customSkins)[username.toLowerCase()] ?? null;
}

export function skinNameOf(username: string): string {
  return readSkinMap(STORAGE_KEYS.customSkinNames)[username.toLowerCase()] ?? "";
}

// Not guarded: a full storage throws, leaving the previous map and the preview as they were.
function storeSkinMap(key: string, map: Record<string, string>): void {
  window.localStorage.setItem(key, JSON.stringify(map));
}

// What the name editor keeps: letters, digits and underscores, at most 16.
export function sanitizeSkinName(typed: string): string {
  return typed.trim().replace(/[^A-Za-z0-9_]/g, "").slice(0, 16);
}

// Stores the skin name (an empty one removes it) and drops the player's
// uploaded skin, which would hide it.
export function storeSkinName(username: string, name: string): void {
  const user = username.toLowerCase();
  const names = readSkinMap(STORAGE_KEYS.customSkinNames);
  if (name === "") delete names[user];
  else names[user] = name;
  storeSkinMap(STORAGE_KEYS.customSkinNames, names);
  const skins = readSkinMap(STORAGE_KEYS.customSkins);
  if (user in skins) {
    delete skins[user];
    storeSkinMap(STORAGE_KEYS.customSkins, skins);
  }
}

export function storeCustomSkin(username: string, dataUrl: string): void {
  const skins = readSkinMap(STORAGE_KEYS.customSkins);
  skins[username.toLowerCase()] = dataUrl;
  storeSkinMap(STORAGE_KEYS.customSkins, skins);
}

export function storeCape(id: string): void {
  writeStored(STORAGE_KEYS.previewCape, id);
}

export function storePose(id: string): void {
  writeStored(STORAGE_KEYS.previewPose, id);
}

// The skin images to try, in order: the player's upload alone, else the
// service by name, the fallback service, and the service's default player.
export function skinSources(customSkin: string | null, skinName: string, username: string): string[] {
  if (customSkin !== null) return [customSkin];
  const name = (skinName !== "" ? skinName : username !== "" ? username : "Steve").trim();
  const path = `/skin/${encodeURIComponent(name)}`;
  return [SKIN_SERVICE + path, SKIN_FALLBACK_SERVICE + path, `${SKIN_SERVICE}/skin/Steve`];
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// An upload counts only when its bytes start with the PNG signature, whatever
// the file's name or declared type say.
export function isPng(bytes: Uint8Array): boolean {
  return bytes.length >= PNG_SIGNATURE.length && PNG_SIGNATURE.every((b, i) => bytes[i] === b);
}

export function pngDataUrl(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:image/png;base64,${btoa(binary)}`;
}

const EMBLEM: readonly (readonly [number, number])[] = [
  [2, 4], [7, 4], [2, 5], [7, 5], [3, 6], [6, 6], [3, 7], [6, 7], [4, 8], [5, 8], [4, 9], [5, 9], [4, 10], [5, 10],
];

// The cape as a 64 x 32 PNG data URL; nothing for "none" or without a drawing surface.
export function capeTexture(id: string): string | undefined {
  const colours = CAPES.find((c) => c.id === id)?.colours;
  if (!colours) return undefined;
  const [top, bottom, trim, emblem] = colours;
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 32;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext("2d");
  } catch {
    ctx = null;
  }
  if (!ctx) return undefined;
  ctx.fillStyle = bottom;
  ctx.fillRect(0, 0, 64, 32);
  const panel = (px: number, py: number) => {
    const gradient = ctx.createLinearGradient(0, py, 0, py + 16);
    gradient.addColorStop(0, top);
    gradient.addColorStop(1, bottom);
    ctx.fillStyle = gradient;
    ctx.fillRect(px, py, 10, 16);
    ctx.fillStyle = trim;
    ctx.fillRect(px, py, 10, 1);
    ctx.fillRect(px, py + 15, 10, 1);
    ctx.fillRect(px, py, 1, 16);
    ctx.fillRect(px + 9, py, 1, 16);
  };
  panel(1, 1);
  panel(12, 1);
  ctx.fillStyle = emblem;
  for (const [dx, dy] of EMBLEM) ctx.fillRect(1 + dx, 1 + dy, 1, 1);
  ctx.fillStyle = "#F8FAFC";
  ctx.fillRect(1 + 4, 1 + 11, 2, 1);
  return canvas.toDataURL("image/png");
}
