// Browser tests of the imports: Debian's Chromium, driven by playwright-core,
// against the test bridge (the real back end behind loopback HTTP).
//
//   node tests/e2e/imports.browser.mjs <bridge url>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assert, assertEqual, launchChromium, patience, testCounter } from "./harness.mjs";

const bridgeUrl = process.argv[2];
if (!bridgeUrl) {
  console.error("usage: imports.browser.mjs <bridge url>");
  process.exit(2);
}
// The status is left to the envelope checks.
const { origin, token, invoke } = bridgeCalls(bridgeUrl, { checkStatus: false });
const { test, summary } = testCounter();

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
    local.writeUInt16LE(0x21, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    parts.push(local, name, data);
    const head = Buffer.alloc(46);
    head.writeUInt32LE(0x02014b50, 0);
    head.writeUInt16LE(0x031e, 4);
    head.writeUInt16LE(20, 6);
    head.writeUInt16LE(0x21, 14);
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

const work = fs.mkdtempSync(path.join(os.tmpdir(), "qx-imports-e2e-"));
const browser = await launchChromium();

try {
  const page = await browser.newPage();
  page.setDefaultTimeout(patience);
  await page.goto(bridgeUrl);
  const listed = await invoke("profiles_list", {});
  assert(listed.ok, `profiles_list: ${JSON.stringify(listed)}`);
  const profile = listed.value.profiles[0];
  const gameDir = profile.gameDir;

  await test("a world archive given by path arrives with progress events ending in Done", async () => {
    const region = "r".repeat(300000);
    const archive = path.join(work, "Browser World.zip");
    fs.writeFileSync(archive, zip([
      { name: "Browser World/level.dat", data: "LEVEL" },
      { name: "Browser World/region/r.0.0.mca", data: region },
      { name: "readme.txt", data: "skip me" },
    ]));
    const result = await page.evaluate(async ({ profileId, archivePath, limit }) => {
      const t = new URLSearchParams(location.search).get("token");
      const events = new EventSource(`/events?token=${encodeURIComponent(t)}`);
      const seen = [];
      const done = new Promise((resolve, reject) => {
        events.addEventListener("world-import-progress", (e) => {
          const p = JSON.parse(e.data);
          seen.push(p);
          if (p.stage === "Done") resolve();
        });
        setTimeout(() => reject(new Error(`no Done event: ${JSON.stringify(seen)}`)), limit);
      });
      await new Promise((resolve) => events.addEventListener("open", resolve));
      const r = await fetch("/invoke", {
        method: "POST",
        headers: { Authorization: `Bearer ${t}`, "Content-Type": "application/json" },
        body: JSON.stringify({
          cmd: "worlds_import_offline",
          args: { profileId, mode: "zip", path: archivePath },
        }),
      });
      const envelope = await r.json();
      await done;
      events.close();
      return { envelope, seen };
    }, { profileId: profile.id, archivePath: archive, limit: patience });
    assertEqual(result.envelope.ok, true, `import: ${JSON.stringify(result.envelope)}`);
    const v = result.envelope.value;
    assertEqual(Object.keys(v), ["worldName", "destination", "filesCopied", "totalBytes", "elapsedMs"], "result keys");
    assertEqual([v.worldName, v.filesCopied, v.totalBytes], ["Browser World", 2, 300005], "result");
    const first = result.seen[0];
    const last = result.seen[result.seen.length - 1];
    assertEqual(first, { bytesCopied: 0, percent: 1, stage: "Extracting world archive...", totalBytes: 300012, worldName: "Browser World" }, "first event");
    assertEqual(last, { bytesCopied: 300005, percent: 100, stage: "Done", totalBytes: 300012, worldName: "Browser World" }, "last event");
    const saved = path.join(gameDir, "saves", "Browser World");
    assertEqual(v.destination, saved, "destination");
    assertEqual(fs.readFileSync(path.join(saved, "level.dat"), "utf8"), "LEVEL", "level.dat");
    assertEqual(fs.statSync(path.join(saved, "region/r.0.0.mca")).size, region.length, "region size");
    assert(!fs.existsSync(path.join(saved, "readme.txt")), "readme.txt was unpacked");
  });

  await test("a direct import through the picker replaces a planted link instead of writing through it", async () => {
    const victim = path.join(work, "victim.txt");
    fs.writeFileSync(victim, "precious");
    const target = path.join(gameDir, "schematics");
    fs.mkdirSync(target, { recursive: true });
    fs.symlinkSync(victim, path.join(target, "house.schem"));
    const archive = path.join(work, "builds.zip");
    fs.writeFileSync(archive, zip([
      { name: "a/b/house.schem", data: "HOUSE" },
      { name: "readme.txt", data: "r" },
      { name: "__MACOSX/a/._house.schem", data: "mac" },
    ]));
    const pick = await fetch(`${origin}/test/pick`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ files: [archive] }),
    });
    assertEqual(pick.status, 204, "scripted picker");
    const envelope = await page.evaluate(async (profileId) => {
      const t = new URLSearchParams(location.search).get("token");
      const r = await fetch("/invoke", {
        method: "POST",
        headers: { Authorization: `Bearer ${t}`, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd: "mods_import_direct", args: { profileId, importerId: "litematica" } }),
      });
      return r.json();
    }, profile.id);
    assertEqual(envelope, { ok: true, value: { count: 1, files: ["house.schem"], importerId: "litematica", modName: "Litematica / Schematics", targetDir: target } }, "envelope");
    assertEqual(fs.readFileSync(victim, "utf8"), "precious", "the link's target");
    const st = fs.lstatSync(path.join(target, "house.schem"));
    assert(st.isFile() && !st.isSymbolicLink(), "house.schem is a plain file");
    assertEqual(fs.readFileSync(path.join(target, "house.schem"), "utf8"), "HOUSE", "house.schem");
    assertEqual(fs.readdirSync(target), ["house.schem"], "schematics folder");
  });
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}

process.exit(summary());
