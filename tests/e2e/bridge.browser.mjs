// Browser tests: Debian's Chromium, driven by playwright-core, against the
// test bridge (the real back end behind loopback HTTP).
//
//   node tests/e2e/bridge.browser.mjs <bridge url>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { createHash } from "node:crypto";
import { bridgeCalls } from "./bridge_calls.mjs";
import { assert, assertEqual, launchChromium, patience, testCounter } from "./harness.mjs";
import { launchFileTests } from "./launch_files.mjs";

const bridgeUrl = process.argv[2];
if (!bridgeUrl) {
  console.error("usage: bridge.browser.mjs <bridge url>");
  process.exit(2);
}
const { origin, token } = bridgeCalls(bridgeUrl);
const { test, summary } = testCounter();

// A ZIP archive holding one stored entry: the smallest jar the upload accepts.
function storedZip(name, text) {
  const data = Buffer.from(text);
  const fileName = Buffer.from(name);
  let crc = ~0;
  for (const byte of data) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  crc = ~crc >>> 0;
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt32LE(crc, 14);
  local.writeUInt32LE(data.length, 18);
  local.writeUInt32LE(data.length, 22);
  local.writeUInt16LE(fileName.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt32LE(crc, 16);
  central.writeUInt32LE(data.length, 20);
  central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(fileName.length, 28);
  const centralAt = local.length + fileName.length + data.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + fileName.length, 12);
  end.writeUInt32LE(centralAt, 16);
  return Buffer.concat([local, fileName, data, central, fileName, end]);
}

const browser = await launchChromium();

try {
  const page = await browser.newPage();
  page.setDefaultTimeout(patience);
  const consoleErrors = [];
  const failedLoads = [];
  page.on("console", (m) => {
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) consoleErrors.push(m.text());
  });
  // The browser asks for a favicon of its own accord; the page has none.
  page.on("response", (r) => {
    if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) failedLoads.push(`${r.status()} ${r.url()}`);
  });
  const response = await page.goto(bridgeUrl);

  await test("the page is served with the configured policy", async () => {
    assertEqual(response.status(), 200, "status");
    const csp = response.headers()["content-security-policy"] ?? "";
    assert(csp.startsWith("default-src 'self'; script-src 'self' 'sha256-"), `policy: ${csp}`);
  });

  await test("the page invokes a command and receives an event", async () => {
    const result = await page.evaluate(async (limit) => {
      const t = new URLSearchParams(location.search).get("token");
      const events = new EventSource(`/events?token=${encodeURIComponent(t)}`);
      const got = new Promise((resolve, reject) => {
        events.addEventListener("downloads:change", (e) => resolve(JSON.parse(e.data)));
        setTimeout(() => reject(new Error("no downloads:change event")), limit);
      });
      await new Promise((resolve) => events.addEventListener("open", resolve));
      const r = await fetch("/invoke", {
        method: "POST",
        headers: { Authorization: `Bearer ${t}`, "Content-Type": "application/json" },
        // Against the fake internet the runtime download starts, then fails its checksum.
        body: JSON.stringify({ cmd: "system_install_java", args: { major: 21 } }),
      });
      const envelope = await r.json();
      const payload = await got;
      events.close();
      return { status: r.status, envelope, payload };
    }, patience);
    assertEqual(result.status, 200, "invoke status");
    assertEqual(result.envelope.ok, false, "install of a corrupt runtime");
    assert(typeof result.envelope.error === "string" && result.envelope.error !== "", "error sentence");
    assert(Array.isArray(result.payload), `downloads:change payload: ${JSON.stringify(result.payload)}`);
    assertEqual(result.payload[0]?.id, "java-21", "download id");
  });

  await test("an unknown command is rejected with the not-found sentence", async () => {
    const envelope = await page.evaluate(async () => {
      const t = new URLSearchParams(location.search).get("token");
      const r = await fetch(`/invoke?token=${t}`, {
        method: "POST",
        body: JSON.stringify({ cmd: "Profiles_list", args: {} }),
      });
      return r.json();
    });
    assertEqual(envelope, { ok: false, error: "Command Profiles_list not found" }, "envelope");
  });

  await test("requests without the token get 403", async () => {
    const plain = await fetch(`${origin}/invoke`, {
      method: "POST",
      body: JSON.stringify({ cmd: "profiles_list", args: {} }),
    });
    assertEqual(plain.status, 403, "invoke without token");
    const wrong = await fetch(`${origin}/?token=${"0".repeat(64)}`);
    assertEqual(wrong.status, 403, "page with a wrong token");
    const events = await fetch(`${origin}/events`);
    assertEqual(events.status, 403, "events without token");
    const ok = await fetch(`${origin}/invoke`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify({ cmd: "profiles_list", args: {} }),
    });
    assertEqual(ok.status, 200, "invoke with the bearer token");
  });

  await test("a staged jar is uploaded, listed, toggled and removed", async () => {
    // The status is left to the envelope checks here, unlike the launch file tests below.
    const { value } = bridgeCalls(bridgeUrl, { checkStatus: false });
    const jar = storedZip("fabric.mod.json", '{"id":"bridge-test"}');
    const profileId = (await value("profiles_list", {})).profiles[0].id;

    const staged = await value("upload_stage_begin", { fileName: "Bridge Test!.jar" });
    const tmpdir = process.env.QX_BRIDGE_TMPDIR;
    assert(tmpdir && staged.startsWith(`${tmpdir}/quarrix-`), `staged under TMPDIR: ${staged}`);
    assertEqual(await value("upload_stage_chunk", { stagedPath: staged, chunkB64: jar.subarray(0, 10).toString("base64") }), 10, "first chunk");
    assertEqual(await value("upload_stage_chunk", { stagedPath: staged, chunkB64: jar.subarray(10).toString("base64") }), jar.length, "second chunk");

    const stored = await value("mods_upload_file", { profileId, path: staged, kind: "mod" });
    assertEqual(stored, "Bridge Test_.jar", "stored name");
    await value("upload_stage_cleanup", { stagedPath: staged });

    const digest = createHash("sha256").update(jar).digest("hex").slice(0, 16);
    const mine = (list) => list.filter((f) => f.fileName.startsWith("Bridge Test_.jar"));
    assertEqual(mine(await value("mods_list_installed", { profileId })), [
      {
        fileName: "Bridge Test_.jar", name: "Bridge Test_", projectId: null, version: null, enabled: true,
        sizeBytes: jar.length, sha256: digest, kind: "mod", compatible: true, warning: null,
      },
    ], "listed after upload");

    assertEqual(await value("mods_toggle", { profileId, fileName: stored }), null, "toggle");
    const toggled = mine(await value("mods_list_installed", { profileId }));
    assertEqual(toggled.map((f) => [f.fileName, f.enabled]), [["Bridge Test_.jar.disabled", false]], "disabled");

    assertEqual(await value("mods_remove", { profileId, fileName: "Bridge Test_.jar.disabled" }), null, "remove");
    assertEqual(mine(await value("mods_list_installed", { profileId })), [], "listed after removal");
  });

  await test("an inline script is blocked by the policy", async () => {
    const ran = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      document.body.appendChild(s);
      await new Promise((r) => setTimeout(r, 50));
      return window.__inlineRan === true;
    });
    assertEqual(ran, false, "inline script ran");
  });

  await launchFileTests({ test, bridgeUrl });

  await test("the page logged no errors", async () => {
    const unexpected = consoleErrors.filter((e) => !e.includes("Content Security Policy"));
    assertEqual(unexpected, [], "console errors");
    assertEqual(failedLoads, [], "failed loads");
  });
} finally {
  await browser.close();
}

process.exit(summary());
