// Browser tests: Debian's Chromium, driven by playwright-core, against the
// test bridge (the real back end behind loopback HTTP).
//
//   node tests/e2e/bridge.browser.mjs   (QX_BUILD_DIR names the build, default build/)
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { startHarness } from "./harness.mjs";

// What the Java install asks of the runtime service: one build whose archive
// fails its checksum, so that the download starts and fails with events.
const h = await startHarness({
  fixtures: {
    "api.adoptium.net/v3/assets/latest/21/hotspot": JSON.stringify([
      { binary: { package: { link: "https://github.com/fake/jre.tar.gz", checksum: "0".repeat(64) } } },
    ]),
    "github.com/fake/jre.tar.gz": Buffer.alloc(4096),
  },
});
const bridgeUrl = h.url;
const { origin, token } = h;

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
function assert(cond, message) {
  if (!cond) throw new Error(message);
}
function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${message}: expected ${b}, got ${a}`);
}

try {
  const { page } = h;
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
    const result = await page.evaluate(async () => {
      const t = new URLSearchParams(location.search).get("token");
      const events = new EventSource(`/events?token=${encodeURIComponent(t)}`);
      const got = new Promise((resolve, reject) => {
        events.addEventListener("downloads:change", (e) => resolve(JSON.parse(e.data)));
        setTimeout(() => reject(new Error("no downloads:change event")), 10000);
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
    });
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

  await test("the page logged no errors", async () => {
    const unexpected = consoleErrors.filter((e) => !e.includes("Content Security Policy"));
    assertEqual(unexpected, [], "console errors");
    assertEqual(failedLoads, [], "failed loads");
  });
} finally {
  await h.close();
}

console.log(`suite: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
