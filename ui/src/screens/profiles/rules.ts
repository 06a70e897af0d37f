// The Profiles screen's rules, apart from React so that tables can test them.
import type { ProfileRecord } from "../../ipc/records";
import { isStarting } from "../../shared/launchStates";

const G1_FLAGS =
  "-XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=60 -XX:+UnlockExperimentalVMOptions -XX:+DisableExplicitGC -XX:+PerfDisableSharedMem -XX:+UseStringDeduplication -XX:InitiatingHeapOccupancyPercent=30 -Djava.net.preferIPv4Stack=true";

export const JVM_FLAG_PRESETS = [
  {
    key: "universal",
    label: "All Devices (Auto)",
    summary: "Relaxed 60ms pause G1GC with string deduplication and no periodic GC wakeups. Safe on Java 8, 17, and 21.",
    flags: G1_FLAGS,
  },
  {
    key: "lowEnd",
    label: "Low-End Laptop",
    summary: "Low-overhead G1GC for 4 to 8 GB PCs and integrated GPUs, with no periodic uncommit to wake the JVM mid-game.",
    flags: G1_FLAGS,
  },
  {
    key: "highRam",
    label: "High-RAM Desktop",
    summary: "Generational ZGC ultra-low latency collector for Java 21 desktops with 16 GB+ system memory.",
    flags:
      "-XX:+UseZGC -XX:+ZGenerational -XX:+UnlockExperimentalVMOptions -XX:+DisableExplicitGC -XX:+PerfDisableSharedMem -XX:+UseStringDeduplication -Djava.net.preferIPv4Stack=true",
  },
] as const;

export function presetChosen(jvmArgs: string, flags: string): boolean {
  return jvmArgs.trim() === flags;
}

export function filterProfiles(profiles: readonly ProfileRecord[], search: string): ProfileRecord[] {
  if (search === "") return [...profiles];
  const lower = search.toLowerCase();
  return profiles.filter(
    (p) => p.name.toLowerCase().includes(lower) || p.mcVersion.includes(search) || p.modLoader.includes(lower),
  );
}

export function ramShare(ramMb: number, ceiling: number): number {
  return Math.round((ramMb / ceiling) * 100);
}

export function ramLine(ramMb: number, ceiling: number): { warn: boolean; text: string } {
  const share = ramShare(ramMb, ceiling);
  if (share > 75)
    return { warn: true, text: `High allocation (${share}% of system RAM). 2.0 to 4.0 GB keeps the system smooth.` };
  return { warn: false, text: "Starts at 256 MB and returns unused RAM back to the system automatically." };
}

export const gb = (mb: number) => (mb / 1024).toFixed(1);

// The game window's size fields: the default a field left reading as 0 or as no
// number takes (it may be empty while the player types), and the sizes a save
// accepts.
export const WINDOW_SIZES = [
  ["resolutionWidth", "width", 1280, 320],
  ["resolutionHeight", "height", 720, 240],
] as const;
export const WINDOW_SIZE_MAX = 16384;

// What a size field holds: 0 while it reads as no number.
export function resolutionValue(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? n : 0;
}

// The record a save sends: a size field left reading as 0 takes its default.
export function withDefaultSizes(p: ProfileRecord): ProfileRecord {
  const out = { ...p };
  for (const [key, , size] of WINDOW_SIZES) if (out[key] === 0) out[key] = size;
  return out;
}

// Why the window size cannot be saved, or null.
export function sizeRefusal(p: ProfileRecord): string | null {
  for (const [key, name, , min] of WINDOW_SIZES)
    if (!(p[key] >= min && p[key] <= WINDOW_SIZE_MAX)) return `The window ${name} must be from ${min} to ${WINDOW_SIZE_MAX} pixels.`;
  return null;
}

export function versionShown(mcVersion: string): "26.3" | "1.21.11" {
  return mcVersion === "26.3" ? "26.3" : "1.21.11";
}

export function isZipName(name: string): boolean {
  return name.toLowerCase().endsWith(".zip");
}

// The status banner: null when hidden.
export function statusBanner(state: string, message: string, progress: number) {
  if (isStarting(state)) return { message, progress, bar: Math.max(4, progress), alert: false };
  if (state === "crashed") return { message, progress: null, bar: null, alert: true };
  return null;
}

// The mod loaders a profile can have, with their names.
export const LOADERS: [string, string][] = [
  ["fabric", "Fabric"],
  ["vanilla", "Vanilla"],
  ["forge", "Forge"],
  ["neoforge", "NeoForge"],
];
