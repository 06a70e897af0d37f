// The launch checks end to end: the real back end behind the test bridge,
// called over its loopback HTTP like the page calls it; the profile's files
// are laid out on disk beside it.
//
//   node tests/e2e/launch_checks.bridge.mjs <bridge url>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import fs from "node:fs";
import path from "node:path";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assert, assertEqual, testCounter } from "./harness.mjs";

const bridgeUrl = process.argv[2];
if (!bridgeUrl) {
  console.error("usage: launch_checks.bridge.mjs <bridge url>");
  process.exit(2);
}
const { invoke, value } = bridgeCalls(bridgeUrl);
const { test, summary } = testCounter();

const TEXTS = {
  "vulkan-meteor": [
    "critical",
    "VulkanMod will not work with Meteor Client",
    "VulkanMod replaces Minecraft's renderer and cannot compile Meteor Client's shaders. The game usually opens a blank red window or crashes while loading resources.",
  ],
  "vulkan-shader-mods": [
    "warning",
    "Shader mods do not work with VulkanMod",
    "Iris/Oculus shader packs need the OpenGL renderer. With VulkanMod installed they will not load and can crash the game on start.",
  ],
  "vulkan-sodium": [
    "critical",
    "VulkanMod and Sodium cannot run together",
    "Both mods replace the renderer. Having both installed causes mixin conflicts and startup crashes.",
  ],
  "fabric-api-missing": [
    "warning",
    "Fabric API is missing",
    "Most Fabric mods need Fabric API. Without it the game can stop on startup with a missing class error.",
  ],
};
function brief(issues) {
  return issues.map((i) => [i.id, i.severity, i.title, i.message, i.disableFiles]);
}
const ALL_FOUR = Object.entries(TEXTS).map(([id, texts]) => [
  id,
  ...texts,
  id === "fabric-api-missing" ? [] : ["VulkanMod-0.5.jar"],
]);

// A Fabric 1.21.11 profile. Made as vanilla and then switched, so that creating
// it starts no content deployment of its own into the mods folder.
const created = await value("profiles_create", {
  name: "Checks",
  mcVersion: "1.21.11",
  modLoader: "vanilla",
  kind: "custom",
});
const profile = await value("profiles_save", {
  profile: { ...created, modLoader: "fabric", loaderVersion: "0.16.14" },
});
const gameDir = profile.gameDir;
const modsDir = path.join(gameDir, "mods");
fs.rmSync(modsDir, { recursive: true, force: true });
fs.mkdirSync(modsDir, { recursive: true });
const MODS = ["VulkanMod-0.5.jar", "meteor-client-0.5.8.jar", "iris-1.8.jar", "sodium-0.6.jar", "WorldEdit-7.3.jar"];
for (const name of MODS) fs.writeFileSync(path.join(modsDir, name), "jar");

await test("the preflight answers the four warnings in order", async () => {
  const issues = await value("launcher_preflight", { profileId: profile.id });
  assertEqual(brief(issues), ALL_FOUR, "issues");
  assertEqual(
    issues[3].suggestions,
    ['Open the Mods tab, search "Fabric API" and install it for 1.21.11.', "Ignore this warning if none of your mods require it."],
    "fabric-api suggestions",
  );
  assertEqual(issues[3].fixLabel, null, "fabric-api fix label");
});

await test("an ignored warning leaves the preflight, not the report; a reset brings it back", async () => {
  assertEqual(await invoke("launcher_preflight_ignore", { issueIds: ["fabric-api-missing"] }), { ok: true, value: null }, "ignore");
  assertEqual(brief(await value("launcher_preflight", { profileId: profile.id })), ALL_FOUR.slice(0, 3), "after ignore");
  const report = await value("debug_report", { profileId: profile.id });
  assert(report.includes("\n== Detected problems ==\n"), `report: ${report}`);
  assert(report.includes("[warning] Fabric API is missing: "), "report lists the ignored warning");
  assert(report.includes("\nOS: linux (x86_64)\n"), "platform line");
  assert(report.endsWith("\n"), "final line feed");
  assertEqual(await invoke("launcher_preflight_reset"), { ok: true, value: null }, "reset");
  assertEqual(brief(await value("launcher_preflight", { profileId: profile.id })), ALL_FOUR, "after reset");
});

await test("a fix that finds an older disabled copy keeps it and says why", async () => {
  const older = path.join(modsDir, "VulkanMod-0.5.jar.disabled");
  fs.writeFileSync(older, "older build");
  let fixed, kept;
  try {
    fixed = await value("launcher_preflight_fix", { profileId: profile.id, issueIds: ["vulkan-meteor"] });
  } finally {
    // The older copy stays until the test has looked; then it makes way for the next test.
    kept = fs.readFileSync(older, "utf8");
    fs.rmSync(older);
  }
  assertEqual(
    fixed,
    {
      disabled: [],
      notDisabled: [
        "Could not disable VulkanMod-0.5.jar (VulkanMod will not work with Meteor Client): VulkanMod-0.5.jar.disabled is already in the mods folder. Remove or rename that copy, then apply the fix again.",
      ],
    },
    "fix result",
  );
  assertEqual(kept, "older build", "older copy kept");
  assert(fs.existsSync(path.join(modsDir, "VulkanMod-0.5.jar")), "the enabled file stays");
});

await test("the fix disables VulkanMod once and renames the file", async () => {
  const fixed = await value("launcher_preflight_fix", {
    profileId: profile.id,
    issueIds: ["vulkan-meteor", "vulkan-sodium"],
  });
  assertEqual(fixed, { disabled: ["Disabled VulkanMod-0.5.jar (VulkanMod will not work with Meteor Client)"], notDisabled: [] }, "fix result");
  assert(fs.existsSync(path.join(modsDir, "VulkanMod-0.5.jar.disabled")), "renamed file present");
  assert(!fs.existsSync(path.join(modsDir, "VulkanMod-0.5.jar")), "original name gone");
  assertEqual(brief(await value("launcher_preflight", { profileId: profile.id })), ALL_FOUR.slice(3), "after fix");
});

await test("the importer detection finds WorldEdit with its absolute folder", async () => {
  assertEqual(
    await value("mods_detect_importers", { profileId: profile.id }),
    [
      {
        id: "worldedit",
        modName: "WorldEdit / FAWE",
        label: "Import WE Schematics",
        targetRelDir: "config/worldedit/schematics",
        targetAbsDir: path.join(gameDir, "config/worldedit/schematics"),
        extensions: ["schem", "schematic", "litematic", "zip"],
        fileCount: 0,
      },
    ],
    "importers",
  );
  assert(!fs.existsSync(path.join(gameDir, "config/worldedit")), "folder not created");
});

await test("an unknown profile id answers the not-found sentence", async () => {
  for (const cmd of ["launcher_preflight", "launcher_preflight_fix", "debug_report", "mods_detect_importers"])
    assertEqual(await invoke(cmd, { profileId: "prof-unknown", issueIds: [] }), { ok: false, error: "Profile not found" }, cmd);
  assertEqual(
    await invoke("launcher_preflight_ignore", { issueIds: ["vulkan-meteor", "nope"] }),
    { ok: false, error: "Unknown warning id." },
    "unknown warning id",
  );
});

process.exit(summary());
