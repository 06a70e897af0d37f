// What every browser-test file starts with: a fresh data folder, the fake
// internet (with the file's fixtures), the test bridge (the real back end over
// loopback HTTP) and Debian's Chromium, whose traffic to every outside host goes
// through the fake internet's proxy with its test CA accepted.
//
//   const h = await startHarness({ fixtures: { "api.example/v1/x": "{...}" } });
//   (also: `store`, a store file written before the bridge starts; `env`, more
//   variables for the bridge, e.g. XDG_RUNTIME_DIR, or QX_BRIDGE_SITE in place of
//   the test site that the bridge names whatever the build was configured with;
//   `pageDir`, a page built with other build settings (buildPage) that the
//   browser is given in place of the bridge's embedded one)
//   await h.page.goto(h.url);
//   ...
//   await h.close();
//
// Test files (tests/e2e/*.page.mjs) print "ok - name" / "not ok - name" and end with
// "suite: N passed, N failed" through runSuite(); the bridge suites, which set up
// between tests, do the same through testCounter().
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const require = createRequire(path.join(root, "ui/package.json"));

const build = process.env.QX_BUILD_DIR ?? path.join(root, "build");
// The bridge the tests run: also the executable an update install would replace.
export const bridgeExe = path.join(build, "tests/testbridge/quarrix-testbridge");
const fakenetExe = path.join(build, "tests/fakenet/fakenet-server");
// The product site the bridge names; the fake internet answers for it.
const TEST_SITE_URL = "https://quarrix-client.example";
// How long a test waits for a state (a line, an element, an event) before it
// fails: far beyond what the page and the bridge need, even beside a full build.
export const patience = 60000;

// Lines of a child's standard output, one promise per line in order.
function lineReader(stream) {
  const waiting = [];
  const ready = [];
  createInterface({ input: stream }).on("line", (line) => {
    const w = waiting.shift();
    if (w) w(line);
    else ready.push(line);
  });
  return (timeoutMs = patience) =>
    ready.length > 0
      ? Promise.resolve(ready.shift())
      : new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error("no line within the time")), timeoutMs);
          waiting.push((line) => {
            clearTimeout(timer);
            resolve(line);
          });
        });
}

// Debian's Chromium, headless and quiet, driven by playwright-core; `args` adds
// switches. The package is loaded here, not on import: the bridge suites that
// take only the test helpers from this file run without a browser.
export async function launchChromium(args = []) {
  const { chromium } = require("playwright-core");
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...args,
    ],
  });
}

// `modrinth` (optional) is a fake catalogue object, served as fakenet-server --modrinth.
// `chromiumArgs` adds switches to the browser (fake capture devices, for example).
export async function startHarness({
  fixtures = {},
  store = null,
  env: extraEnv = {},
  modrinth = null,
  chromiumArgs = [],
  pageDir = null,
} = {}) {
  // Before any child starts, so that a missing package leaves nothing running.
  require("playwright-core");
  const work = mkdtempSync(path.join(tmpdir(), "qx-e2e-"));
  const fixtureDir = path.join(work, "fixtures");
  for (const [rel, body] of Object.entries(fixtures)) {
    const file = path.join(fixtureDir, rel);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, body);
  }
  mkdirSync(fixtureDir, { recursive: true });
  const home = path.join(work, "home");
  const data = path.join(work, "data");
  mkdirSync(home);
  mkdirSync(data);
  if (store) {
    mkdirSync(path.join(data, "quarrix-client"), { recursive: true });
    writeFileSync(path.join(data, "quarrix-client", "quarrix-client-db.json"), JSON.stringify(store));
  }

  const children = [];
  const stderr = [];
  const netArgs = ["--fixtures", fixtureDir, "--stdin"];
  if (modrinth) {
    writeFileSync(path.join(work, "catalogue.json"), JSON.stringify(modrinth));
    netArgs.push("--modrinth", path.join(work, "catalogue.json"));
  }
  const net = spawn(fakenetExe, netArgs, { stdio: ["pipe", "pipe", "pipe"] });
  children.push(net);
  net.stderr.on("data", (d) => stderr.push(`fakenet: ${d}`));
  const netLine = lineReader(net.stdout);
  const ready = JSON.parse(await netLine());

  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: data,
    HTTPS_PROXY: ready.proxy,
    https_proxy: ready.proxy,
    SSL_CERT_FILE: ready.ca,
    // No keyring here: tokens go to the owner-only file.
    DBUS_SESSION_BUS_ADDRESS: "disabled:",
    QX_BRIDGE_SITE: TEST_SITE_URL,
    ...extraEnv,
  };
  const bridge = spawn(bridgeExe, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  children.push(bridge);
  bridge.stderr.on("data", (d) => stderr.push(`bridge: ${d}`));
  const { url } = JSON.parse(await lineReader(bridge.stdout)());
  const origin = new URL(url).origin;
  const token = new URL(url).searchParams.get("token");

  const browser = await launchChromium([`--proxy-server=${ready.proxy}`, ...chromiumArgs]);
  const context = await browser.newContext({
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 800 },
    reducedMotion: "reduce",
  });
  context.setDefaultTimeout(patience);
  const page = await context.newPage();
  if (pageDir) await servePageFrom(page, origin, pageDir);

  const auth = { Authorization: `Bearer ${token}` };
  const h = {
    url,
    origin,
    token,
    page,
    browser,
    dataDir: data,
    homeDir: home,
    fixtureDir,
    storePath: path.join(data, "quarrix-client", "quarrix-client-db.json"),
    readStore() {
      return JSON.parse(readFileSync(h.storePath, "utf8"));
    },
    // A command called the way the page calls it; answers the envelope.
    async invoke(cmd, args = {}) {
      const r = await fetch(`${origin}/invoke`, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      return r.json();
    },
    async get(p) {
      return (await fetch(`${origin}${p}`, { headers: auth })).json();
    },
    async post(p, body) {
      const r = await fetch(`${origin}${p}`, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      return { status: r.status, body: await r.json() };
    },
    // A line for the fake internet ("fault HOST PATH KIND ARG", "clear").
    async net(line) {
      net.stdin.write(`${line}\n`);
      const answer = await netLine();
      if (answer !== "ok") throw new Error(`fakenet: ${answer}`);
    },
    // What the fake internet has served so far: [{method, host, target, body}].
    async requests() {
      net.stdin.write("requests\n");
      return JSON.parse(await netLine());
    },
    // Waits until `fn` returns a truthy value; answers it.
    async until(fn, what, timeoutMs = patience) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const v = await fn();
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    async close() {
      await browser.close().catch(() => undefined);
      for (const c of children) c.kill("SIGTERM");
      // A child ended by a signal has no exit code, only a signal code.
      await Promise.all(
        children.map((c) => (c.exitCode === null && c.signalCode === null ? new Promise((r) => c.once("exit", r)) : null)),
      );
      rmSync(work, { recursive: true, force: true });
    },
    stderr,
  };
  return h;
}

// Builds the page from ui/ with the given build settings (QUARRIX_SITE_URL,
// QUARRIX_COMMUNITY_URL) into a new folder, and answers the folder.
export function buildPage(settings) {
  const out = mkdtempSync(path.join(tmpdir(), "qx-page-"));
  const r = spawnSync("npx", ["vite", "build", "--outDir", out, "--emptyOutDir", "--logLevel", "error"], {
    cwd: path.join(root, "ui"),
    env: { ...process.env, QUARRIX_SITE_URL: "", QUARRIX_COMMUNITY_URL: "", ...settings },
    encoding: "utf8",
    timeout: 300000,
  });
  if (r.status !== 0) throw new Error(`page build failed: ${r.stderr || r.error}`);
  return out;
}

const CONTENT_TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".png": "image/png", ".jpg": "image/jpeg" };

// The page's own files from `dir`; the bridge still answers everything else
// (its API, its events) and its document headers (the content policy) stay.
async function servePageFrom(page, origin, dir) {
  await page.route(`${origin}/**`, async (route) => {
    const url = new URL(route.request().url());
    const isDocument = url.pathname === "/" || url.pathname === "/index.html";
    if (route.request().method() !== "GET" || (!isDocument && !url.pathname.startsWith("/assets/"))) return route.continue();
    const rel = isDocument ? "index.html" : url.pathname.slice(1);
    const file = path.join(dir, rel);
    if (!file.startsWith(dir + path.sep)) return route.abort();
    // The document keeps the bridge's headers but for the ones about its own body.
    const kept = isDocument ? Object.entries((await route.fetch()).headers()) : [];
    const headers = Object.fromEntries(kept.filter(([k]) => !/^content-(length|encoding|type)$/i.test(k)));
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return route.fulfill({ status: 404, body: "" });
    }
    return route.fulfill({ status: 200, headers: { ...headers, "content-type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" }, body });
  });
}

// Tests run one at a time as the file reaches them: `test` prints "ok - name" or
// "not ok - name" with the failure; `summary` prints the suite line and answers
// the exit code. For files that set things up between tests.
export function testCounter() {
  let passed = 0;
  let failed = 0;
  return {
    async test(name, fn) {
      try {
        await fn();
        passed += 1;
        console.log(`ok - ${name}`);
      } catch (e) {
        failed += 1;
        console.log(`not ok - ${name}\n  ${String(e && e.stack ? e.stack : e).replace(/\n/g, "\n  ")}`);
      }
    },
    summary() {
      console.log(`suite: ${passed} passed, ${failed} failed`);
      return failed === 0 ? 0 : 1;
    },
  };
}

// Runs named tests in order and prints the suite line; exits non-zero on a failure.
export async function runSuite(tests) {
  const { test, summary } = testCounter();
  for (const [name, fn] of tests) await test(name, fn);
  process.exitCode = summary();
}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${message}: expected ${b}, got ${a}`);
}
