// The catalogue commands end to end: the test bridge (the real back end)
// talking through HTTPS_PROXY to fakenet-server --modrinth.
//
//   node tests/e2e/mods.bridge.mjs <bridge url> <catalogue json>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assertEqual, testCounter } from "./harness.mjs";

const [bridgeUrl, cataloguePath] = process.argv.slice(2);
if (!bridgeUrl || !cataloguePath) {
  console.error("usage: mods.bridge.mjs <bridge url> <catalogue json>");
  process.exit(2);
}
const catalogue = JSON.parse(readFileSync(cataloguePath, "utf8"));

// The body goes unlabelled (fetch sends a string as text/plain); the bridge
// reads it as JSON either way.
const { invoke } = bridgeCalls(bridgeUrl, { jsonContentType: false });
const { test, summary } = testCounter();
const sha1 = (bytes) => createHash("sha1").update(bytes).digest("hex");
const fileSha1 = (name) => {
  for (const v of catalogue.versions)
    for (const f of v.files) if (f.filename === name) return sha1(f.content);
  throw new Error(`no file ${name} in the catalogue`);
};

await test("mods_search answers the catalogue's hits", async () => {
  const reply = await invoke("mods_search", {
    query: " sodium ",
    mcVersion: "1.21.11",
    loader: "fabric",
    projectType: "mod",
  });
  assertEqual(reply.ok, true, "ok");
  assertEqual(
    reply.value.map((h) => [h.slug, h.projectId, h.downloads, h.author, h.iconUrl]),
    [
      ["sodium", "AANobbMI", 800, "jelly", "https://cdn.modrinth.com/icons/sodium.png"],
      ["sodium-extra", "PtjYWJkn", 700, "Unknown", null],
    ],
    "hits",
  );
  const resourcePacks = await invoke("mods_search", {
    query: "sodium",
    mcVersion: "1.21.11",
    loader: "fabric",
    projectType: "resourcepack",
    offset: 0,
  });
  assertEqual(resourcePacks, { ok: true, value: [] }, "no resource packs");
});

await test("mods_install writes the mod, its dependency and the Fabric API", async () => {
  const profiles = await invoke("profiles_list", {});
  const list = Array.isArray(profiles.value) ? profiles.value : profiles.value.profiles;
  const pvp = list.find((p) => p.id === "prof-pvp");
  const reply = await invoke("mods_install", { profileId: "prof-pvp", slug: "sodium-extra" });
  const files = ["fabric-api-0.140.0.jar", "sodium-0.8.0.jar", "sodium-extra-0.8.0.jar"];
  assertEqual(reply, { ok: true, value: { installed: files, skipped: [] } }, "reply");
  for (const name of files)
    assertEqual(sha1(readFileSync(path.join(pvp.gameDir, "mods", name))), fileSha1(name), name);
  const again = await invoke("mods_install", { profileId: "prof-pvp", slug: "sodium-extra" });
  assertEqual(again.value.skipped, files.map((f) => `${f} already present`), "second install");
});

await test("mods_install on a vanilla profile asks to switch", async () => {
  const reply = await invoke("mods_install", { profileId: "prof-vanilla", slug: "sodium", kind: null });
  assertEqual(
    reply,
    { ok: false, error: "Switch profile to Fabric, Forge, or NeoForge before installing mods." },
    "reply",
  );
});

process.exit(summary());
