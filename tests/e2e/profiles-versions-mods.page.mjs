// The Profiles, Versions and Mods screens in Chromium against the real back
// end and the fake internet: what the player does on each screen, checked in
// the store file and on disk.
import { createHash } from "node:crypto";
import fs from "node:fs";
import zlib from "node:zlib";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRequire = createRequire(path.join(here, "../../ui/package.json"));

// A ZIP archive of stored entries: [{name, data}].
function crc32(buf) {
  let crc = 0xffffffff;
  for (const b of buf) {
    crc ^= b;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}
function zip(entries) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name);
    const data = Buffer.from(e.data);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    parts.push(local, name, data);
    const head = Buffer.alloc(46);
    head.writeUInt32LE(0x02014b50, 0);
    head.writeUInt16LE(0x031e, 4);
    head.writeUInt16LE(20, 6);
    head.writeUInt32LE(crc, 16);
    head.writeUInt32LE(data.length, 20);
    head.writeUInt32LE(data.length, 24);
    head.writeUInt16LE(name.length, 28);
    head.writeUInt32LE((0o100644 << 16) >>> 0, 38);
    head.writeUInt32LE(offset, 42);
    central.push(head, name);
    offset += 30 + name.length + data.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, dir, end]);
}

// A gzipped ustar archive: [{name, data, mode}] (a name ending in "/" is a folder).
function tarGz(entries) {
  const blocks = [];
  for (const e of entries) {
    const folder = e.name.endsWith("/");
    const data = Buffer.from(e.data ?? "");
    const head = Buffer.alloc(512);
    head.write(e.name, 0, 100);
    head.write(`${(e.mode ?? (folder ? 0o755 : 0o644)).toString(8).padStart(7, "0")}\0`, 100);
    head.write("0000000\0", 108);
    head.write("0000000\0", 116);
    head.write(`${(folder ? 0 : data.length).toString(8).padStart(11, "0")}\0`, 124);
    head.write("00000000000\0", 136);
    head.write("        ", 148);
    head.write(folder ? "5" : "0", 156);
    head.write("ustar\0", 257);
    head.write("00", 263);
    let sum = 0;
    for (const b of head) sum += b;
    head.write(`${sum.toString(8).padStart(6, "0")}\0 `, 148);
    blocks.push(head);
    if (!folder) blocks.push(data, Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  blocks.push(Buffer.alloc(1024));
  return zlib.gzipSync(Buffer.concat(blocks));
}

// A Java 25 runtime whose java answers -version as a real one does.
const jre25 = tarGz([
  { name: "jdk-25+36-jre/" },
  { name: "jdk-25+36-jre/bin/" },
  { name: "jdk-25+36-jre/bin/java", mode: 0o755, data: "#!/bin/sh\necho 'openjdk version \"25\" 2025-09-16' >&2\n" },
]);
// Java 21, for a machine without a runtime of its own that a 1.21.11 download can use.
const jre21 = tarGz([
  { name: "jdk-21.0.4+7-jre/" },
  { name: "jdk-21.0.4+7-jre/bin/" },
  { name: "jdk-21.0.4+7-jre/bin/java", mode: 0o755, data: "#!/bin/sh\necho 'openjdk version \"21.0.4\" 2024-07-16' >&2\n" },
]);
const sha1 = (data) => createHash("sha1").update(data).digest("hex");
const adoptium = (archive, name) =>
  JSON.stringify([{ binary: { package: { link: `https://github.com/fake/${name}`, checksum: createHash("sha256").update(archive).digest("hex") } } }]);

// A small 1.21.11 (a client jar and one library) behind the game maker's
// manifest, which also lists a release and snapshots the screen leaves out.
const clientJar = Buffer.from("client jar of the fake 1.21.11");
const helperJar = Buffer.from("helper library");
const helperPath = "org/example/helper/1.0/helper-1.0.jar";
const versionFile = JSON.stringify({
  id: "1.21.11",
  type: "release",
  mainClass: "net.minecraft.client.main.Main",
  downloads: { client: { url: `https://piston-data.mojang.com/v1/objects/${sha1(clientJar)}/client.jar`, sha1: sha1(clientJar), size: clientJar.length } },
  libraries: [
    {
      name: "org.example:helper:1.0",
      downloads: { artifact: { path: helperPath, url: `https://libraries.minecraft.net/${helperPath}`, sha1: sha1(helperJar), size: helperJar.length } },
    },
  ],
});
const manifestEntry = (id, type, extra = {}) => ({
  id, type, url: `https://piston-meta.mojang.com/v1/packages/0/${id}.json`,
  time: "2025-12-09T12:00:00+00:00", releaseTime: "2025-12-09T12:00:00+00:00", ...extra,
});

// The loader service answers both the loader list of a game version and, below
// it, each loader's launch profile.
const loader = "0.17.3";
const fabricId = `fabric-loader-${loader}-1.21.11`;
const loaderJar = Buffer.from("fabric loader jar");
const fabricProfile = {
  id: fabricId,
  inheritsFrom: "1.21.11",
  mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient",
  libraries: [{ name: `net.fabricmc:fabric-loader:${loader}`, url: "https://maven.fabricmc.net/", sha1: sha1(loaderJar), size: loaderJar.length }],
};

const fixtures = {
  "api.adoptium.net/v3/assets/latest/25/hotspot": adoptium(jre25, "jre25.tar.gz"),
  "github.com/fake/jre25.tar.gz": jre25,
  "api.adoptium.net/v3/assets/latest/21/hotspot": adoptium(jre21, "jre21.tar.gz"),
  "github.com/fake/jre21.tar.gz": jre21,
  "piston-meta.mojang.com/mc/game/version_manifest_v2.json": JSON.stringify({
    latest: { release: "1.21.11", snapshot: "25w41a" },
    versions: [
      manifestEntry("25w41a", "snapshot"),
      manifestEntry("1.21.11", "release", { sha1: sha1(versionFile) }),
      manifestEntry("1.21.11-rc1", "snapshot"),
      manifestEntry("1.21.10", "release"),
    ],
  }),
  "piston-meta.mojang.com/v1/packages/0/1.21.11.json": versionFile,
  [`piston-data.mojang.com/v1/objects/${sha1(clientJar)}/client.jar`]: clientJar,
  [`libraries.minecraft.net/${helperPath}`]: helperJar,
  "meta.fabricmc.net/v2/versions/loader/1.21.11/index.html": JSON.stringify([
    { loader: { separator: ".", build: 3, maven: `net.fabricmc:fabric-loader:${loader}`, version: loader, stable: true } },
  ]),
  [`meta.fabricmc.net/v2/versions/loader/1.21.11/${loader}/profile/json`]: JSON.stringify(fabricProfile),
  [`maven.fabricmc.net/net/fabricmc/fabric-loader/${loader}/fabric-loader-${loader}.jar`]: loaderJar,
};

// Twenty mods: a full first page, then an empty one. sodium-extra needs sodium.
const project = (id, slug, title, extra = {}) => ({
  project_id: id, slug, title, project_type: "mod", description: `${title} for tests`,
  categories: ["fabric"], versions: ["1.21.11"], downloads: 1000, author: "tester", ...extra,
});
const version = (id, projectId, file, dependencies = []) => ({
  id, project_id: projectId, version_type: "release", game_versions: ["1.21.11"], loaders: ["fabric"],
  date_published: "2025-12-01T00:00:00Z", dependencies,
  files: [{ filename: file, primary: true, content: `${file} bytes` }],
});
const filler = Array.from({ length: 17 }, (_, i) => project(`FILL${i}`, `filler-${i}`, `Filler ${i}`));
const modrinth = {
  projects: [
    project("P7dR8mSH", "fabric-api", "Fabric API"),
    project("AANobbMI", "sodium", "Sodium"),
    project("PtjYWJkn", "sodium-extra", "Sodium Extra"),
    ...filler,
  ],
  versions: [
    version("fapi1", "P7dR8mSH", "fabric-api-0.140.0.jar"),
    version("sod1", "AANobbMI", "sodium-0.8.0.jar"),
    version("sodx2", "PtjYWJkn", "sodium-extra-0.8.0.jar", [{ dependency_type: "required", project_id: "AANobbMI" }]),
  ],
};

// The current launcher; the modpack and restore checks get one of their own
// with the launcher's mod stack and a modpack in its catalogue.
let h = await startHarness({ modrinth, fixtures });
let page = h.page;
const harnesses = [h];
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qx-screens-e2e-"));
const shots = process.env.QX_SCREENSHOT_DIR ?? null;

// Staged paths the page was handed, from the bridge's answers.
const staged = [];
const watchStaging = (p) =>
  p.on("response", async (r) => {
    if (!r.url().includes("/invoke") || r.request().method() !== "POST") return;
    const body = r.request().postData() ?? "";
    if (!body.includes('"upload_stage_begin"')) return;
    const answer = await r.json().catch(() => null);
    if (answer && answer.ok) staged.push(answer.value);
  });
watchStaging(page);

const nav = async (id) => {
  await page.click(`[data-nav="${id}"]`);
  await page.waitForSelector("main section");
};
const toast = (title) => page.waitForSelector(`[role="status"]:has-text(${JSON.stringify(title)})`);
const store = () => h.readStore();
const gameDirOf = (id) => store().profiles.find((p) => p.id === id).gameDir;
const activeId = () => store().kv.active_profile_id;
// Scripts the next picker answer of the headless shell: {files: [...]} or {folder}.
const pick = async (body) =>
  (await fetch(`${h.origin}/test/pick`, {
    method: "POST",
    headers: { Authorization: `Bearer ${h.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  })).status;

// Makes the headless shell's opener fail with a reason (null: succeed again).
const opener = async (failure) =>
  (await fetch(`${h.origin}/test/opener`, {
    method: "POST",
    headers: { Authorization: `Bearer ${h.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ failure }),
  })).status;

const open = async () => {
  await page.goto(h.url);
  await page.waitForSelector('[data-testid="title-bar"]');
  await page.waitForSelector('[data-testid="splash"]', { state: "detached" });
};
await open();

await runSuite([
  [
    "Profiles: create, edit, save and delete, checked in the store file",
    async () => {
      await nav("play");
      await page.click('button:has-text("New Profile")');
      await page.fill('input[placeholder="Profile name (e.g. Crystal PvP)"]', "  Bedwars ");
      await page.selectOption('[aria-label="Version"]', "1.21.11");
      await page.click('button:text-is("Create")');
      await toast("Profile Created");
      let made = await h.until(() => store().profiles.find((p) => p.name === "Bedwars"), "the new profile");
      assertEqual([made.mcVersion, made.modLoader, made.kind], ["1.21.11", "fabric", "custom"], "created");
      await page.waitForSelector(`[data-config-panel="${made.id}"]`);
      // The editor shows the created profile, not the one active before.
      assertEqual(await page.textContent("[data-config-panel] h2"), "Configure: Bedwars", "the editor's head");
      assertEqual(await page.textContent("[data-config-panel] h2 + div"), made.gameDir, "the editor's folder");
      await page.fill('[aria-label="Profile Name"]', "Bedwars Pro");
      // An emptied size field stays empty while typed in; one left empty takes its default.
      await page.fill('[aria-label="Width"]', "");
      assertEqual(await page.inputValue('[aria-label="Width"]'), "", "an emptied width");
      await page.type('[aria-label="Width"]', "12801600");
      await page.click('button:has-text("Save Changes")');
      await toast("Profile Not Saved");
      assert((await page.textContent('[role="status"]:has-text("Profile Not Saved")')).includes("The window width must be from 320 to 16384 pixels."), "the refusal");
      await page.fill('[aria-label="Width"]', "");
      await page.type('[aria-label="Width"]', "1600");
      await page.fill('[aria-label="Height"]', "");
      await page.click('[aria-label="Profile Name"]');
      assertEqual(await page.inputValue('[aria-label="Height"]'), "720", "a height left empty");
      await page.click('[data-jvm-preset="highRam"]');
      await page.click('button:has-text("Save Changes")');
      await toast("Profile Saved");
      made = await h.until(() => store().profiles.find((p) => p.id === made.id && p.name === "Bedwars Pro"), "the saved profile");
      assertEqual([made.resolutionWidth, made.resolutionHeight], [1600, 720], "the window size");
      assert(made.jvmArgs.startsWith("-XX:+UseZGC"), `jvmArgs ${made.jvmArgs}`);
      await page.click('[aria-label="Delete profile"]');
      await toast("Profile Deleted");
      await h.until(() => !store().profiles.some((p) => p.id === made.id), "the deleted profile gone");
    },
  ],
  [
    "Profiles: a folder no file manager shows is named in a toast",
    async () => {
      const id = activeId();
      const reason = "No application is registered as handling this file";
      assertEqual(await opener(reason), 204, "the opener fails");
      try {
        await page.click(`[data-profile="${id}"] [aria-label="Open profile folder"]`);
        await toast("Folder Not Opened");
        const text = await page.textContent('[role="status"]:has-text("Folder Not Opened")');
        assert(text.includes(`Could not open ${gameDirOf(id)}: ${reason}.`), `toast ${text}`);
      } finally {
        await opener(null);
      }
    },
  ],
  [
    "Profiles: a 5 MiB profile archive goes through staging and leaves nothing staged",
    async () => {
      const archive = path.join(work, "Tournament Pack.ZIP");
      fs.writeFileSync(archive, zip([
        { name: "mods/pvp-helper-1.0.jar", data: Buffer.alloc(5 * 1024 * 1024, 7) },
        { name: "resourcepacks/clean.zip", data: "pack" },
        { name: "options.txt", data: "fov:90" },
      ]));
      const before = staged.length;
      await page.setInputFiles('[data-testid="profile-zip"]', archive);
      await toast("Profile Imported (.zip)");
      const text = await page.textContent('[role="status"]:has-text("Profile Imported (.zip)")');
      assert(text.includes("3 files (1 mods, 1 texture packs)."), `toast ${text}`);
      assertEqual(staged.length, before + 1, "one staged upload");
      const stagedPath = staged[staged.length - 1];
      await h.until(() => !fs.existsSync(stagedPath) && !fs.existsSync(path.dirname(stagedPath)), "the staged copy discarded");
      const imported = await h.until(() => store().profiles.find((p) => p.id === activeId() && p.name.startsWith("Tournament Pack")), "the imported profile active");
      assertEqual(fs.statSync(path.join(imported.gameDir, "mods/pvp-helper-1.0.jar")).size, 5 * 1024 * 1024, "the extracted mod");
      await page.waitForSelector(`[data-profile="${imported.id}"][data-active="1"]`);
    },
  ],
  [
    "Profiles: a world zip and a world folder picked, with progress, under saves/",
    async () => {
      const id = activeId();
      await page.evaluate(() => {
        window.__sawProgress = false;
        new MutationObserver(() => {
          if (document.querySelector("[data-world-progress]")) window.__sawProgress = true;
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
        window.__events = [];
        const t = new URLSearchParams(location.search).get("token");
        const es = new EventSource(`/events?token=${encodeURIComponent(t)}`);
        es.addEventListener("world-import-progress", (e) => window.__events.push([Math.round(performance.now()), JSON.parse(e.data).percent]));
      });
      const archive = path.join(work, "Skyblock.zip");
      fs.writeFileSync(archive, zip([
        { name: "Skyblock/level.dat", data: "LEVEL" },
        { name: "Skyblock/region/r.0.0.mca", data: Buffer.alloc(8 * 1024 * 1024, 1) },
      ]));
      assertEqual(await pick({ files: [archive] }), 204, "scripted file pick");
      await page.click(`[data-profile="${id}"] [aria-label="Upload World"]`);
      await page.click(`[data-world-menu="${id}"] button:has-text("Upload World (.zip)")`);
      await toast("World Imported: Skyblock");
      // Progress comes on the event stream and the result on the call: the last
      // event (100 %) hides the card whichever arrives first.
      await page.waitForSelector("[data-world-progress]", { state: "detached" });
      const saves = path.join(gameDirOf(id), "saves");
      assertEqual(fs.readFileSync(path.join(saves, "Skyblock/level.dat"), "utf8"), "LEVEL", "level.dat from the zip");

      const folder = path.join(work, "Parkour");
      fs.mkdirSync(path.join(folder, "region"), { recursive: true });
      fs.writeFileSync(path.join(folder, "level.dat"), "PARKOUR");
      // Enough files that the copy outlasts the first progress events.
      for (let i = 0; i < 128; i++) fs.writeFileSync(path.join(folder, `region/r.${i}.0.mca`), Buffer.alloc(1024 * 1024, i));
      await page.evaluate(() => {
        window.__events = [];
        window.__sawProgress = false;
      });
      assertEqual(await pick({ folder }), 204, "scripted folder pick");
      await page.click(`[data-profile="${id}"] [aria-label="Upload World"]`);
      await page.click(`[data-world-menu="${id}"] button:has-text("Upload World Folder")`);
      await toast("World Imported: Parkour");
      assertEqual(fs.readFileSync(path.join(saves, "Parkour/level.dat"), "utf8"), "PARKOUR", "level.dat from the folder");
      assertEqual(fs.readdirSync(path.join(saves, "Parkour/region")).length, 128, "region files from the folder");
      // The card must have shown whenever a progress event came well before the
      // last one; events that arrive together leave nothing to show.
      const events = await page.evaluate(() => window.__events);
      const done = events.find(([, percent]) => percent >= 100);
      assert(done, `a final event: ${JSON.stringify(events)}`);
      const early = events.some(([at, percent]) => percent < 100 && done[0] - at >= 50);
      if (early) assert(await page.evaluate(() => window.__sawProgress), `the progress card showed; events ${JSON.stringify(events)}`);
      if (shots) await page.screenshot({ path: path.join(shots, "profiles.png") });
    },
  ],
  [
    "Versions: only the supported rows from a manifest with snapshots and no 26.3",
    async () => {
      await nav("versions");
      await page.waitForSelector('[data-version="1.21.11"]');
      assertEqual(await page.$$eval("[data-version]", (rows) => rows.map((r) => r.getAttribute("data-version"))), ["1.21.11"], "rows");
      const refetched = page.waitForResponse((r) => r.url().includes("/invoke") && (r.request().postData() ?? "").includes('"includeSnapshots":true'));
      await page.check('label:has-text("Snapshots") input');
      await refetched;
      await page.waitForSelector('text="Loading official Mojang versions..."', { state: "detached" });
      const rows = await page.$$eval("[data-version]", (r) => r.map((e) => e.getAttribute("data-version")));
      assertEqual(rows, ["1.21.11"], "rows with snapshots");
      await page.fill('input[placeholder^="Search Minecraft version"]', " 26 ");
      await page.waitForSelector('text="No matching Minecraft versions found."');
      await page.fill('input[placeholder^="Search Minecraft version"]', "");
      if (shots) await page.screenshot({ path: path.join(shots, "versions.png") });
    },
  ],
  [
    "Versions: Fabric stores the loader profile and creates the profile \"Fabric 1.21.11\"",
    async () => {
      await page.click('[data-version="1.21.11"] button:text-is("Fabric")');
      await toast("Fabric Installed");
      const text = await page.textContent('[role="status"]:has-text("Fabric Installed")');
      assert(text.includes(`Created optimized profile for ${fabricId}`), `toast ${text}`);
      const made = await h.until(() => store().profiles.find((p) => p.name === "Fabric 1.21.11"), "the Fabric profile");
      assertEqual([made.kind, made.modLoader, made.mcVersion], ["pvp", "fabric", "1.21.11"], "the created profile");
      const root = (await h.invoke("settings_get")).value.minecraftRootDir;
      const stored = JSON.parse(fs.readFileSync(path.join(root, "versions", fabricId, `${fabricId}.json`), "utf8"));
      assertEqual(stored, fabricProfile, "the stored loader profile");
    },
  ],
  [
    "Versions: Download fetches the version as a tracked item and marks it installed",
    async () => {
      await page.evaluate(() => {
        window.__downloads = [];
        const t = new URLSearchParams(location.search).get("token");
        const es = new EventSource(`/events?token=${encodeURIComponent(t)}`);
        es.addEventListener("downloads:change", (e) => window.__downloads.push(JSON.parse(e.data)));
        return new Promise((resolve) => es.addEventListener("open", resolve));
      });
      const answered = page.waitForResponse((r) => r.url().includes("/invoke") && (r.request().postData() ?? "").includes('"versions_download"'), { timeout: 60000 });
      await page.click('[data-version="1.21.11"] button:text-is("Download")');
      const answer = await (await answered).json();
      assert(answer.ok, `versions_download: ${JSON.stringify(answer)}`);
      await toast("Minecraft 1.21.11 Downloaded");
      const text = await page.textContent('[role="status"]:has-text("Minecraft 1.21.11 Downloaded")');
      assert(text.includes(`Java ${answer.value.javaMajor} + client + 2 libraries ready offline.`), `toast ${text}`);
      await page.waitForSelector('[data-version="1.21.11"]:has-text("Installed")');
      await page.waitForSelector('[data-version="1.21.11"] button:text-is("Redownload")');

      const root = (await h.invoke("settings_get")).value.minecraftRootDir;
      const bytes = (rel) => fs.readFileSync(path.join(root, rel));
      assertEqual(bytes("versions/1.21.11/1.21.11.jar").toString(), clientJar.toString(), "the client jar");
      assertEqual(bytes(`libraries/${helperPath}`).toString(), helperJar.toString(), "the game's library");
      assertEqual(bytes(`libraries/net/fabricmc/fabric-loader/${loader}/fabric-loader-${loader}.jar`).toString(), loaderJar.toString(), "the loader");

      // The tracker's item went through its steps to completed, and the
      // download list shows it.
      const steps = await page.evaluate(() =>
        window.__downloads.map((list) => list.find((d) => d.id === "mc-version-1.21.11")).filter(Boolean).map((d) => [d.status, d.percent]),
      );
      assert(steps.some(([status, percent]) => status !== "completed" && percent < 100), `no step before the end: ${JSON.stringify(steps)}`);
      assertEqual(steps[steps.length - 1], ["completed", 100], "the last step");
      await page.click('[data-testid="download-summary"]');
      const item = await page.waitForSelector('[data-download-id="mc-version-1.21.11"]');
      const itemText = await item.textContent();
      assert(itemText.includes("Minecraft 1.21.11 (fabric)") && itemText.includes("100%"), `download item ${itemText}`);
      // A machine without Java 21 or newer gets the runtime as an item of its own.
      if (answer.value.javaPath.startsWith(h.dataDir)) await page.waitForSelector('[data-download-id]:has-text("Java 21 runtime")');
      await page.click('[data-testid="download-summary"]');
      await page.waitForSelector('[data-testid="download-popover"]', { state: "detached" });
    },
  ],
  [
    "Versions: an installed version is deleted only after Confirm",
    async () => {
      const settings = await h.invoke("settings_get");
      assert(settings.ok, `settings_get: ${JSON.stringify(settings)}`);
      const folder = path.join(settings.value.minecraftRootDir, "versions", "1.21.11");
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, "1.21.11.json"), '{"id":"1.21.11"}');
      await page.click('button:has-text("Refresh")');
      await page.waitForSelector('[data-version="1.21.11"]:has-text("Installed")');
      await page.click('[data-version="1.21.11"] [aria-label="Delete local version files"]');
      await page.click('[data-version="1.21.11"] button:text-is("Cancel")');
      assert(fs.existsSync(path.join(folder, "1.21.11.json")), "Cancel keeps the files");
      await page.click('[data-version="1.21.11"] [aria-label="Delete local version files"]');
      await page.click('[data-version="1.21.11"] button:text-is("Confirm")');
      await toast("Installation Removed");
      await h.until(() => !fs.existsSync(path.join(folder, "1.21.11.json")), "the version files removed");
      await page.waitForSelector('[data-version="1.21.11"]:has-text("Available")');
    },
  ],
  [
    "Versions: the Java badges after a Java 25 install",
    async () => {
      // The machine's own runtimes count too, so the card may start either way.
      const card = '[data-java-card]';
      await page.click(`${card} button:has-text("Java 25")`);
      await toast("Java 25 Ready");
      assert(fs.existsSync(path.join(h.dataDir, "quarrix-client", "java", "jre25", "bin", "java")), "the runtime on disk");
      await page.waitForSelector(`${card}:has-text("Java 25 (MC 26.3): Installed")`);
      await page.waitForSelector(`${card}:has-text("Java 21 (1.21.11): Installed")`);
      assertEqual(await page.$(`${card} button:has-text("Java 21")`), null, "no Java 21 button");
      await page.waitForSelector(`${card} button:text-is("Reinstall Java 25")`);
    },
  ],
  [
    "Mods: search pages 20 then 0, installs with its dependency, toggles and removes on disk",
    async () => {
      await nav("play");
      await page.click('[data-profile="prof-pvp"]');
      await nav("mods");
      await page.click('button:has-text("Browse Modrinth")');
      await page.waitForSelector('[data-result="sodium-extra"]');
      assertEqual(await page.$$eval("[data-result]", (r) => r.length), 20, "first page");
      // The marker under the list loads the next page once it nears the view.
      await page.locator("[data-page-marker]").scrollIntoViewIfNeeded().catch(() => undefined);
      await page.waitForSelector('text="All results loaded (20)"');
      assertEqual(await page.$('button:has-text("Load More (Next Page)")'), null, "no more pages offered");
      await page.click('[data-result="sodium-extra"] button:text-is("Install")');
      await toast("Installed Sodium Extra");
      await page.waitForSelector('[data-result="sodium-extra"]:has-text("Installed")');
      const mods = path.join(gameDirOf("prof-pvp"), "mods");
      for (const f of ["sodium-extra-0.8.0.jar", "sodium-0.8.0.jar"]) assert(fs.existsSync(path.join(mods, f)), `${f} on disk`);
      if (shots) await page.screenshot({ path: path.join(shots, "mods-search.png") });

      await page.click('button:has-text("Installed (")');
      await page.waitForSelector('[data-installed="sodium-0.8.0.jar"]');
      await page.click('[data-installed="sodium-0.8.0.jar"] [aria-label="Toggle mod"]');
      await h.until(() => fs.existsSync(path.join(mods, "sodium-0.8.0.jar.disabled")), "sodium disabled on disk");
      await page.click('[data-installed="sodium-extra-0.8.0.jar"] [aria-label="Remove"]');
      await toast("Removed");
      await h.until(() => !fs.existsSync(path.join(mods, "sodium-extra-0.8.0.jar")), "sodium-extra removed");
      if (shots) await page.screenshot({ path: path.join(shots, "mods-installed.png") });
    },
  ],
  [
    "Mods: a .rar is refused on Texture Packs and a .jar is uploaded through staging",
    async () => {
      const rar = path.join(work, "faithful.rar");
      fs.writeFileSync(rar, "rar");
      await page.click('[data-tab="resourcepack"]');
      await page.setInputFiles('[data-testid="upload-resourcepack"]', rar);
      await toast("Upload Texture Pack Failed");
      const jar = path.join(work, "my-helper.jar");
      fs.writeFileSync(jar, zip([{ name: "fabric.mod.json", data: '{"id":"helper","version":"1"}' }]));
      await page.click('[data-tab="mod"]');
      await page.setInputFiles('[data-testid="upload-mod"]', jar);
      await toast("Mod Uploaded");
      assert(fs.existsSync(path.join(gameDirOf("prof-pvp"), "mods", "my-helper.jar")), "the uploaded jar");
      const stagedPath = staged[staged.length - 1];
      await h.until(() => !fs.existsSync(stagedPath), "the staged jar discarded");
    },
  ],
  [
    "Mods: the Modpacks tab browses at once",
    async () => {
      await page.click('[data-tab="modpack"]');
      await page.waitForSelector('[data-modpack-panel]');
      await page.waitForSelector('button:has-text("Browse Modpacks")');
      assertEqual(await page.$('button:has-text("Installed (")'), null, "no installed view");
      if (shots) await page.screenshot({ path: path.join(shots, "modpacks.png") });
    },
  ],
  [
    "Mods: a direct import through the picker lands in the importer's folder",
    async () => {
      const jar = path.join(work, "litematica-fabric-0.19.jar");
      fs.writeFileSync(jar, zip([{ name: "fabric.mod.json", data: '{"id":"litematica","version":"0.19"}' }]));
      await page.click('[data-tab="mod"]');
      await page.click('button:has-text("Installed (")');
      await page.setInputFiles('[data-testid="upload-mod"]', jar);
      await toast("Mod Uploaded");
      await page.waitForSelector('[data-importer="litematica"]');
      await page.waitForSelector('[data-tab="schematic"]');
      const house = path.join(work, "house.litematic");
      fs.writeFileSync(house, "HOUSE");
      assertEqual(await pick({ files: [house] }), 204, "scripted file pick");
      await page.click('[data-importer="litematica"] button:text-is("Import")');
      await toast("Imported");
      assertEqual(fs.readFileSync(path.join(gameDirOf("prof-pvp"), "schematics", "house.litematic"), "utf8"), "HOUSE", "imported file");
    },
  ],
  [
    "Mods: Restore Quarrix Mods puts the launcher's stack on disk",
    async () => {
      h = await startHarness({
        modrinth: {
          pack_projects: true,
          modpacks: [
            {
              slug: "sky-pack",
              title: "Sky Pack",
              index: { name: "Sky Pack", versionId: "1.0.0" },
              files: [{ path: "mods/sky-core-1.0.jar", content: "sky core jar bytes" }],
              overrides: { "options.txt": "fov:70" },
            },
          ],
        },
      });
      harnesses.push(h);
      page = h.page;
      watchStaging(page);
      await open();
      await nav("play");
      await page.click('[data-profile="prof-pvp"]');
      await nav("mods");
      await page.click('button:has-text("Restore Quarrix Mods")');
      await page.waitForSelector('[role="status"]:has-text("Quarrix Mods")', { timeout: 60000 });
      const mods = path.join(gameDirOf("prof-pvp"), "mods");
      assert(fs.existsSync(path.join(mods, "sodium-fabric-1.0.0+mc1.21.11.jar")), `mods: ${fs.readdirSync(mods)}`);
      await page.waitForSelector('[data-installed="sodium-fabric-1.0.0+mc1.21.11.jar"]');
    },
  ],
  [
    "Mods: a modpack from the catalogue becomes the active profile",
    async () => {
      await page.click('[data-tab="modpack"]');
      await page.click('[data-result="sky-pack"] button:text-is("Install Pack")');
      await toast("Modpack Ready: Sky Pack");
      const active = await h.until(() => store().profiles.find((p) => p.id === activeId() && p.name === "Sky Pack"), "the modpack profile active");
      assertEqual(fs.readFileSync(path.join(active.gameDir, "mods", "sky-core-1.0.jar"), "utf8"), "sky core jar bytes", "the pack's mod");
      await page.waitForSelector('text="Profile: Sky Pack (1.21.11 · fabric)"');
    },
  ],
  [
    "Mods: matching 200 results against 300 installed files takes under 20 ms",
    async () => {
      // The page's own matching code, bundled as it is and run in a blank tab.
      const { build } = await import(uiRequire.resolve("rolldown"));
      const bundle = await build({
        input: path.join(here, "../../ui/src/screens/mods/content.ts"),
        output: { format: "iife", name: "QxContent" },
        write: false,
      });
      const tab = await h.browser.contexts()[0].newPage();
      await tab.setContent("<!doctype html><title>match</title>");
      await tab.addScriptTag({ content: bundle.output[0].code });
      const best = await tab.evaluate(() => {
        const { indexInstalled, isProjectInstalled } = window.QxContent;
        const files = Array.from({ length: 300 }, (_, i) => ({
          fileName: `mod-number-${i}-fabric-0.${i}.0+mc1.21.11.jar${i % 7 === 0 ? ".disabled" : ""}`,
          name: `Mod Number ${i}`,
          projectId: i % 3 === 0 ? `PID${i}` : null,
        }));
        const projects = Array.from({ length: 200 }, (_, i) => ({ id: `X${i}`, slug: `other-project-${i}-api`, title: `Other Project ${i} Fabric` }));
        // The best of many rounds: a loaded machine slows some of them down, not
        // the matching itself.
        let fastest = Infinity;
        let hits = 0;
        for (let round = 0; round < 50 && fastest >= 20; round++) {
          const t0 = performance.now();
          const index = indexInstalled(files);
          hits = projects.filter((p) => isProjectInstalled(p, index)).length;
          fastest = Math.min(fastest, performance.now() - t0);
        }
        return { fastest, hits };
      });
      await tab.close();
      assertEqual(best.hits, 0, "no false match");
      assert(best.fastest < 20, `matching took ${best.fastest} ms`);
    },
  ],
]);

for (const one of harnesses) await one.close();
fs.rmSync(work, { recursive: true, force: true });
