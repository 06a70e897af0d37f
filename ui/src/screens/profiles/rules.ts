// The Profiles screen's rules, apart from React so that tables can test them.
import type { ProfileRecord } from "../../ipc/records";

export const DEFAULT_CEILING_MB = 8192;
export const RAM_STEP_MB = 256;
export const RAM_FLOOR_MB = 1024;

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

// The slider's top: the machine's memory in whole 256 MiB steps once known,
// else 8 GiB (also for a machine reporting less than 2 GiB).
export function memoryCeiling(totalMemMb: number | null | undefined): number {
  if (typeof totalMemMb !== "number" || !(totalMemMb >= 2048)) return DEFAULT_CEILING_MB;
  return Math.floor(totalMemMb / RAM_STEP_MB) * RAM_STEP_MB;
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

// A field that reads as 0 or as no number keeps the default size.
export function resolutionValue(text: string, fallback: number): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

export function versionShown(mcVersion: string): "26.3" | "1.21.11" {
  return mcVersion === "26.3" ? "26.3" : "1.21.11";
}

export function isZipName(name: string): boolean {
  return name.toLowerCase().endsWith(".zip");
}

export const BUSY_STATES = ["preparing", "downloading", "launching"];

// The status banner: null when hidden.
export function statusBanner(state: string, message: string, progress: number) {
  if (BUSY_STATES.includes(state)) return { message, progress, bar: Math.max(4, progress), alert: false };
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
