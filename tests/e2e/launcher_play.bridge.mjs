// A vanilla launch from the browser: Debian's Chromium, driven by
// playwright-core, opens the page served by the test bridge and calls the real
// back end from it, as the page does, while the back end downloads a small
// version from the fake internet and starts the stand-in game.
//
//   node tests/e2e/launcher_play.bridge.mjs <bridge url> <stand-in java>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import fs from "node:fs";
import path from "node:path";
import { assert, assertEqual, launchChromium, patience, testCounter } from "./harness.mjs";

const [bridgeUrl, javaPath] = process.argv.slice(2);
if (!bridgeUrl || !javaPath) {
  console.error("usage: launcher_play.bridge.mjs <bridge url> <stand-in java>");
  process.exit(2);
}

const { test, summary } = testCounter();

const browser = await launchChromium();

try {
  const page = await browser.newPage();
  page.setDefaultTimeout(patience);
  await page.goto(bridgeUrl);

  // Everything below runs inside the page: the calls and the event stream are
  // the page's own transport.
  await page.evaluate(() => {
    const token = new URLSearchParams(location.search).get("token");
    window.__statuses = [];
    window.__invoke = async (cmd, args = {}) => {
      const r = await fetch("/invoke", {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      return r.json();
    };
    window.__value = async (cmd, args = {}) => {
      const envelope = await window.__invoke(cmd, args);
      if (envelope.ok !== true) throw new Error(`${cmd}: ${JSON.stringify(envelope)}`);
      return envelope.value;
    };
    const events = new EventSource(`/events?token=${encodeURIComponent(token)}`);
    events.addEventListener("launcher:status", (e) => window.__statuses.push(JSON.parse(e.data)));
    return new Promise((resolve) => events.addEventListener("open", resolve));
  });

  let profile;
  await test("an offline account and a vanilla profile on the stand-in runtime launch the game", async () => {
    const result = await page.evaluate(async (java) => {
      const account = await window.__value("accounts_add_offline", { username: "Steve" });
      await window.__value("accounts_set_active", { id: account.id });
      const created = await window.__value("profiles_create", {
        name: "Play",
        mcVersion: "1.21.11",
        modLoader: "vanilla",
        kind: "custom",
      });
      const saved = { ...created, javaPath: java, ramMb: 512 };
      await window.__value("profiles_save", { profile: saved });
      const play = await window.__invoke("launcher_play", { profileId: created.id });
      return { profile: saved, play, statuses: window.__statuses.slice() };
    }, javaPath);
    profile = result.profile;
    assertEqual(result.play, { ok: true, value: null }, "launcher_play");
    // The reply comes once the game runs; its status has been published by then,
    // though the event may still be on its way to the page.
    const statuses = await page.evaluate(async () => {
      const end = Date.now() + 60000;
      while (!window.__statuses.some((s) => s.state === "running") && Date.now() < end)
        await new Promise((r) => setTimeout(r, 20));
      return window.__statuses.slice();
    });
    assert(statuses.length >= 3, `statuses: ${JSON.stringify(statuses)}`);
    assertEqual(statuses[0].state, "preparing", "first state");
    assertEqual(statuses[0].message, "Preparing Minecraft 1.21.11 (vanilla)...", "first message");
    assertEqual(statuses[0].profileId, profile.id, "the launching profile");
    const running = statuses.findIndex((s) => s.state === "running");
    assert(running > 0, `no "running" status: ${JSON.stringify(statuses)}`);
    const rising = statuses.slice(0, running + 1).map((s) => s.progress);
    assert(rising.every((p, i) => i === 0 || p >= rising[i - 1]), `progress went down: ${rising}`);
    assertEqual(statuses[running].progress, 100, "running progress");
    const messages = statuses.map((s) => s.message);
    assert(messages.includes("Downloading 1 libraries in parallel..."), `no library set status: ${messages}`);
  });

  await test("the game exits, the log names the launch and the game saw the version and class path", async () => {
    assert(profile, "no profile from the launch");
    const state = await page.evaluate(async () => {
      const end = Date.now() + 60000;
      for (;;) {
        if (window.__statuses.some((s) => s.state === "exited")) return "exited";
        if (Date.now() > end) return (await window.__value("launcher_status")).state;
        await new Promise((r) => setTimeout(r, 50));
      }
    });
    assertEqual(state, "exited", "the event after running");
    const logs = await page.evaluate(() => window.__value("launcher_logs"));
    assert(
      logs.some((line) => line.includes("Launched Minecraft 1.21.11 as Steve")),
      `launch line missing from ${JSON.stringify(logs.slice(-20))}`,
    );
    const record = JSON.parse(fs.readFileSync(path.join(profile.gameDir, "standin-record.json"), "utf8"));
    const at = record.argv.indexOf("--version");
    assert(at >= 0, `argv: ${JSON.stringify(record.argv)}`);
    assertEqual(record.argv[at + 1], "1.21.11", "--version");
    const entries = record.classPath.split(":");
    assert(entries.length === 2, `class path: ${record.classPath}`);
    assert(entries[0].endsWith("/libraries/org/example/helper/1.0/helper-1.0.jar"), `library entry: ${entries[0]}`);
    assert(entries[1].endsWith("/versions/1.21.11/1.21.11.jar"), `client jar entry: ${entries[1]}`);
  });

  await test("a second launch finds every file in place and publishes no download status", async () => {
    assert(profile, "no profile from the launch");
    const result = await page.evaluate(async (id) => {
      window.__statuses = [];
      const play = await window.__invoke("launcher_play", { profileId: id });
      const end = Date.now() + 60000;
      while (!window.__statuses.some((s) => s.state === "exited") && Date.now() < end)
        await new Promise((r) => setTimeout(r, 50));
      return { play, statuses: window.__statuses.slice() };
    }, profile.id);
    assertEqual(result.play, { ok: true, value: null }, "launcher_play");
    const messages = result.statuses.map((s) => s.message ?? "");
    assert(!messages.some((m) => m.startsWith("Downloading")), `download status on a warm launch: ${messages}`);
    assert(result.statuses.some((s) => s.state === "exited"), `states: ${result.statuses.map((s) => s.state)}`);
  });

  await test("a Forge profile is warned before the launch and starts plain Minecraft with a log line", async () => {
    assert(profile, "no profile from the launch");
    const result = await page.evaluate(async (saved) => {
      await window.__value("profiles_save", { profile: { ...saved, modLoader: "forge" } });
      const issues = await window.__value("launcher_preflight", { profileId: saved.id });
      window.__statuses = [];
      const play = await window.__invoke("launcher_play", { profileId: saved.id });
      const end = Date.now() + 60000;
      while (!window.__statuses.some((s) => s.state === "exited") && Date.now() < end)
        await new Promise((r) => setTimeout(r, 50));
      return { issues, play, logs: await window.__value("launcher_logs") };
    }, profile);
    assertEqual(
      result.issues.map((i) => [i.id, i.severity, i.title, i.fixLabel, i.disableFiles]),
      [["loader-unsupported", "warning", "Forge is not supported", null, []]],
      "preflight",
    );
    assertEqual(result.play, { ok: true, value: null }, "launcher_play");
    const line = "[Quarrix] Forge is not supported: starting Minecraft 1.21.11 without it; mods made for Forge will not load.";
    assert(
      result.logs.some((l) => l.endsWith(line)),
      `no loader line in ${JSON.stringify(result.logs.slice(-20))}`,
    );
  });
} finally {
  await browser.close();
}

process.exit(summary());
