import type { ErrorReport } from "./errorReport";

export interface Classification {
  category: string;
  fix: string;
  mod?: string;
  missingClass?: string;
  exception?: string;
}

const ENTRYPOINT = /Could not execute entrypoint stage '[^']+'[\s\S]*?provided by '([^']*)'/i;
const NO_CLASS_DEF = /NoClassDefFoundError:\s*([A-Za-z0-9_/$ \t.]+)/i;
const CLASS_NOT_FOUND = /ClassNotFoundException:\s*([^\s:]+)/i;
const CRASH_MARKERS = [
  /description:/i,
  /mixin transformation [^\n]* failed/i,
  /bootstrapmethoderror/i,
  /failed to initialize glfw/i,
  /pixel format/i,
  /nosuchmethoderror/i,
];
const TIME_STAMP = /^\[\d{2}:\d{2}:\d{2}\]\s*/;
const EXCEPTION_WORD = /(exception|error)\b/i;
const TAIL_LINES = 40;
// The launcher's own notes on the Java it chose name a Java release whatever went
// wrong: they are no evidence of a mismatch.
const RUNTIME_NOTE = /^\[[\d:]{8}\] (Startup Optimization:|Selected|Installed|\[Quarrix\] No) Java /;
export const REPORT_TAIL_LINES = 80;

function missingClass(full: string): string | undefined {
  const m = NO_CLASS_DEF.exec(full) ?? CLASS_NOT_FOUND.exec(full);
  if (!m) return undefined;
  // A class name at the end of a sentence carries its full stop; cut it with any blanks.
  const c = (m[1] ?? "").trim().replace(/[.\s]+$/, "");
  return c === "" ? undefined : c;
}

// The exception a crash report names: the first line after "Description:" that names an
// exception or error, else the line right after it.
function capturedException(full: string): string {
  const lines = full
    .split("\n")
    .map((l) => l.replace(TIME_STAMP, "").trim())
    .filter((l) => l !== "");
  const d = lines.findIndex((l) => l.toLowerCase().startsWith("description:"));
  if (d < 0) return "";
  const window = lines.slice(d + 1, d + 8);
  return window.find((l) => EXCEPTION_WORD.test(l)) ?? window[0] ?? "";
}

export function classifyLaunchError(message: string, lines: string[]): Classification {
  const logs = lines.filter((l) => !RUNTIME_NOTE.test(l));
  const full = message + "\n" + logs.join("\n");
  const entry = ENTRYPOINT.exec(full);
  const e = entry ? (entry[1] ?? "").trim() : undefined;
  const c = missingClass(full);

  if (e !== undefined && c !== undefined) {
    if (c.replace(/\./g, "/").toLowerCase().startsWith("net/fabricmc/fabric/api/"))
      return {
        category: "Outdated Mod Detected",
        fix: `The mod '${e}' references '${c}', a Fabric API class that is not available in this Minecraft/Fabric API version. Update '${e}' to a build for this version, or remove '${e}' if no update exists. Fabric API itself is present, so installing it again will not fix this.`,
        mod: e,
        missingClass: c,
      };
    return {
      category: "Missing Fabric API Module",
      fix: `Install or update Fabric API for this Minecraft version from the Mods tab, then launch again. The mod '${e}' needs '${c}', which is supplied by Fabric API. Do not disable '${e}'.`,
      mod: e,
      missingClass: c,
    };
  }

  const tail = (message + "\n" + logs.slice(-TAIL_LINES).join("\n")).toLowerCase();
  const has = (...words: string[]) => words.some((w) => tail.includes(w));

  if (has("outofmemory", "could not reserve enough space"))
    return {
      category: "Out of Memory (RAM)",
      fix: "Open Profiles or Settings and adjust Maximum RAM Allocation (recommended 2.0 to 4.0 GB on 8 GB PCs).",
    };
  if (has("unsupportedclassversion", "class file version", "java 21"))
    return {
      category: "Java Version Mismatch",
      fix: "Quarrix auto-installs the Java release required by your Minecraft version on Play. You can also open Settings -> Advanced Java Options -> Install Java.",
    };
  if (has("modresolutionexception", "incompatible mod"))
    return {
      category: "Incompatible Mod Detected",
      fix: "Open the Mods tab and toggle off recently added mods, or verify that Fabric API matches your exact Minecraft version.",
    };
  if (e !== undefined)
    return {
      category: "Incompatible Mod Detected",
      fix: `Open the Mods tab and check '${e}'. Update it or toggle off recently added mods, and make sure Fabric API matches your exact Minecraft version.`,
      mod: e,
    };
  if (has("safety guard", "sha-1", "sha-256", "traversal"))
    return {
      category: "Safety Protection Triggered",
      fix: "Quarrix Safety Guard blocked an unsafe path, untrusted URL, or corrupted checksum. Retry the download.",
    };
  if (has("timed out", "dns", "connect", "network"))
    return {
      category: "Network Connection Error",
      fix: "Check your internet connection or firewall settings so Quarrix Client can reach Mojang and Modrinth servers.",
    };
  if (CRASH_MARKERS.some((r) => r.test(full))) {
    const x = capturedException(full);
    return {
      category: "Crash report",
      fix:
        x !== ""
          ? `Minecraft wrote a crash report. The captured exception is "${x}", shown at the top of the console tail below. Update or remove the mod named in its stack trace, then launch again.`
          : "Minecraft wrote a crash report. Read the captured exception at the top of the console tail below, then update or remove the mod named in its stack trace and launch again.",
      exception: x,
    };
  }
  return {
    category: "Launch / Runtime Error",
    fix: "Review the error details and console log tail below, or copy the report to troubleshoot the failing mod or setting.",
  };
}

export function reportTail(report: ErrorReport): string[] {
  return report.logs.slice(-REPORT_TAIL_LINES);
}

// The text the player copies to ask for help.
export function diagnosticsText(report: ErrorReport, k: Classification): string {
  const lines = [
    "Quarrix Client Error Diagnostics",
    `Context: ${report.context}`,
    `Category: ${k.category}`,
    `Message: ${report.message}`,
    `Suggested Fix: ${k.fix}`,
  ];
  if (k.mod) lines.push(`Mod: ${k.mod}`);
  if (k.missingClass) lines.push(`Missing Class: ${k.missingClass}`);
  if (k.exception) lines.push(`Exception: ${k.exception}`);
  lines.push("", "--- Recent Console Tail (Up to 80 Lines) ---", ...reportTail(report));
  return lines.join("\n");
}
