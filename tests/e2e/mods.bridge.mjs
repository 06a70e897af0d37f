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

const [bridgeUrl, cataloguePath] = process.argv.slice(2);
if (!bridgeUrl || !cataloguePath) {
  console.error("usage: mods.bridge.mjs <bridge url> <catalogue json>");
  process.exit(2);
}
const origin = new URL(bridgeUrl).origin;
const token = new URL(bridgeUrl).searchParams.get("token");
const catalogue = JSON.parse(readFileSync(cataloguePath, "utf8"));

let passed = 0;
let failed = 0;
async function test(name, fn) {
  try {
    await fn();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${name}\n  ${String(e && e.stack ? e.stack : e).replace(/\n/g, "\n  ")}`);
  }
}
function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${message}: expected ${b}, got ${a}`);
}
async function invoke(cmd, args) {
  const r = await fetch(`${origin}/invoke`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}` },
    body: JSON.stringify({ cmd, args }),
  });
  assertEqual(r.status, 200, `${cmd} status`);
  return r.json();
}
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

console.log(`suite: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
