import { describe, expect, it } from "vitest";
import { classifyLaunchError, diagnosticsText } from "./classify";
import { crashReport } from "./errorReport";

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
