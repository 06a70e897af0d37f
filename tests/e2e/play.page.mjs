// Play from Home in Chromium against the real back end, on a Fabric profile that
// really starts: the fake internet serves a small 1.21.11 whose client jar is the
// stand-in game and whose loader is the stand-in loader, and the profile's runtime
// is a stand-in "Java 21" that runs this machine's JVM. Covers the preflight
// dialog with its ignores, the report of a game that ran out of memory and a
// player's double-click on the launch buttons.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const build = process.env.QX_BUILD_DIR ?? path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../build");
const gameJar = path.join(build, "tests/minecraft/standin-game.jar");
const loaderJar = path.join(build, "tests/minecraft/standin-loader.jar");
for (const jar of [gameJar, loaderJar])
  if (!existsSync(jar)) {
    console.error(`play.page.mjs: ${jar} is missing (build standin_game and standin_loader)`);
    console.log("suite: 0 passed, 1 failed");
    process.exit(1);
  }
const java = execFileSync("sh", ["-c", 'readlink -f "$(command -v java)"'], { encoding: "utf8" }).trim();

const sha1 = (b) => createHash("sha1").update(b).digest("hex");
const ms = (v) => JSON.stringify(v);
const GAME = readFileSync(gameJar);
const LOADER = readFileSync(loaderJar);
const LOADER_PATH = "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar";
const VERSION = ms({
  id: "1.21.11",
  mainClass: "net.minecraft.client.main.Main",
  downloads: { client: { url: "https://piston-data.mojang.com/client.jar", sha1: sha1(GAME), size: GAME.length } },
  libraries: [],
});
const fixtures = {
  "piston-meta.mojang.com/mc/game/version_manifest_v2.json": ms({
    versions: [{ id: "1.21.11", type: "release", url: "https://piston-meta.mojang.com/v1/1.21.11.json", sha1: sha1(VERSION) }],
  }),
  "piston-meta.mojang.com/v1/1.21.11.json": VERSION,
  "piston-data.mojang.com/client.jar": GAME,
  "meta.fabricmc.net/v2/versions/loader/1.21.11/0.16.9/profile/json": ms({
    id: "fabric-loader-0.16.9-1.21.11",
    mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient",
    libraries: [{ name: "net.fabricmc:fabric-loader:0.16.9", url: "https://maven.fabricmc.net/" }],
  }),
  [`maven.fabricmc.net/${LOADER_PATH}`]: LOADER,
  [`maven.fabricmc.net/${LOADER_PATH}.sha1`]: sha1(LOADER),
};

const h = await startHarness({ fixtures });
const { page } = h;
await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.origin });

async function value(cmd, args = {}) {
  const r = await h.invoke(cmd, args);
  if (r.ok !== true) throw new Error(`${cmd}: ${ms(r)}`);
  return r.value;
}
async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}
const launchButton = page.locator('[data-testid="launch-button"]');
// A button that took another's place takes presses again once its hold is over.
const taking = page.locator(":not([data-held])");
const preflight = page.locator('[role="dialog"][aria-labelledby="preflight-title"]');
const report = page.locator('[role="dialog"][aria-labelledby="error-report-title"]');
const GAME_ENDS = ["exited", "stopped", "crashed"];

try {
  // The stand-in runtime: answers "-version" as 21 and runs the real JVM otherwise.
  const javaPath = path.join(h.homeDir, "jdk21/bin/java");
  mkdirSync(path.dirname(javaPath), { recursive: true });
  writeFileSync(
    javaPath,
    `#!/bin/sh\nif [ "$1" = -version ]; then\n  echo 'openjdk version "21.0.4" 2024-07-16' >&2\n  exit 0\nfi\nexec "${java}" "$@"\n`,
  );
  chmodSync(javaPath, 0o755);

  const account = await value("accounts_add_offline", { username: "Steve" });
  await value("accounts_set_active", { id: account.id });
  // Made as vanilla and then switched, so that creating it deploys nothing into mods/.
  const created = await value("profiles_create", { name: "Play", mcVersion: "1.21.11", modLoader: "vanilla", kind: "custom" });
  const profile = await value("profiles_save", {
    profile: { ...created, modLoader: "fabric", loaderVersion: "0.16.9", javaPath, ramMb: 512 },
  });
  await value("profiles_set_active", { id: profile.id });
  const gameDir = profile.gameDir;
  const mods = path.join(gameDir, "mods");
  mkdirSync(mods, { recursive: true });
  for (const name of ["OptiFine_1.21.11_HD_U_J1.jar", "sodium-fabric-0.6.13+mc1.21.11.jar"]) writeFileSync(path.join(mods, name), "jar");
  const record = path.join(gameDir, "standin-record.json");
  const control = path.join(gameDir, "standin-control.txt");

  // Counts the preflight dialogs the page opens, however briefly.
  await page.addInitScript(() => {
    window.__preflightShown = 0;
    new MutationObserver((changes) => {
      for (const c of changes)
        for (const n of c.addedNodes)
          if (n instanceof Element && (n.matches("#preflight-title") || n.querySelector("#preflight-title"))) window.__preflightShown++;
    }).observe(document, { childList: true, subtree: true });
  });
  const shown = () => page.evaluate(() => window.__preflightShown);

  // Presses Play and waits for the stand-in game to have run and ended.
  async function playThrough() {
    rmSync(record, { force: true });
    // Enabled, and past the hold that follows STOP's giving way to it.
    await launchButton.and(taking).and(page.locator(":enabled")).waitFor({ timeout: 60000 });
    await launchButton.click();
  }
  async function gameRan() {
    await h.until(() => existsSync(record), "the stand-in game's record", 120000);
    await h.until(async () => (await value("launcher_status")).state !== "running", "the game's end", 60000);
  }

  // A player's double-click on `launch`: the second press lands at the first
  // one's point, on the button that took its place, the moment that appears.
  async function doubleClick(launch, takesItsPlace) {
    const box = await launch.boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    // As a player would, once nothing lies over it: the toasts of the last
    // launch and stop cover the editor's corner until they go.
    await h.until(
      () => launch.evaluate((el, [x, y]) => el.contains(document.elementFromPoint(x, y)), [x, y]),
      "the button uncovered",
      60000,
    );
    await page.evaluate(
      ([x, y, name]) => {
        window.__secondPress = null;
        const observer = new MutationObserver(() => {
          const under = document.elementFromPoint(x, y)?.closest("button");
          if (!under || under.textContent.trim() !== name) return;
          observer.disconnect();
          under.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail: 2, clientX: x, clientY: y }));
          window.__secondPress = performance.now();
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      },
      [x, y, takesItsPlace],
    );
    await page.mouse.click(x, y);
    await page.waitForFunction(() => window.__secondPress !== null);
  }
  // The page's own stop orders.
  const stopOrders = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === "/invoke" && JSON.parse(r.postData() ?? "{}").cmd === "launcher_stop") stopOrders.push(r.url());
  });
  const hangs = async () => (await value("launcher_logs")).filter((l) => l.includes("Hanging")).length;

  await runSuite([
    [
      "OptiFine beside Sodium opens the preflight; both ticked + Continue playing ignores both and the game starts",
      async () => {
        await page.goto(h.url);
        await started();
        await playThrough();
        await preflight.waitFor();
        const ids = await preflight.locator("[data-issue]").evaluateAll((els) => els.map((e) => e.getAttribute("data-issue")));
        assertEqual(ids, ["optifine-sodium", "fabric-api-missing"], "issues");
        assertEqual(
          (await preflight.getByRole("button").allTextContents()).slice(-3),
          ["Cancel", "Continue playing", "Continue without OptiFine"],
          "buttons",
        );
        for (const box of await preflight.getByRole("checkbox").all()) await box.check();
        await preflight.getByRole("button", { name: "Continue playing" }).click();
        await preflight.waitFor({ state: "detached" });
        await gameRan();
        // Ignored, not fixed: the jars keep their names; the answers are stored.
        assert(existsSync(path.join(mods, "OptiFine_1.21.11_HD_U_J1.jar")), "OptiFine was renamed");
        const kv = h.readStore().kv;
        assertEqual([kv["preflight_ignore_optifine-sodium"], kv["preflight_ignore_fabric-api-missing"]], ["1", "1"], "stored ignores");
        const stored = JSON.parse(readFileSync(record, "utf8"));
        assertEqual(stored.properties["quarrix.standin.loader"], "fabric", "the loader started the game");
      },
    ],
    [
      "the next Play shows no preflight and starts the game",
      async () => {
        await page.evaluate(() => (window.__preflightShown = 0));
        await playThrough();
        await gameRan();
        assertEqual(await shown(), 0, "preflight dialogs");
      },
    ],
    [
      "a game that runs out of memory and exits 1 opens Out of Memory (RAM); Copy puts the report on the clipboard",
      async () => {
        writeFileSync(control, "oom");
        await playThrough();
        await report.waitFor({ timeout: 120000 });
        assertEqual((await report.locator("#error-report-title").textContent())?.trim(), "Out of Memory (RAM)", "title");
        assert((await report.textContent()).includes("Minecraft exited with code 1."), `report: ${await report.textContent()}`);
        await report.getByRole("button", { name: /Copy Error Report/ }).click();
        await report.getByText("Copied").waitFor();
        const copied = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
        assertEqual(
          copied.slice(0, 4),
          [
            "Quarrix Client Error Diagnostics",
            "Context: Minecraft Game Process Exited Unexpectedly",
            "Category: Out of Memory (RAM)",
            "Message: Minecraft exited with code 1.",
          ],
          "the copied report's head",
        );
        assert(
          copied.some((l) => l.includes('Exception in thread "Render thread" java.lang.OutOfMemoryError: Java heap space')),
          `the console tail: ${copied.slice(-10).join(" | ")}`,
        );
        assertEqual(await shown(), 0, "preflight dialogs");
      },
    ],
    [
      // Every game of this Java 21 profile starts with the launcher's "Startup
      // Optimization: Java 21" note, which once made each crash a Java mismatch.
      "a game that exits 3 with no error of its own is a runtime error, reported with that launch's lines only",
      async () => {
        await report.locator("footer").getByRole("button", { name: "Close" }).click();
        await report.waitFor({ state: "detached" });
        writeFileSync(control, "exit 3");
        await playThrough();
        await report.waitFor({ timeout: 120000 });
        assertEqual((await report.locator("#error-report-title").textContent())?.trim(), "Launch / Runtime Error", "title");
        const lines = await report.locator("pre div").allTextContents();
        const count = (text) => lines.filter((l) => l.includes(text)).length;
        assertEqual([count("Startup Optimization: Java 21"), count("Stand-in game started")], [1, 1], `one launch: ${lines.join(" | ")}`);
        assertEqual(count("OutOfMemoryError"), 0, "the earlier launch's error");
        // The console keeps every launch.
        const all = (await value("launcher_logs")).filter((l) => l.includes("Startup Optimization: Java 21"));
        assert(all.length >= 4, `launches in the log: ${all.length}`);
      },
    ],
    [
      "once a game ends, its profile shows the stored play time",
      async () => {
        await report.locator("footer").getByRole("button", { name: "Close" }).click();
        writeFileSync(control, "hang");
        const before = h.readStore().profiles.find((p) => p.id === profile.id).playTimeSeconds;
        await playThrough();
        await h.until(async () => (await value("launcher_status")).state === "running", "the game running", 120000);
        // A session shorter than a second adds nothing to see.
        const since = Date.now();
        await h.until(() => Date.now() - since >= 1500, "a session of more than a second");
        await page.getByRole("button", { name: "STOP MINECRAFT" }).and(taking).click();
        await h.until(async () => (await value("launcher_status")).state === "stopped", "the game stopped", 60000);
        const after = h.readStore().profiles.find((p) => p.id === profile.id).playTimeSeconds;
        assert(after > before, `play time ${before} -> ${after}`);
        await page.click('[data-nav="play"]');
        await page.locator(`[data-profile="${profile.id}"]:has-text("${after}s played")`).waitFor({ timeout: 60000 });
      },
    ],
    [
      "a double-click on LAUNCH GAME, or on the editor's Launch, starts the game and leaves it running",
      async () => {
        writeFileSync(control, "hang");
        const places = [
          ["home", launchButton, "STOP MINECRAFT"],
          ["play", page.locator("[data-config-panel]").getByRole("button", { name: "Launch", exact: true }), "Stop"],
        ];
        for (const [screen, launch, stopName] of places) {
          await page.click(`[data-nav="${screen}"]`);
          await launch.and(taking).and(page.locator(":enabled")).waitFor();
          const [hung, orders] = [await hangs(), stopOrders.length];
          await doubleClick(launch, stopName);
          // The game got as far as its hang, or something ended it.
          await h.until(async () => (await hangs()) > hung || GAME_ENDS.includes((await value("launcher_status")).state), `${screen}: the game's hang`, 120000);
          assertEqual([(await value("launcher_status")).state, stopOrders.length - orders], ["running", 0], `${screen}: state and stop orders`);
          // Once the hold has passed, the same button stops the game.
          await page.getByRole("button", { name: stopName, exact: true }).and(taking).click();
          await h.until(async () => (await value("launcher_status")).state === "stopped", `${screen}: the game stopped`, 60000);
          assertEqual(stopOrders.length - orders, 1, `${screen}: stop orders`);
        }
      },
    ],
  ]);
} finally {
  await h.close();
}
