// The Accounts, Settings (with the Debug Center) and Optimize screens in
// Chromium against the real back end and the fake internet: what each control
// writes to the store file, the game folders and the page's local storage.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const ms = (v) => JSON.stringify(v);

// A Java 21 runtime as the runtime service ships it: one top folder holding
// bin/java, here a script that answers -version like the real one.
function fakeRuntimeArchive() {
  const dir = mkdtempSync(path.join(tmpdir(), "qx-jre-"));
  const top = path.join(dir, "jdk-21.0.5+11-jre");
  mkdirSync(path.join(top, "bin"), { recursive: true });
  writeFileSync(
    path.join(top, "bin/java"),
    "#!/bin/sh\necho 'openjdk version \"21.0.5\" 2024-10-15' >&2\necho 'OpenJDK Runtime Environment Temurin-21.0.5+11 (build 21.0.5+11)' >&2\n",
    { mode: 0o755 },
  );
  writeFileSync(path.join(top, "release"), 'JAVA_VERSION="21.0.5"\n');
  execFileSync("tar", ["-czf", path.join(dir, "jre.tar.gz"), "-C", dir, "jdk-21.0.5+11-jre"]);
  const bytes = readFileSync(path.join(dir, "jre.tar.gz"));
  rmSync(dir, { recursive: true, force: true });
  return bytes;
}
const runtime = fakeRuntimeArchive();

// Tokens of the fake Microsoft chain: none may reach the debug report.
const SECRETS = {
  code: "M.C5-e2e-code-5d1f",
  msAccess: "ms-access-e2e-91c4",
  refresh: "ms-refresh-e2e-77ab",
  xbl: "xbl-token-e2e-3e0d",
  xsts: "xsts-token-e2e-c2f8",
  minecraft: "mc-token-e2e-a6b9",
};

// A 64 x 64 grey skin for Home's preview: a missing one would send the page to
// other skin services and fill the console.
function skinPng() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(64, 0);
  ihdr.writeUInt32BE(64, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(64 * 4, 0x80)]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(Array.from({ length: 64 }, () => row)))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const HEAD_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
// A staged build the site knows only by its digest: an ELF header, then a tag.
const STAGED = Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0]), Buffer.alloc(56), Buffer.from("staged e2e")]);
const STAGED_SHA = createHash("sha256").update(STAGED).digest("hex");
const fixtures = {
  [`quarrix-client.example/api/client/releases/by-sha/${STAGED_SHA}`]: ms({
    platform: "linux",
    fileName: "builds/quarrix-client-staged.exe",
    downloadUrl: "https://quarrix-client.example/downloads/builds/quarrix-client-staged.exe",
    sha256: STAGED_SHA,
    sizeBytes: STAGED.length,
  }),
  "quarrix-client.example/downloads/builds/quarrix-client-staged.exe": STAGED,
  "api.adoptium.net/v3/assets/latest/21/hotspot": ms([
    {
      binary: {
        package: {
          link: "https://github.com/adoptium/temurin21-binaries/releases/download/jdk-21.0.5/jre.tar.gz",
          checksum: createHash("sha256").update(runtime).digest("hex"),
        },
      },
    },
  ]),
  "github.com/adoptium/temurin21-binaries/releases/download/jdk-21.0.5/jre.tar.gz": runtime,
  "login.live.com/oauth20_token.srf": ms({
    access_token: SECRETS.msAccess,
    token_type: "bearer",
    refresh_token: SECRETS.refresh,
    expires_in: 3600,
  }),
  "user.auth.xboxlive.com/user/authenticate": ms({ Token: SECRETS.xbl, DisplayClaims: { xui: [{ uhs: "user-hash" }] } }),
  "xsts.auth.xboxlive.com/xsts/authorize": ms({ Token: SECRETS.xsts, DisplayClaims: { xui: [{ uhs: "user-hash" }] } }),
  "api.minecraftservices.com/authentication/login_with_xbox": ms({ access_token: SECRETS.minecraft, expires_in: 3600 }),
  "api.minecraftservices.com/entitlements/mcstore": ms({ items: [{ name: "game_minecraft" }] }),
  "api.minecraftservices.com/minecraft/profile": ms({ id: "0123456789abcdef0123456789abcdef", name: "Steve", skins: [] }),
};
const SKIN_PNG = skinPng();
for (const name of ["Steve", "Builder_7", "Second_1"]) {
  for (const size of [24, 32, 36, 64]) fixtures[`mc-heads.net/avatar/${name}/${size}`] = HEAD_PNG;
  fixtures[`mc-heads.net/skin/${name}`] = SKIN_PNG;
}

const h = await startHarness({ fixtures });
const { page } = h;
await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.origin });
const consoleErrors = [];
page.on("console", (m) => {
  if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) consoleErrors.push(m.text());
});

const settingsOf = () => JSON.parse(h.readStore().kv.settings);
const profileOf = (id) => h.readStore().profiles.find((p) => p.id === id);
const main = page.locator("main");

// A toast with exactly this title and detail.
async function toast(title, detail = "") {
  await h.until(
    async () => (await page.locator('[role="status"]').allTextContents()).includes(title + detail),
    `the toast "${title}" / "${detail}"`,
  );
}
async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}
async function show(nav) {
  await page.locator(`nav[aria-label="Main"] [data-nav="${nav}"]`).click();
}
async function showSettings() {
  await show("settings");
  await main.getByRole("heading", { name: "Settings", exact: true }).waitFor();
}
const unsavedMark = () => main.getByText("Unsaved changes", { exact: true });
const advancedHead = () => main.getByRole("button", { name: /Advanced Java & Storage Options/ });
async function openAdvanced() {
  if ((await main.locator('[data-section="advanced"]').count()) === 0) await advancedHead().click();
  await main.locator('[data-section="advanced"]').waitFor();
}

try {
  await page.goto(h.url);
  await started();

  await runSuite([
    [
      "Accounts: offline add (Enter refuses two letters), switch, search and remove",
      async () => {
        await show("accounts");
        await main.getByRole("heading", { name: "Your Accounts" }).waitFor();
        const name = main.getByPlaceholder("Username (3-16 chars)");
        await name.fill("ab");
        assert(await main.getByRole("button", { name: "Add", exact: true }).isDisabled(), "Add with two letters");
        await name.press("Enter");
        await toast("Invalid Username", "Check username format");
        assertEqual(h.readStore().accounts, [], "nothing stored");

        for (const user of ["Builder_7", "Second_1"]) {
          await name.fill(user);
          await main.getByRole("button", { name: "Add", exact: true }).click();
          await toast("Offline Profile Created", user);
          await h.until(async () => (await name.inputValue()) === "", "the field emptied");
        }
        const cards = main.locator("[data-account]");
        await h.until(async () => (await cards.count()) === 2, "two cards");
        const stored = h.readStore().accounts;
        assertEqual(stored.map((a) => [a.username, a.type]), [["Builder_7", "offline"], ["Second_1", "offline"]], "stored");
        const card = (user) => cards.filter({ hasText: user });

        // Whichever is not active gets "Use Account"; switch to it.
        const inactive = (await card("Builder_7").getByRole("button", { name: "Use Account" }).count()) ? "Builder_7" : "Second_1";
        await card(inactive).getByRole("button", { name: "Use Account" }).click();
        await toast("Account Switched", inactive);
        await card(inactive).getByText("Active Account").waitFor();
        const other = inactive === "Builder_7" ? "Second_1" : "Builder_7";
        await card(other).getByRole("button", { name: "Use Account" }).waitFor();
        assertEqual(h.readStore().kv.active_account_id, stored.find((a) => a.username === inactive).id, "stored active id");

        const search = main.getByPlaceholder("Search accounts...");
        await search.fill("SECOND");
        await h.until(async () => (await cards.allTextContents()).join("|").includes("Second_1") && (await cards.count()) === 1, "one match");
        await search.fill("offline");
        await h.until(async () => (await cards.count()) === 2, "both offline accounts");
        await search.fill("nobody");
        await h.until(async () => (await cards.count()) === 0, "no card");
        await search.fill("");

        await card("Second_1").getByTitle("Remove account").click();
        await toast("Account Removed", "Second_1");
        await h.until(async () => (await cards.count()) === 1, "one card left");
        assertEqual(h.readStore().accounts.map((a) => a.username), ["Builder_7"], "stored after remove");
      },
    ],
    [
      "Accounts: Microsoft sign-in adds the account; a closed window is Cancelled",
      async () => {
        const signInWindow = async () => (await h.get("/test/windows")).find((w) => w.label.startsWith("ms-auth-"));
        const button = main.getByRole("button", { name: /Continue with Microsoft/ });
        await button.click();
        const w = await h.until(signInWindow, "the sign-in window");
        assert(await button.isDisabled(), "busy while the window is open");
        const nav = await h.post("/test/navigate", {
          label: w.label,
          url: `https://login.live.com/oauth20_desktop.srf?code=${SECRETS.code}&state=x`,
        });
        assertEqual(nav.status, 200, "navigate");
        await toast("Microsoft Account Added", "Signed in as Steve");
        await main.locator("[data-account]", { hasText: "Steve" }).getByText("Microsoft Account").waitFor();
        assert(
          h.readStore().accounts.some((a) => a.username === "Steve" && a.type === "microsoft"),
          "stored Microsoft account",
        );

        await button.click();
        const again = await h.until(signInWindow, "a second sign-in window");
        assertEqual((await h.post("/test/close-window", { label: again.label })).status, 200, "close");
        await toast("Microsoft Sign-In Failed", "Cancelled");
        await h.until(async () => !(await button.isDisabled()), "the busy mark ended");
      },
    ],
    [
      "Settings: an edit shows the unsaved mark, saves to the store file and shows again after a reload",
      async () => {
        await showSettings();
        const before = settingsOf();
        const keepLogs = main.getByRole("switch", { name: "Keep Logs Open" });
        assertEqual(await keepLogs.isChecked(), before.keepLogsOpen, "switch shows the stored value");
        assertEqual(await unsavedMark().count(), 0, "no mark at first");
        await keepLogs.click();
        await main.getByRole("slider", { name: "Default Memory Allocation" }).fill("3072");
        await unsavedMark().waitFor();
        await main.getByRole("button", { name: "Save Changes" }).click();
        await toast("Settings Saved", "Launcher preferences updated.");
        await unsavedMark().waitFor({ state: "detached" });
        assertEqual(settingsOf(), { ...before, keepLogsOpen: !before.keepLogsOpen, defaultRamMb: 3072 }, "stored settings");

        await page.reload();
        await started();
        await showSettings();
        assertEqual(await main.getByRole("switch", { name: "Keep Logs Open" }).isChecked(), !before.keepLogsOpen, "after reload");
        assertEqual(await main.locator("[data-ram]").textContent(), "3.0 GB", "memory after reload");
        assertEqual(await unsavedMark().count(), 0, "no mark after reload");
      },
    ],
    [
      "Settings: Hide 3D Character is stored at once with its event, without the unsaved mark, and Home drops the preview",
      async () => {
        const preview = page.locator("[data-skin-preview]");
        const homeDrawn = () => page.locator('[data-testid="home-username"]').waitFor();
        await show("home");
        await homeDrawn();
        await preview.waitFor();
        await showSettings();
        const storeBefore = readFileSync(h.storePath, "utf8");
        await page.evaluate(() => {
          window.__prefs = 0;
          window.addEventListener("quarrix:prefs", () => (window.__prefs += 1));
        });
        const hide = main.getByRole("switch", { name: "Hide 3D Character" });
        await hide.click();
        assertEqual(await page.evaluate(() => [localStorage.getItem("quarrix_hide_3d"), window.__prefs]), ["1", 1], "storage and event");
        assertEqual(await unsavedMark().count(), 0, "no unsaved mark");
        assertEqual(readFileSync(h.storePath, "utf8"), storeBefore, "store untouched");
        // Home, reached without saving, reads the stored value and draws no preview.
        await show("home");
        await homeDrawn();
        assertEqual(await preview.count(), 0, "preview while hidden");
        await showSettings();
        assert(await main.getByRole("switch", { name: "Hide 3D Character" }).isChecked(), "still on");
        // Turned off again, the preview comes back.
        await main.getByRole("switch", { name: "Hide 3D Character" }).click();
        await show("home");
        await homeDrawn();
        await preview.waitFor();
        await showSettings();
      },
    ],
    [
      "Settings: Download Java 21 installs the runtime; automatic stays automatic, a chosen runtime moves",
      async () => {
        await openAdvanced();
        const dataDir = main.getByRole("textbox", { name: "Minecraft Data Directory" });
        const storedDir = settingsOf().minecraftRootDir;
        assertEqual(settingsOf().defaultJavaPath, null, "automatic at first");
        await dataDir.fill("/tmp/an-unsaved-edit");
        await unsavedMark().waitFor();
        await main.getByRole("button", { name: "Download Java 21" }).click();
        await toast("Java 21 Installed", "The verified runtime is ready to use.");
        const installed = path.join(h.dataDir, "quarrix-client/java/jre21/bin/java");
        assert(existsSync(installed), `no runtime at ${installed}`);
        assertEqual(settingsOf().defaultJavaPath, null, "automatic stays automatic");
        assertEqual(await dataDir.inputValue(), storedDir, "the unsaved edit is dropped");
        assertEqual(await unsavedMark().count(), 0, "no mark");
        const choice = main.getByRole("combobox", { name: "Java Runtime" });
        assert((await choice.locator("option").allTextContents()).includes("Java 21 (21.0.5 · Eclipse Temurin)"), "listed");

        // A runtime other than the new one is chosen and saved; the next install moves it.
        const other = await choice.locator("option").evaluateAll(
          (os, p) => os.map((o) => o.value).find((v) => v !== "" && v !== p),
          installed,
        );
        assert(other, "a second runtime to choose");
        await choice.selectOption(other);
        await main.getByRole("button", { name: "Save Changes" }).click();
        await toast("Settings Saved", "Launcher preferences updated.");
        assertEqual(settingsOf().defaultJavaPath, other, "chosen");
        await main.getByRole("button", { name: "Download Java 21" }).click();
        await h.until(async () => settingsOf().defaultJavaPath === installed, "the choice moved to the new runtime");
        await h.until(async () => (await choice.inputValue()) === installed, "the screen shows the new runtime");
      },
    ],
    [
      "Settings: a staged build by SHA-256, typed with spaces, is saved under the staged folder; an unknown one fails",
      async () => {
        await openAdvanced();
        const field = main.getByRole("textbox", { name: "Staged build SHA-256" });
        const button = main.getByRole("button", { name: "Download Staged Build" });
        const line = main.locator("[data-staged]");
        const saved = path.join(h.dataDir, "quarrix-client/staged/quarrix-client-staged.exe");
        const unknown = "ab".repeat(32);
        const cases = [
          {
            typed: `  ${STAGED_SHA.toUpperCase()}  `,
            state: "ok",
            text: `Staged build saved to ${saved}`,
            toast: ["Staged Build Downloaded", saved],
          },
          {
            typed: ` ${unknown} `,
            state: "error",
            text: "Staged build lookup failed with HTTP 404.",
            toast: ["Staged Build Failed", "Staged build lookup failed with HTTP 404."],
          },
        ];
        for (const c of cases) {
          await field.fill(c.typed);
          const sent = page.waitForRequest((r) => r.url().endsWith("/invoke") && r.postDataJSON()?.cmd === "system_download_staged_build");
          await button.click();
          assertEqual((await sent).postDataJSON().args, { sha: c.typed }, "sent as typed");
          await toast(...c.toast);
          await line.waitFor();
          assertEqual([await line.getAttribute("data-staged"), await line.textContent()], [c.state, c.text], `the line for ${c.typed}`);
          assert(!(await button.isDisabled()), "the busy mark ended");
        }
        assert(readFileSync(saved).equals(STAGED), "the staged file's bytes");
        const asked = (await h.requests()).filter((r) => r.host === "quarrix-client.example").map((r) => r.target);
        assertEqual(
          asked.filter((t) => t.includes("/by-sha/") || t.startsWith("/downloads/")),
          [`/api/client/releases/by-sha/${STAGED_SHA}`, "/downloads/builds/quarrix-client-staged.exe", `/api/client/releases/by-sha/${unknown}`],
          "the site was asked",
        );
      },
    ],
    [
      "Debug Center: Copy without a preview fetches the report; it holds none of the sign-in's tokens",
      async () => {
        const debug = main.locator('[data-section="debug"]');
        const profile = debug.getByRole("combobox", { name: "Profile" });
        await h.until(async () => (await profile.inputValue()) === h.readStore().kv.active_profile_id, "the active profile chosen");
        assertEqual(await debug.getByRole("textbox", { name: "Debug report" }).count(), 0, "no report yet");
        await debug.getByRole("button", { name: "Copy full report" }).click();
        await toast("Debug report copied", "Paste it to support or in the Discord ticket.");
        const box = debug.getByRole("textbox", { name: "Debug report" });
        const report = await box.inputValue();
        assert(report.includes("\nOS: linux ("), `report: ${report.slice(0, 300)}`);
        assertEqual(await page.evaluate(() => navigator.clipboard.readText()), report, "clipboard");
        assert(await box.evaluate((e) => e.readOnly), "read-only");
        const copy = debug.getByRole("button", { name: "Copy full report" });
        assertEqual(await copy.getAttribute("data-copied"), "1", "check mark");
        await h.until(async () => (await copy.getAttribute("data-copied")) === null, "the check mark ends");
        const leaked = Object.values(SECRETS).filter((s) => report.includes(s));
        assertEqual(leaked, [], "tokens in the report");

        // Another profile's report replaces it only through Preview.
        const current = await profile.inputValue();
        const other = h.readStore().profiles.find((p) => p.id !== current);
        await profile.selectOption(other.id);
        assertEqual(await box.count(), 0, "a change clears the report");
        await debug.getByRole("button", { name: "Preview" }).click();
        await h.until(async () => (await box.count()) === 1 && (await box.inputValue()).includes(other.name), "the other report");
      },
    ],
    [
      "Debug Center: Logs folder and Crash reports open the chosen profile's folders",
      async () => {
        const debug = main.locator('[data-section="debug"]');
        const chosen = profileOf(await debug.getByRole("combobox", { name: "Profile" }).inputValue());
        const before = (await h.get("/test/opened")).length;
        await debug.getByRole("button", { name: "Logs folder" }).click();
        await debug.getByRole("button", { name: "Crash reports" }).click();
        const opened = await h.until(async () => {
          const all = await h.get("/test/opened");
          return all.length >= before + 2 && all.slice(before);
        }, "two folders opened");
        assertEqual(opened, [`${chosen.gameDir}/logs`, `${chosen.gameDir}/crash-reports`], "opened");
      },
    ],
    [
      "Debug Center: Reset ignored warnings brings an ignored warning back",
      async () => {
        // Mods that clash give the seeded Fabric profile warnings to ignore.
        const pvp = "prof-pvp";
        const mods = path.join(profileOf(pvp).gameDir, "mods");
        mkdirSync(mods, { recursive: true });
        for (const jar of ["sodium-0.6.jar", "VulkanMod-0.5.jar", "iris-1.8.jar"]) writeFileSync(path.join(mods, jar), "jar");
        const ids = async () => (await h.invoke("launcher_preflight", { profileId: pvp })).value.map((i) => i.id);
        const all = await ids();
        assert(all.length > 1, `warnings: ${all}`);
        assertEqual((await h.invoke("launcher_preflight_ignore", { issueIds: [all[0]] })).ok, true, "ignore");
        assert(!(await ids()).includes(all[0]), "ignored");
        await main.getByRole("button", { name: "Reset ignored warnings" }).click();
        await toast("Warnings reset", "Mod warnings will show again before launch.");
        assertEqual(await ids(), all, "back after the reset");
      },
    ],
    [
      "Optimize: Apply writes options.txt and its backup and moves the Active badge",
      async () => {
        assertEqual((await h.invoke("profiles_set_active", { id: "prof-vanilla" })).ok, true, "activate");
        await page.reload();
        await started();
        const vanilla = profileOf("prof-vanilla");
        const original = "fov:0.25\nmaxFps:60\nguiScale:3\n";
        mkdirSync(vanilla.gameDir, { recursive: true });
        writeFileSync(path.join(vanilla.gameDir, "options.txt"), original);

        await show("performance");
        await main.getByRole("heading", { name: "Performance & Telemetry" }).waitFor();
        const card = (id) => main.locator(`[data-preset="${id}"]`);
        await card(vanilla.optimizationPreset).getByText("Active", { exact: true }).waitFor();
        assertEqual(vanilla.optimizationPreset, "balanced", "seeded preset");
        await h.until(async () => (await main.locator('[data-figure="Memory Used"]').textContent()).includes(" GB"), "the figures");

        await card("low-end").getByRole("button", { name: "Apply Low-End Mode" }).click();
        await h.until(
          async () =>
            (await page.locator('[role="status"]').allTextContents()).find((t) => /^Low-End Mode AppliedUpdated \d+ options\.txt settings\.$/.test(t)),
          "the applied toast",
        ).catch(async (e) => {
          throw new Error(`${e.message}: ${JSON.stringify(await page.locator('[role="status"]').allTextContents())}`);
        });
        await card("low-end").getByText("Active", { exact: true }).waitFor();
        assertEqual(await card("balanced").getByText("Active", { exact: true }).count(), 0, "badge left balanced");
        assertEqual(profileOf("prof-vanilla").optimizationPreset, "low-end", "stored preset");
        assertEqual(readFileSync(path.join(vanilla.gameDir, "options.txt.quarrix.bak"), "utf8"), original, "backup");
        const written = readFileSync(path.join(vanilla.gameDir, "options.txt"), "utf8");
        assert(written.includes("fov:0.25") && written.includes("maxFps:260"), `options.txt: ${written}`);
      },
    ],
    [
      "Optimize: Restore brings the backup back; a fresh profile has none",
      async () => {
        const vanilla = profileOf("prof-vanilla");
        await main.getByRole("button", { name: "Restore Backup" }).click();
        await toast("Settings Restored", "Restored previous options.txt.");
        assertEqual(readFileSync(path.join(vanilla.gameDir, "options.txt"), "utf8"), "fov:0.25\nmaxFps:60\nguiScale:3\n", "restored");

        const made = await h.invoke("profiles_create", { name: "Fresh", mcVersion: "1.21.11", modLoader: "vanilla", kind: "custom" });
        assert(made.ok, JSON.stringify(made));
        assertEqual((await h.invoke("profiles_set_active", { id: made.value.id })).ok, true, "activate");
        await page.reload();
        await started();
        await show("performance");
        await main.getByRole("button", { name: "Restore Backup" }).click();
        await toast("No Backup Found", "Apply a preset first to create a backup.");
      },
    ],
    [
      "Optimize: Sodium on a vanilla profile gives the back end's sentence",
      async () => {
        const row = main.locator('[data-mod="sodium"]');
        await row.getByRole("button", { name: "Install" }).click();
        await toast("Could not install Sodium", "Switch profile to Fabric, Forge, or NeoForge before installing mods.");
        await h.until(async () => !(await row.getByRole("button", { name: "Install" }).isDisabled()), "the busy mark ended");
      },
    ],
    [
      "Settings: Clear Data reloads to empty local storage and a seeded store",
      async () => {
        await page.evaluate(() => localStorage.setItem("quarrix_skipped_version", "9.9.9"));
        await showSettings();
        await main.getByRole("button", { name: "Clear Data" }).click();
        await main.locator('[data-confirm="clear"]').waitFor();
        await page.evaluate(() => (window.__beforeClear = true));
        await main.getByRole("button", { name: "Yes, Clear All Data" }).click();
        await toast("Launcher Data Cleared", "Reloading Quarrix Client with fresh defaults...");
        // The reload makes a new window object.
        await h.until(async () => (await page.evaluate(() => window.__beforeClear !== true).catch(() => false)), "the reload");
        await started();
        assertEqual(await page.evaluate(() => Object.keys(localStorage)), [], "local storage");
        const store = h.readStore();
        assertEqual(store.accounts, [], "accounts");
        assertEqual(store.profiles.map((p) => p.id).sort(), ["prof-pvp", "prof-pvp-26-3", "prof-vanilla"], "seeded profiles");
        assertEqual(JSON.parse(store.kv.settings).defaultJavaPath, null, "default settings");
        assertEqual((await page.locator('[data-testid="account-switcher"]').textContent())?.trim(), "Sign in", "signed out");
      },
    ],
    [
      "the page logged no errors",
      async () => {
        assertEqual(consoleErrors, [], "console errors");
      },
    ],
  ]);
} finally {
  await h.close();
}
