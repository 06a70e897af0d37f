// Installs over HTTP/2 the way a player's machine would: the real back end
// behind the test bridge reaches hosts that speak HTTP/2 only, through the
// proxy named in its environment, and must come out with every file verified
// although some streams are reset or corrupted on the way.
//
//   node tests/e2e/h2_install.bridge.mjs <bridge url> <fixtures dir> <fake internet's input> <its output>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { createHash, randomBytes } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assert, assertEqual, patience, testCounter } from "./harness.mjs";

const [bridgeUrl, fixtures, netIn, netOut] = process.argv.slice(2);
if (!netOut) {
  console.error("usage: h2_install.bridge.mjs <bridge url> <fixtures dir> <net stdin> <net stdout>");
  process.exit(2);
}
const { value } = bridgeCalls(bridgeUrl);
const { test, summary } = testCounter();

// One line to the fake internet; resolves with its answer line.
async function net(line) {
  const before = fs.readFileSync(netOut, "utf8").split("\n").filter(Boolean).length;
  fs.writeFileSync(netIn, `${line}\n`, { flag: "a" });
  for (const end = Date.now() + patience; Date.now() < end; ) {
    const lines = fs.readFileSync(netOut, "utf8").split("\n").filter(Boolean);
    if (lines.length > before) return lines[before];
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`the fake internet did not answer "${line}"`);
}
async function fault(host, file, kind) {
  assertEqual(await net(`fault ${host} ${file} ${kind}`), "ok", `fault ${kind}`);
}

const sha = (kind, bytes) => createHash(kind).update(bytes).digest("hex");
function serve(url, bytes) {
  const u = new URL(url);
  const file = path.join(fixtures, u.host, u.pathname);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
}

// The hosts were asked, and every request (start-up ones included) went over
// HTTP/2 through the proxy's tunnel.
function assertAllHttp2ThroughTheProxy(log, hosts) {
  for (const host of hosts) assert(host in log, `${host} not asked: ${JSON.stringify(log)}`);
  for (const [host, h] of Object.entries(log)) {
    assertEqual(Object.keys(h.protocols), ["HTTP/2"], `${host} protocols`);
    assertEqual(h.viaProxy, h.requests, `${host} requests through the tunnel`);
  }
}

// ---- Java 21 from the runtime service, as a small archive ----
const javaDir = fs.mkdtempSync(path.join(fixtures, "..", "jre-"));
const top = "jdk-21.0.5+11-jre";
fs.mkdirSync(path.join(javaDir, top, "bin"), { recursive: true });
fs.writeFileSync(
  path.join(javaDir, top, "bin", "java"),
  "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = -version ] || exit 2\n" +
    "echo 'openjdk version \"21.0.5\" 2024-10-15' >&2\necho 'OpenJDK Runtime Environment Temurin-21.0.5+11' >&2\n",
  { mode: 0o755 },
);
const archive = path.join(javaDir, "jre.tar.gz");
execFileSync("tar", ["-czf", archive, "-C", javaDir, top]);
const archiveBytes = fs.readFileSync(archive);
const jreLink = "https://github.com/adoptium/temurin21-binaries/releases/jre.tar.gz";
serve(jreLink, archiveBytes);
serve(
  "https://api.adoptium.net/v3/assets/latest/21/hotspot",
  JSON.stringify([{ binary: { package: { link: jreLink, checksum: sha("sha256", archiveBytes) } } }]),
);

// ---- a game version: client jar and a library window's worth of libraries ----
const id = "1.21.11";
const jar = randomBytes(1 << 20);
const jarUrl = `https://piston-data.mojang.com/v1/objects/${sha("sha1", jar)}/client.jar`;
serve(jarUrl, jar);
const libraries = [];
for (let i = 0; i < 24; i += 1) {
  const bytes = randomBytes(16384 + i * 8192);
  const rel = `com/example/lib${i}/1.0/lib${i}-1.0.jar`;
  const url = `https://libraries.minecraft.net/${rel}`;
  serve(url, bytes);
  libraries.push({ rel, url, sha1: sha("sha1", bytes), size: bytes.length });
}
const versionText = JSON.stringify({
  id,
  type: "release",
  mainClass: "net.minecraft.client.main.Main",
  downloads: { client: { sha1: sha("sha1", jar), size: jar.length, url: jarUrl } },
  libraries: libraries.map((l, i) => ({
    name: `com.example:lib${i}:1.0`,
    downloads: { artifact: { path: l.rel, sha1: l.sha1, size: l.size, url: l.url } },
  })),
});
const versionUrl = `https://piston-meta.mojang.com/v1/packages/${sha("sha1", versionText)}/${id}.json`;
serve(versionUrl, versionText);
serve(
  "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json",
  JSON.stringify({ versions: [{ id, type: "release", url: versionUrl, sha1: sha("sha1", versionText) }] }),
);

const settings = await value("settings_get");
const gameRoot = settings.minecraftRootDir;
await net("log"); // forgets what start-up asked

let java = null;
await test("Java 21 installs from the HTTP/2-only runtime service through the proxy", async () => {
  java = await value("system_install_java", { major: 21 });
  assert(java.endsWith(path.join("quarrix-client", "java", "jre21", "bin", "java")), `path: ${java}`);
  assert(fs.statSync(java).mode & 0o100, "java is executable");
  assertAllHttp2ThroughTheProxy(JSON.parse(await net("log")), ["api.adoptium.net", "github.com"]);
});

await test("a version installs from HTTP/2-only hosts; reset, cut and corrupt streams are fetched again", async () => {
  assert(java !== null, "Java 21 was installed first");
  // Faults on single streams: the other streams of their connections must carry on.
  await fault("libraries.minecraft.net", `/${libraries[3].rel}`, "reset");
  await fault("libraries.minecraft.net", `/${libraries[11].rel}`, "corrupt");
  await fault("piston-data.mojang.com", new URL(jarUrl).pathname, "truncate 65536");

  const done = await value("versions_download", { mcVersion: id, modLoader: "vanilla" });
  assertEqual(
    done,
    { fabricId: null, javaMajor: 21, javaPath: java, librariesDownloaded: libraries.length, mcVersion: id },
    "result",
  );

  const versionDir = path.join(gameRoot, "versions", id);
  assertEqual(sha("sha1", fs.readFileSync(path.join(versionDir, `${id}.json`))), sha("sha1", versionText), "version file");
  assertEqual(sha("sha1", fs.readFileSync(path.join(versionDir, `${id}.jar`))), sha("sha1", jar), "client jar");
  for (const l of libraries)
    assertEqual(sha("sha1", fs.readFileSync(path.join(gameRoot, "libraries", l.rel))), l.sha1, l.rel);
  const left = fs
    .readdirSync(path.join(gameRoot, "libraries"), { recursive: true })
    .filter((f) => /\.tmp(\.\d+)?$|\.part$/.test(f));
  assertEqual(left, [], "no attempt's file left behind");

  const log = JSON.parse(await net("log"));
  assertAllHttp2ThroughTheProxy(log, ["piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net"]);
  // Each faulty file once more, nothing else: the faults broke no other stream.
  assertEqual(log["libraries.minecraft.net"].requests, libraries.length + 2, "library requests");
  assertEqual(log["piston-data.mojang.com"].requests, 2, "client jar requests");
  // The library window shares connections as streams.
  assert(
    log["libraries.minecraft.net"].connections < log["libraries.minecraft.net"].requests,
    `libraries: ${JSON.stringify(log["libraries.minecraft.net"])}`,
  );
  const items = await value("downloads_list");
  assert(
    items.some((d) => d.id === `mc-version-${id}` && d.status === "completed"),
    `downloads: ${JSON.stringify(items)}`,
  );
});

process.exit(summary());
