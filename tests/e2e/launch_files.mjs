// Bridge tests of the launch files in a profile's folder: the options preset
// with its backup and restore, and the HUD file's skin name. They call the real
// back end through the bridge and read the files it wrote.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assert, assertEqual } from "./harness.mjs";

export async function launchFileTests({ test, bridgeUrl }) {
  const { invoke, value } = bridgeCalls(bridgeUrl);
  async function profile(id) {
    const { profiles } = await value("profiles_list", {});
    return profiles.find((p) => p.id === id);
  }
  // The memory the preset may give on this machine: at most three quarters of it.
  async function clampedRam(recommended) {
    const meminfo = await readFile("/proc/meminfo", "utf8");
    let mib = Math.floor(Number(/^MemTotal:\s+(\d+) kB/m.exec(meminfo)[1]) / 1024);
    if (mib < 2049) mib = 2048;
    return Math.max(Math.min(recommended, Math.floor((mib * 3) / 4)), 1024);
  }

  const { profiles } = await value("profiles_list", {});
  const target = profiles[0];
  const dir = target.gameDir;
  const options = path.join(dir, "options.txt");
  const backup = path.join(dir, "options.txt.quarrix.bak");
  const old = "maxFps:120\nlang:en_gb\n";

  await test("a preset merges into options.txt, keeps a backup and updates the profile", async () => {
    await mkdir(dir, { recursive: true });
    await writeFile(options, old);
    const out = await value("opt_apply_preset", {
      profileId: target.id,
      presetId: "competitive",
      installMods: false,
    });
    assertEqual(out, { appliedSettings: 17, installedMods: [], skippedMods: [], warnings: [] }, "result");
    const lines = (await readFile(options, "utf8")).split("\n").filter((l) => l !== "");
    assertEqual(lines.length, 18, "lines");
    assert(lines.includes("maxFps:260") && lines.includes("lang:en_gb"), `lines: ${lines}`);
    assertEqual(await readFile(backup, "utf8"), old, "backup");
    const stored = await profile(target.id);
    assertEqual(stored.optimizationPreset, "competitive", "preset");
    assertEqual(stored.ramMb, await clampedRam(4096), "ramMb");
  });

  await test("the restore puts the backup's bytes back", async () => {
    assertEqual(await value("opt_restore_options", { profileId: target.id }), true, "restored");
    assertEqual(await readFile(options, "utf8"), await readFile(backup, "utf8"), "options.txt");
  });

  await test("the skin name is stored trimmed in the HUD file", async () => {
    assertEqual(await value("profiles_save_skin", { profileId: target.id, skinName: " Steve " }), null, "result");
    const hud = JSON.parse(await readFile(path.join(dir, "config", "quarrix-hud.json"), "utf8"));
    assertEqual(hud.settings.customSkinName, "Steve", "customSkinName");
  });

  await test("an unknown profile is not found", async () => {
    const calls = [
      ["opt_apply_preset", { profileId: "prof-none", presetId: "competitive", installMods: false }],
      ["opt_restore_options", { profileId: "prof-none" }],
      ["profiles_save_skin", { profileId: "prof-none", skinName: "Steve" }],
    ];
    for (const [cmd, args] of calls)
      assertEqual(await invoke(cmd, args), { ok: false, error: "Profile not found" }, cmd);
  });
}
