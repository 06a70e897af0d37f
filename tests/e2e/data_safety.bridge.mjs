// The store's safety nets end to end: the test bridge (the real back end with
// a headless shell) driven with the hostile input that once lost a player's
// data. It starts the bridge itself, twice where a restart matters.
//
//   node tests/e2e/data_safety.bridge.mjs <bridge executable> <work folder>
//
// The caller sets HTTPS_PROXY and SSL_CERT_FILE (the fake internet). Prints
// "ok - name" / "not ok - name" per test and ends with "suite: N passed, N failed".
import { spawn } from "node:child_process";
import { lstatSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { assertEqual, testCounter } from "./harness.mjs";

const [bridgeExe, work] = process.argv.slice(2);
if (!bridgeExe || !work) {
  console.error("usage: data_safety.bridge.mjs <bridge executable> <work folder>");
  process.exit(2);
}
const home = path.join(work, "home");
const data = path.join(work, "data");
mkdirSync(home, { recursive: true });
mkdirSync(data, { recursive: true });

const { test, summary } = testCounter();

// A bridge process over the work folder's home and data; stop() ends it.
async function startBridge() {
  const child = spawn(bridgeExe, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: data },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`the bridge ended (${code}) before its url`)));
  });
  const url = new URL(JSON.parse(first).url);
  const token = url.searchParams.get("token");
  // The message text is sent as given: deep values cannot go through JSON.stringify.
  async function raw(body) {
    const r = await fetch(`${url.origin}/invoke`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body,
    });
    return { status: r.status, envelope: await r.json() };
  }
  async function invoke(cmd, args) {
    const { status, envelope } = await raw(JSON.stringify({ cmd, args }));
    assertEqual(status, 200, `${cmd} status`);
    return envelope;
  }
  async function stop() {
    child.kill("SIGTERM");
    await exited;
  }
  return { raw, invoke, stop };
}

const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
const exists = (p) => {
  try {
    lstatSync(p);
    return true;
  } catch {
    return false;
  }
};

let bridge = await startBridge();
try {
  await test("clearing data removes a linked game folder, never its target", async () => {
    const target = path.join(home, "elsewhere");
    const world = path.join(target, "saves", "MyWorld", "level.dat");
    const link = path.join(home, "links", "QuarrixGames");
    mkdirSync(path.dirname(world), { recursive: true });
    mkdirSync(path.dirname(link), { recursive: true });
    for (const spelling of ["", "/", "/.", "//", "/./"]) {
      writeFileSync(world, "world");
      symlinkSync(target, link);
      const saved = await bridge.invoke("settings_save", {
        patch: { minecraftRootDir: link + spelling },
      });
      assertEqual(saved.ok, true, `settings_save ${spelling}`);
      const cleared = await bridge.invoke("settings_clear_data", { deleteGameFiles: true });
      assertEqual(cleared, { ok: true, value: null }, `settings_clear_data ${spelling}`);
      assertEqual(exists(link), false, `the link is gone (${spelling})`);
      assertEqual(readFileSync(world, "utf8"), "world", `the world survives (${spelling})`);
    }
  });

  await test("a game folder holding the store is not deleted", async () => {
    const store = path.join(data, "quarrix-client");
    await bridge.invoke("accounts_add_offline", { username: "Alex" });
    for (const spelling of ["", "/.", "//"]) {
      const saved = await bridge.invoke("settings_save", {
        patch: { minecraftRootDir: store + spelling },
      });
      assertEqual(saved.ok, true, `settings_save ${spelling}`);
      const cleared = await bridge.invoke("settings_clear_data", { deleteGameFiles: true });
      assertEqual(
        cleared,
        {
          ok: false,
          error:
            "The game folder holds the launcher's own data; choose another game folder before deleting game files.",
        },
        `settings_clear_data ${spelling}`,
      );
    }
    const accounts = await bridge.invoke("accounts_list", {});
    assertEqual(
      accounts.value.accounts.map((a) => a.username),
      ["Alex"],
      "the store still holds the account",
    );
    // Saves keep working: the store's folder is still there.
    const reset = await bridge.invoke("settings_save", {
      patch: { minecraftRootDir: path.join(home, "games") },
    });
    assertEqual(reset.ok, true, "a later save");
  });

  await test("deep messages get a sentence and the bridge keeps answering", async () => {
    for (const depth of [128, 50000, 100000]) {
      const { status, envelope } = await bridge.raw(
        `{"cmd":"settings_save","args":{"patch":${nested(depth - 2)}}}`,
      );
      assertEqual(status, 400, `status at ${depth}`);
      assertEqual(envelope, { ok: false, error: "Invalid command message." }, `at ${depth}`);
      const next = await bridge.invoke("settings_get", {});
      assertEqual(next.ok, true, `settings_get after ${depth}`);
    }
  });

  await test("a layout past its bounds is refused; the store survives a restart", async () => {
    await bridge.invoke("accounts_add_offline", { username: "Steve" });
    const usernames = async () =>
      (await bridge.invoke("accounts_list", {})).value.accounts.map((a) => a.username).sort();
    const before = await usernames();
    const hud = (layout) =>
      bridge.raw(`{"cmd":"profiles_save_hud","args":{"profileId":"prof-pvp","layout":${layout}}}`);
    // Deeper than a layout may be, shallow enough for the message check.
    assertEqual(
      await hud(nested(9)),
      {
        status: 200,
        envelope: { ok: false, error: "The HUD layout is nested deeper than 8 levels." },
      },
      "9 levels",
    );
    assertEqual(
      await hud(`{"x":[${"{},".repeat(100000)}{}]}`),
      {
        status: 200,
        envelope: { ok: false, error: "The HUD layout holds more than 8192 values." },
      },
      "a hundred thousand empty objects",
    );
    assertEqual(
      await hud(nested(200)),
      { status: 400, envelope: { ok: false, error: "Invalid command message." } },
      "200 levels",
    );
    const profile = (await bridge.invoke("profiles_list", {})).value.profiles.find(
      (p) => p.id === "prof-pvp",
    );
    const text = JSON.stringify({
      cmd: "profiles_save",
      args: { profile: { ...profile, hudLayout: 0 } },
    });
    const save = (layout) => bridge.raw(text.replace('"hudLayout":0', `"hudLayout":${layout}`));
    const shallow = await save(nested(3));
    assertEqual([shallow.status, shallow.envelope.ok], [200, true], "profiles_save with 3 levels");
    assertEqual(
      await save(nested(130)),
      { status: 400, envelope: { ok: false, error: "Invalid command message." } },
      "profiles_save with 130 levels",
    );
    // The deepest layout the page may save is taken.
    const kept = await hud(nested(8));
    assertEqual([kept.status, kept.envelope.ok], [200, true], "8 levels");

    await bridge.stop();
    bridge = await startBridge();
    const after = await usernames();
    assertEqual(after, before, "the accounts after a restart");
    assertEqual(after.includes("Steve"), true, "Steve is still there");
    const profiles = await bridge.invoke("profiles_list", {});
    const pvp = profiles.value.profiles.find((p) => p.id === "prof-pvp");
    let depth = 0;
    for (let v = pvp.hudLayout; Array.isArray(v); v = v[0]) depth += 1;
    assertEqual(depth, 8, "the stored layout read back");
  });
} finally {
  await bridge.stop();
  rmSync(path.join(home, "links"), { recursive: true, force: true });
}

process.exit(summary());
