import { describe, expect, it } from "vitest";
import { classifyLaunchError, diagnosticsText } from "./classify";
import { crashReport, runLines } from "./errorReport";

const filler = (n: number) => Array.from({ length: n }, (_, i) => `[12:00:00] [Render thread/INFO]: tick ${i}`);
const entry = "Could not execute entrypoint stage 'main' due to errors, provided by 'coolmod'!";

describe("classifyLaunchError", () => {
  const cases: [string, string, string[], string, Partial<Record<string, string>>][] = [
    ["dotted Fabric API class", "Game crashed", [entry, "java.lang.NoClassDefFoundError: net.fabricmc.fabric.api.event.Event."], "Outdated Mod Detected", { mod: "coolmod", missingClass: "net.fabricmc.fabric.api.event.Event" }],
    ["slashed Fabric API class", "", ["Could not execute entrypoint stage 'client' due to errors,", "  provided by ' coolmod '", "Caused by: java.lang.NoClassDefFoundError: net/fabricmc/fabric/api/client/Foo"], "Outdated Mod Detected", { mod: "coolmod", missingClass: "net/fabricmc/fabric/api/client/Foo" }],
    ["class in another package", "", [entry, "java.lang.ClassNotFoundException: net.fabricmc.loader.Other: oops"], "Missing Fabric API Module", { mod: "coolmod", missingClass: "net.fabricmc.loader.Other" }],
    ["entry point alone", "", [entry], "Incompatible Mod Detected", { mod: "coolmod" }],
    ["out of memory in the tail", "exit 1", [...filler(5), "java.lang.OutOfMemoryError: Java heap space", ...filler(39)], "Out of Memory (RAM)", {}],
    ["heap not reserved", "Could not reserve enough space for 4194304KB object heap", [], "Out of Memory (RAM)", {}],
    ["class version", "", ["UnsupportedClassVersionError: class file version 65.0"], "Java Version Mismatch", {}],
    ["resolution", "", ["net.fabricmc.loader.impl.FormattedException: ModResolutionException"], "Incompatible Mod Detected", {}],
    ["safety guard", "Checksum mismatch (SHA-1) for client.jar", [], "Safety Protection Triggered", {}],
    ["network", "Request timed out", [], "Network Connection Error", {}],
    ["glfw", "", ["Failed to initialize GLFW"], "Crash report", { exception: "" }],
    ["plain text", "Something odd happened", ["hello"], "Launch / Runtime Error", {}],
  ];
  it.each(cases)("%s", (_n, message, logs, category, extra) => {
    const k = classifyLaunchError(message, logs);
    expect(k.category).toBe(category);
    for (const [key, v] of Object.entries(extra)) expect(k[key as keyof typeof k]).toBe(v);
  });

  // Every game of a Java 21 profile starts with this note; the automatic install notes
  // name the release too. None of them is a mismatch, a game's own words are.
  it("leaves the launcher's notes on the Java it chose out", () => {
    const notes = [
      "[12:00:00] Selected Java 17 is too old for Minecraft 1.21.11 (requires Java 21). Switching/installing Java 21 automatically...",
      "[12:00:00] [Quarrix] No Java 21 runtime found; downloading and installing it automatically...",
      "[12:00:04] Installed Java 21 automatically.",
      "[12:00:05] Startup Optimization: Java 21 | 8 CPU threads | 4096MB max (512MB init) | Tuned G1GC mode",
    ];
    expect(classifyLaunchError("Minecraft exited with code 1.", [...notes, ...filler(3)]).category).toBe("Launch / Runtime Error");
    expect(classifyLaunchError("Minecraft exited with code 1.", [...notes, "[12:00:06] Error: this mod needs Java 21 or newer"]).category).toBe(
      "Java Version Mismatch",
    );
  });

  it("looks at only the last 40 lines for out of memory", () => {
    const oom = "java.lang.OutOfMemoryError: Java heap space";
    expect(classifyLaunchError("", [oom, ...filler(39)]).category).toBe("Out of Memory (RAM)");
    expect(classifyLaunchError("", [oom, ...filler(40)]).category).toBe("Launch / Runtime Error");
  });

  it("takes the exception after Description, or the next line", () => {
    const withEx = classifyLaunchError("", [
      "[10:11:12] ---- Minecraft Crash Report ----",
      "[10:11:12] Description: Initializing game",
      "",
      "[10:11:12]   plain words",
      "java.lang.RuntimeException: Mixin failed",
    ]);
    expect(withEx.category).toBe("Crash report");
    expect(withEx.exception).toBe("java.lang.RuntimeException: Mixin failed");
    expect(withEx.fix).toContain('"java.lang.RuntimeException: Mixin failed"');
    const plain = classifyLaunchError("", ["Description: Ticking entity", "  just a line", "another", "ErrorHandler x"]);
    // "ErrorHandler" has no word end after Error, so the next line is taken.
    expect(plain.exception).toBe("just a line");
    expect(classifyLaunchError("", ["Mixin transformation of a.B failed"]).category).toBe("Crash report");
  });
});

describe("runLines", () => {
  const start = (t: string) => `[${t}] Startup Optimization: Java 21 | 8 CPU threads | 4096MB max (512MB init) | Tuned G1GC mode`;
  const lines = [start("11:00:00"), "[11:00:01] a", "[12:00:00] [Quarrix] Pack note: x", start("12:00:01"), "[11:00:01] a", "[12:00:02] b"];
  it.each<[string, string | null | undefined, string[]]>([
    ["from the launch's first line, the newest of its kind", "[11:00:01] a", ["[11:00:01] a", "[12:00:02] b"]],
    ["from a first line further back", "[12:00:00] [Quarrix] Pack note: x", lines.slice(2)],
    ["none for a launch that logged nothing yet", null, []],
    ["from the game's start when the page did not see the launch begin", undefined, lines.slice(3)],
    ["from the game's start when the first line is gone", "[10:00:00] dropped", lines.slice(3)],
  ])("%s", (_n, first, want) => expect(runLines(lines, first)).toEqual(want));
  it("all lines when no game started among them", () => expect(runLines(["[12:00:00] x", "[12:00:01] y"], undefined)).toEqual(["[12:00:00] x", "[12:00:01] y"]));
});

describe("diagnostics", () => {
  it("has five header lines, a blank, the heading and at most 80 lines", () => {
    const logs = Array.from({ length: 90 }, (_, i) => `line ${i}`);
    const r = { context: "Ctx", message: "Msg", logs };
    const text = diagnosticsText(r, classifyLaunchError(r.message, r.logs)).split("\n");
    expect(text.slice(0, 7)).toEqual([
      "Quarrix Client Error Diagnostics",
      "Context: Ctx",
      "Category: Launch / Runtime Error",
      "Message: Msg",
      "Suggested Fix: Review the error details and console log tail below, or copy the report to troubleshoot the failing mod or setting.",
      "",
      "--- Recent Console Tail (Up to 80 Lines) ---",
    ]);
    expect(text.slice(7)).toEqual(logs.slice(10));
  });
  it("adds the mod and class lines when found", () => {
    const r = { context: "C", message: "", logs: [entry, "NoClassDefFoundError: a.b.C"] };
    const text = diagnosticsText(r, classifyLaunchError(r.message, r.logs)).split("\n");
    expect(text.slice(5, 8)).toEqual(["Mod: coolmod", "Missing Class: a.b.C", ""]);
  });
  it("names the exit code when the game gave no message", () => {
    expect(crashReport({ message: "", exitCode: null }, []).message).toBe("Game exited with code -1.");
    expect(crashReport({ message: "", exitCode: 3 }, []).message).toBe("Game exited with code 3.");
  });
});
