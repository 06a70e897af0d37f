import { Blob as NodeBlob } from "node:buffer";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport, type Transport, type WindowAction } from "./transport";
import { discardStagedUpload, pageApi, stageUpload, toBase64, withUploadPath } from "./api";
import type { ProfileRecord } from "./records";

interface Recorder {
  calls: [string, Record<string, unknown>][];
  actions: WindowAction[];
  listened: string[];
}

function recording(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null): Recorder {
  const rec: Recorder = { calls: [], actions: [], listened: [] };
  const t: Transport = {
    invoke: (cmd, args) => {
      rec.calls.push([cmd, args]);
      try {
        return Promise.resolve(answer(cmd, args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen: (event) => {
      rec.listened.push(event);
      return Promise.resolve(() => undefined);
    },
    windowAction: (a) => {
      rec.actions.push(a);
      return Promise.resolve();
    },
  };
  setTransport(t);
  return rec;
}

afterEach(() => setTransport(null));

const profile = { id: "p1", name: "P" } as unknown as ProfileRecord;
const fiveMiB = new Uint8Array(5 * 1024 * 1024);
const fourMiB = new Uint8Array(4 * 1024 * 1024);

describe("pageApi sends each command with its argument object", () => {
  const rows: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["window.openExternal", () => pageApi.window.openExternal("https://a.example/x"), "open_external", { url: "https://a.example/x" }],
    ["window.openFolder", () => pageApi.window.openFolder("/g"), "open_folder", { dirPath: "/g" }],
    ["accounts.list", () => pageApi.accounts.list(), "accounts_list", {}],
    ["accounts.signInMicrosoft", () => pageApi.accounts.signInMicrosoft(), "accounts_sign_in_microsoft", {}],
    ["accounts.addOffline", () => pageApi.accounts.addOffline(" Steve "), "accounts_add_offline", { username: " Steve " }],
    ["accounts.setActive", () => pageApi.accounts.setActive("a1"), "accounts_set_active", { id: "a1" }],
    ["accounts.remove", () => pageApi.accounts.remove("a1"), "accounts_remove", { id: "a1" }],
    ["profiles.list", () => pageApi.profiles.list(), "profiles_list", {}],
    ["profiles.save", () => pageApi.profiles.save(profile), "profiles_save", { profile }],
    [
      "profiles.create takes four fields of p",
      () => pageApi.profiles.create({ name: "N", mcVersion: "1.21.11", modLoader: "fabric", kind: "custom", extra: 1 } as never),
      "profiles_create",
      { name: "N", mcVersion: "1.21.11", modLoader: "fabric", kind: "custom" },
    ],
    ["profiles.importZip without bytes", () => pageApi.profiles.importZip("/a.zip"), "profiles_import_zip", { path: "/a.zip", bytes: null }],
    ["profiles.importZip with bytes", () => pageApi.profiles.importZip("/a.zip", new Uint8Array([0, 255])), "profiles_import_zip", { path: "/a.zip", bytes: [0, 255] }],
    ["profiles.importZip over 4 MiB", () => pageApi.profiles.importZip("/a.zip", fiveMiB), "profiles_import_zip", { path: "/a.zip", bytes: null }],
    ["profiles.remove", () => pageApi.profiles.remove("p1"), "profiles_remove", { id: "p1" }],
    ["profiles.setActive", () => pageApi.profiles.setActive("p1"), "profiles_set_active", { id: "p1" }],
    ["profiles.saveHud", () => pageApi.profiles.saveHud("p1", { a: 1 }), "profiles_save_hud", { profileId: "p1", layout: { a: 1 } }],
    ["profiles.saveSkin", () => pageApi.profiles.saveSkin("p1", "Alex"), "profiles_save_skin", { profileId: "p1", skinName: "Alex" }],
    ["versions.list", () => pageApi.versions.list(true), "versions_list", { includeSnapshots: true }],
    ["versions.list, snapshots undefined", () => pageApi.versions.list(), "versions_list", {}],
    ["versions.installFabric", () => pageApi.versions.installFabric("1.21.11", "0.16.0"), "versions_install_fabric", { mcVersion: "1.21.11", loaderVersion: "0.16.0" }],
    ["versions.installFabric, loader undefined", () => pageApi.versions.installFabric("1.21.11"), "versions_install_fabric", { mcVersion: "1.21.11" }],
    ["versions.download defaults to fabric", () => pageApi.versions.download("1.21.11"), "versions_download", { mcVersion: "1.21.11", modLoader: "fabric" }],
    ["versions.download vanilla", () => pageApi.versions.download("26.3", "vanilla"), "versions_download", { mcVersion: "26.3", modLoader: "vanilla" }],
    ["versions.deleteInstalled", () => pageApi.versions.deleteInstalled("1.21.11"), "versions_delete_installed", { versionId: "1.21.11" }],
    [
      "mods.search, offset 0 by default",
      () => pageApi.mods.search({ query: "sodium", mcVersion: "1.21.11", loader: "fabric", projectType: "mod" }),
      "mods_search",
      { query: "sodium", mcVersion: "1.21.11", loader: "fabric", projectType: "mod", offset: 0 },
    ],
    [
      "mods.search with an offset",
      () => pageApi.mods.search({ query: "", mcVersion: "26.3", loader: "fabric", projectType: "shader", offset: 40 }),
      "mods_search",
      { query: "", mcVersion: "26.3", loader: "fabric", projectType: "shader", offset: 40 },
    ],
    ["mods.install", () => pageApi.mods.install("p1", "sodium", "mod"), "mods_install", { profileId: "p1", slug: "sodium", kind: "mod" }],
    ["mods.install, kind undefined", () => pageApi.mods.install("p1", "sodium"), "mods_install", { profileId: "p1", slug: "sodium" }],
    ["mods.installModpack", () => pageApi.mods.installModpack("fo", "Fabulously"), "mods_install_modpack", { slug: "fo", title: "Fabulously" }],
    ["mods.uploadFile without bytes", () => pageApi.mods.uploadFile("p1", "/s/x.jar", "mod"), "mods_upload_file", { profileId: "p1", path: "/s/x.jar", kind: "mod", bytes: null }],
    ["mods.uploadFile with bytes", () => pageApi.mods.uploadFile("p1", "x.jar", "mod", [1, 2]), "mods_upload_file", { profileId: "p1", path: "x.jar", kind: "mod", bytes: [1, 2] }],
    ["mods.listInstalled", () => pageApi.mods.listInstalled("p1", "shader"), "mods_list_installed", { profileId: "p1", kind: "shader" }],
    ["mods.toggle", () => pageApi.mods.toggle("p1", "a.jar", "mod"), "mods_toggle", { profileId: "p1", fileName: "a.jar", kind: "mod" }],
    ["mods.remove", () => pageApi.mods.remove("p1", "a.jar"), "mods_remove", { profileId: "p1", fileName: "a.jar" }],
    ["mods.deployQuarrixPack", () => pageApi.mods.deployQuarrixPack("p1"), "mods_deploy_quarrix_pack", { profileId: "p1" }],
    ["optimization.applyPreset", () => pageApi.optimization.applyPreset("p1", "fps", false), "opt_apply_preset", { profileId: "p1", presetId: "fps", installMods: false }],
    ["optimization.restoreOptions", () => pageApi.optimization.restoreOptions("p1"), "opt_restore_options", { profileId: "p1" }],
    ["launcher.play without a server", () => pageApi.launcher.play("p1"), "launcher_play", { profileId: "p1", serverAddress: null }],
    ["launcher.play with a server", () => pageApi.launcher.play("p1", "play.example"), "launcher_play", { profileId: "p1", serverAddress: "play.example" }],
    ["launcher.stop", () => pageApi.launcher.stop(), "launcher_stop", {}],
    ["launcher.getStatus", () => pageApi.launcher.getStatus(), "launcher_status", {}],
    ["launcher.getLogs", () => pageApi.launcher.getLogs(), "launcher_logs", {}],
    ["launcher.preflight", () => pageApi.launcher.preflight("p1"), "launcher_preflight", { profileId: "p1" }],
    ["launcher.preflightFix", () => pageApi.launcher.preflightFix("p1", ["a", "b"]), "launcher_preflight_fix", { profileId: "p1", issueIds: ["a", "b"] }],
    ["launcher.preflightIgnore", () => pageApi.launcher.preflightIgnore(["a"]), "launcher_preflight_ignore", { issueIds: ["a"] }],
    ["launcher.preflightReset", () => pageApi.launcher.preflightReset(), "launcher_preflight_reset", {}],
    ["debug.report", () => pageApi.debug.report("p1"), "debug_report", { profileId: "p1" }],
    ["downloads.list", () => pageApi.downloads.list(), "downloads_list", {}],
    ["downloads.cancel", () => pageApi.downloads.cancel("java-21"), "downloads_cancel", { id: "java-21" }],
    ["system.detectJava", () => pageApi.system.detectJava(), "system_detect_java", {}],
    ["system.installJava", () => pageApi.system.installJava(21), "system_install_java", { major: 21 }],
    ["system.metrics", () => pageApi.system.metrics(), "system_metrics", {}],
    ["system.serverStatus", () => pageApi.system.serverStatus("play.example"), "system_server_status", { address: "play.example" }],
    ["system.downloadStagedBuild", () => pageApi.system.downloadStagedBuild("ab"), "system_download_staged_build", { sha: "ab" }],
    ["site.feed", () => pageApi.site.feed(), "site_news_feed", {}],
    ["settings.get", () => pageApi.settings.get(), "settings_get", {}],
    ["settings.save", () => pageApi.settings.save({ defaultRamMb: 4096 }), "settings_save", { patch: { defaultRamMb: 4096 } }],
    ["settings.clearData", () => pageApi.settings.clearData(true), "settings_clear_data", { deleteGameFiles: true }],
    ["updates.getState", () => pageApi.updates.getState(), "updates_state", {}],
    ["updates.check", () => pageApi.updates.check(), "updates_check", {}],
    ["updates.install", () => pageApi.updates.install(), "updates_install", {}],
    ["worlds.importOffline without a path", () => pageApi.worlds.importOffline("p1", "zip"), "worlds_import_offline", { profileId: "p1", mode: "zip", path: null }],
    ["worlds.importOffline with a path", () => pageApi.worlds.importOffline("p1", "folder", "/w"), "worlds_import_offline", { profileId: "p1", mode: "folder", path: "/w" }],
    ["modImporters.detect", () => pageApi.modImporters.detect("p1"), "mods_detect_importers", { profileId: "p1" }],
    ["modImporters.importDirect", () => pageApi.modImporters.importDirect("p1", "litematica"), "mods_import_direct", { profileId: "p1", importerId: "litematica" }],
    ["recorder.getVideosDir", () => pageApi.recorder.getVideosDir(), "recorder_get_videos_dir", {}],
    ["recorder.openVideosDir", () => pageApi.recorder.openVideosDir(), "recorder_open_videos_dir", {}],
    ["recorder.startFile", () => pageApi.recorder.startFile("webm"), "recorder_start_file", { ext: "webm" }],
    ["recorder.writeChunk", () => pageApi.recorder.writeChunk("r1", new Uint8Array([7, 8])), "recorder_write_chunk", { id: "r1", bytes: new Uint8Array([7, 8]) }],
    ["recorder.finishFile", () => pageApi.recorder.finishFile("r1"), "recorder_finish_file", { id: "r1" }],
    ["recorder.setHotkeys", () => pageApi.recorder.setHotkeys("F9", "F10"), "recorder_set_hotkeys", { toggleKey: "F9", pauseKey: "F10" }],
    ["recorder.setFloatingHud", () => pageApi.recorder.setFloatingHud(true), "recorder_set_floating_hud", { open: true }],
    ["recorder.hudAction", () => pageApi.recorder.hudAction("stop"), "recorder_hud_action", { action: "stop" }],
    ["recorder.hudSync", () => pageApi.recorder.hudSync(true, false, 12, true), "recorder_hud_sync", { recording: true, paused: false, elapsedSec: 12, micOn: true }],
  ];

  it.each(rows)("%s", async (_name, call, cmd, args) => {
    const rec = recording();
    await call();
    expect(rec.calls).toEqual([[cmd, args]]);
    // Undefined values are left out, not sent as keys.
    expect(Object.values(rec.calls[0]![1]).includes(undefined)).toBe(false);
  });

  it("sends exactly 4 MiB inline and no more", { timeout: 60_000 }, async () => {
    const rec = recording();
    await pageApi.profiles.importZip("/a.zip", fourMiB);
    expect((rec.calls[0]![1]["bytes"] as number[]).length).toBe(4 * 1024 * 1024);
  });

  it.each<[string, () => unknown, string]>([
    ["launcher.onStatus", () => pageApi.launcher.onStatus(() => undefined), "launcher:status"],
    ["launcher.onLog", () => pageApi.launcher.onLog(() => undefined), "launcher:log"],
    ["downloads.onChange", () => pageApi.downloads.onChange(() => undefined), "downloads:change"],
    ["updates.onChange", () => pageApi.updates.onChange(() => undefined), "updates:change"],
    ["worlds.onProgress", () => pageApi.worlds.onProgress(() => undefined), "world-import-progress"],
    ["recorder.onHotkey", () => pageApi.recorder.onHotkey(() => undefined), "recorder-hotkey"],
    ["recorder.onHudAction", () => pageApi.recorder.onHudAction(() => undefined), "recorder-hud-action"],
    ["recorder.onHudState", () => pageApi.recorder.onHudState(() => undefined), "recorder-hud-state"],
  ])("%s listens to %s", (_n, subscribe, event) => {
    const rec = recording();
    subscribe();
    expect(rec.listened).toEqual([event]);
    expect(rec.calls).toEqual([]);
  });

  it.each<[string, () => Promise<void>, WindowAction]>([
    ["minimize", () => pageApi.window.minimize(), "minimize"],
    ["maximize", () => pageApi.window.maximize(), "toggle_maximize"],
    ["close", () => pageApi.window.close(), "close"],
  ])("window.%s is the shell's %s", async (_n, act, action) => {
    const rec = recording();
    await act();
    expect(rec.actions).toEqual([action]);
  });

  it("rejects with the back end's bare sentence", async () => {
    recording(() => {
      throw "Profile not found.";
    });
    await expect(pageApi.profiles.remove("x")).rejects.toBe("Profile not found.");
  });
});

// A file of `size` bytes whose byte i is i mod 251.
function fileOf(size: number, name = "pack.zip") {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = i % 251;
  // Node's Blob: jsdom's has no arrayBuffer(), the web view's has.
  const file = { name, size, slice: (a: number, b: number) => new NodeBlob([bytes.subarray(a, b)]) as unknown as Blob };
  return { file, bytes };
}

const MiB2 = 2 * 1024 * 1024;

// Slices of megabytes go through jsdom's base64, which is slow on a busy machine.
describe("stageUpload", { timeout: 60_000 }, () => {
  const stager = (failAt: number | null = null) =>
    recording((cmd, args) => {
      if (cmd === "upload_stage_begin") return `/stage/${String(args["fileName"])}`;
      if (cmd === "upload_stage_chunk") {
        const chunks = rec.calls.filter(([c]) => c === "upload_stage_chunk").length;
        if (chunks === failAt) throw "Uploaded file exceeds 2 GB safety limit.";
        return chunks;
      }
      return null;
    });
  let rec: Recorder;

  it.each<[string, number, number[]]>([
    ["an empty file sends no slice", 0, []],
    ["a file of exactly 2 MiB is one slice", MiB2, [MiB2]],
    ["2 MiB + 1 byte is two slices", MiB2 + 1, [MiB2, 1]],
    ["5 MiB is three slices", 5 * 1024 * 1024, [MiB2, MiB2, 1024 * 1024]],
  ])("%s", async (_n, size, sliceSizes) => {
    rec = stager();
    const { file, bytes } = fileOf(size);
    await expect(stageUpload(file)).resolves.toBe("/stage/pack.zip");
    expect(rec.calls[0]).toEqual(["upload_stage_begin", { fileName: "pack.zip" }]);
    const chunks = rec.calls.slice(1).map(([cmd, args]) => {
      expect(cmd).toBe("upload_stage_chunk");
      expect(args["stagedPath"]).toBe("/stage/pack.zip");
      return Buffer.from(args["chunkB64"] as string, "base64");
    });
    expect(chunks.map((c) => c.length)).toEqual(sliceSizes);
    // The slices put back together are the file, in order.
    expect(Buffer.concat(chunks).equals(Buffer.from(bytes))).toBe(true);
  });

  it("sends the one-byte second slice as four characters ending in ==", async () => {
    rec = stager();
    await stageUpload(fileOf(MiB2 + 1).file);
    const second = rec.calls[2]![1]["chunkB64"] as string;
    expect(second).toHaveLength(4);
    expect(second.endsWith("==")).toBe(true);
    expect((rec.calls[1]![1]["chunkB64"] as string).length).toBe(2_796_204);
  });

  it("a failing second slice cleans up once and fails with that slice's sentence", async () => {
    rec = stager(2);
    await expect(stageUpload(fileOf(MiB2 * 2 + 5).file)).rejects.toBe(
      "Uploaded file exceeds 2 GB safety limit.",
    );
    expect(rec.calls.map(([c]) => c)).toEqual([
      "upload_stage_begin",
      "upload_stage_chunk",
      "upload_stage_chunk",
      "upload_stage_cleanup",
    ]);
    expect(rec.calls[3]![1]).toEqual({ stagedPath: "/stage/pack.zip" });
  });

  it("a failing cleanup does not hide the slice's failure", async () => {
    rec = recording((cmd) => {
      if (cmd === "upload_stage_begin") return "/stage/x";
      throw cmd === "upload_stage_chunk" ? "Disk full." : "cleanup failed";
    });
    await expect(stageUpload(fileOf(10).file)).rejects.toBe("Disk full.");
  });

  it("a failing begin propagates unchanged and cleans nothing", async () => {
    rec = recording(() => {
      throw "Invalid file name.";
    });
    await expect(stageUpload(fileOf(10).file)).rejects.toBe("Invalid file name.");
    expect(rec.calls.map(([c]) => c)).toEqual(["upload_stage_begin"]);
  });

  it("discardStagedUpload never fails", async () => {
    rec = recording(() => {
      throw "gone";
    });
    await expect(discardStagedUpload("/stage/x")).resolves.toBeUndefined();
    expect(rec.calls).toEqual([["upload_stage_cleanup", { stagedPath: "/stage/x" }]]);
  });
});

describe("withUploadPath", () => {
  it("passes a native path directly and stages nothing", async () => {
    const rec = recording();
    const file = { ...fileOf(10).file, path: "/home/p/pack.zip" };
    await expect(withUploadPath(file, (p) => Promise.resolve(`used ${p}`))).resolves.toBe("used /home/p/pack.zip");
    expect(rec.calls).toEqual([]);
  });

  it.each<[string, boolean]>([
    ["after success", true],
    ["after failure", false],
  ])("stages a file without a path and discards the copy %s", async (_n, succeed) => {
    const rec = recording((cmd) => (cmd === "upload_stage_begin" ? "/stage/pack.zip" : 3));
    const use = (p: string) => (succeed ? Promise.resolve(p) : Promise.reject("Invalid archive."));
    const done = withUploadPath(fileOf(3).file, use);
    if (succeed) await expect(done).resolves.toBe("/stage/pack.zip");
    else await expect(done).rejects.toBe("Invalid archive.");
    await new Promise((r) => setTimeout(r, 0));
    expect(rec.calls.map(([c]) => c)).toEqual(["upload_stage_begin", "upload_stage_chunk", "upload_stage_cleanup"]);
  });
});

describe("toBase64", () => {
  it.each<[string, number[], string]>([
    ["empty", [], ""],
    ["one byte", [0xff], "/w=="],
    ["two bytes", [0, 1], "AAE="],
    ["three bytes", [1, 2, 3], "AQID"],
  ])("%s", (_n, bytes, text) => {
    expect(toBase64(Uint8Array.from(bytes))).toBe(text);
  });

  it("pads only at the very end when the input spans several 32,768-byte pieces", () => {
    const bytes = fileOf(32768 * 3 + 1).bytes;
    const text = toBase64(bytes);
    expect(text.indexOf("=")).toBe(text.length - 2);
    expect(Buffer.from(text, "base64").equals(Buffer.from(bytes))).toBe(true);
  });
});
