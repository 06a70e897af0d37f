// The modpack install and the optimisation pack end to end: the test bridge
// (the real back end) talking through HTTPS_PROXY to fakenet-server --modrinth.
//
//   node tests/e2e/modpack.bridge.mjs <bridge url> <catalogue json>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assertEqual, testCounter } from "./harness.mjs";

const [bridgeUrl, cataloguePath] = process.argv.slice(2);
if (!bridgeUrl || !cataloguePath) {
  console.error("usage: modpack.bridge.mjs <bridge url> <catalogue json>");
  process.exit(2);
}
const catalogue = JSON.parse(readFileSync(cataloguePath, "utf8"));
const pack = catalogue.modpacks[0];

// The body goes unlabelled (fetch sends a string as text/plain); the bridge
// reads it as JSON either way.
const { invoke } = bridgeCalls(bridgeUrl, { jsonContentType: false });
const { test, summary } = testCounter();
const read = (p) => readFileSync(p, "utf8");

let packProfile = null;

await test("mods_install_modpack makes the pack's profile active with its files", async () => {
  const reply = await invoke("mods_install_modpack", { slug: pack.slug, title: pack.title });
  assertEqual(reply.ok, true, `ok (${reply.error})`);
  assertEqual(Object.keys(reply.value), ["modsInstalled", "overridesExtracted", "profile"], "keys");
  assertEqual(reply.value.modsInstalled, pack.files.length, "modsInstalled");
  assertEqual(reply.value.overridesExtracted, 3, "overridesExtracted");
  packProfile = reply.value.profile;
  assertEqual(
    [packProfile.name, packProfile.kind, packProfile.modLoader, packProfile.mcVersion],
    ["Sky Pack", "modded", "fabric", "1.21.11"],
    "profile",
  );
  const list = await invoke("profiles_list", {});
  assertEqual(list.value.activeProfileId, packProfile.id, "active profile");
  assertEqual(list.value.profiles.some((p) => p.id === packProfile.id), true, "listed");
  const dir = packProfile.gameDir;
  for (const f of pack.files) assertEqual(read(path.join(dir, f.path)), f.content, f.path);
  assertEqual(read(path.join(dir, "options.txt")), "fov:90", "client overrides win");
  assertEqual(read(path.join(dir, "config/sky.json")), pack.overrides["config/sky.json"], "override");
});

await test("mods_install_modpack of an unknown pack stores nothing", async () => {
  const before = await invoke("profiles_list", {});
  const reply = await invoke("mods_install_modpack", { slug: "no-such-pack", title: "Nope" });
  assertEqual(reply, { ok: false, error: "No Minecraft 1.21.11 Fabric builds found for 'Nope'" }, "reply");
  assertEqual(await invoke("profiles_list", {}), before, "profiles unchanged");
});

await test("mods_deploy_quarrix_pack installs the pack and writes the marker", async () => {
  if (!packProfile) throw new Error("no pack profile");
  const reply = await invoke("mods_deploy_quarrix_pack", { profileId: packProfile.id });
  assertEqual(reply.ok, true, `ok (${reply.error})`);
  const installed = reply.value.installed;
  assertEqual(installed[0], "quarrix-client-mod-1.0.0+1.21.11.jar", "companion first");
  for (const slug of ["fabric-api", "sodium", "lithium", "threadtweak"])
    assertEqual(installed.includes(`${slug}-fabric-1.0.0+mc1.21.11.jar`), true, slug);
  const mods = path.join(packProfile.gameDir, "mods");
  assertEqual(existsSync(path.join(mods, "sodium-fabric-1.0.0+mc1.21.11.jar")), true, "sodium jar");
  assertEqual(read(path.join(packProfile.gameDir, ".quarrix-pack-v2")), "v2", "marker");
  const missing = await invoke("mods_deploy_quarrix_pack", { profileId: "nope" });
  assertEqual(missing, { ok: false, error: "Profile not found" }, "unknown profile");
});

process.exit(summary());
