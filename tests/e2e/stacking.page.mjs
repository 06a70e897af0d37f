// What lies on top where the player presses, in Chromium against the real back
// end: toasts over the error, Updates and preflight dialogs and over the
// recorder's pop-over must not take the presses meant for them, and every menu
// and pop-over of the page is drawn above the content after it.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const ms = (v) => JSON.stringify(v);
const fixtures = {
  // Java: one build whose archive fails its checksum, for an entry in the download list.
  "api.adoptium.net/v3/assets/latest/21/hotspot": ms([
    { binary: { package: { link: "https://github.com/fake/jre.tar.gz", checksum: "0".repeat(64) } } },
  ]),
  "github.com/fake/jre.tar.gz": Buffer.alloc(4096),
};

const h = await startHarness({ fixtures });
const { page } = h;
const work = mkdtempSync(path.join(tmpdir(), "qx-stacking-"));

async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}
const toasts = page.locator('[role="status"]');

// What the page draws topmost at (x, y), as far as `target` is concerned.
function topmostAt(target, x, y) {
  return target.evaluate(
    (el, [x, y]) => {
      const top = document.elementFromPoint(x, y);
      return el.contains(top) ? "it" : (top?.outerHTML.slice(0, 100) ?? "nothing");
    },
    [x, y],
  );
}

// Presses `button` with the mouse at the centre of the part of it a toast
// covers, after checking that the button, not the toast, is on top there.
async function pressUnderToast(button, what) {
  await button.scrollIntoViewIfNeeded();
  const point = await button.evaluate((b) => {
    const r = b.getBoundingClientRect();
    for (const t of document.querySelectorAll('[role="status"]')) {
      const s = t.getBoundingClientRect();
      const [left, right] = [Math.max(r.left, s.left), Math.min(r.right, s.right)];
      const [top, bottom] = [Math.max(r.top, s.top), Math.min(r.bottom, s.bottom)];
      if (right - left >= 4 && bottom - top >= 4) return { x: (left + right) / 2, y: (top + bottom) / 2 };
    }
    return null;
  });
  assert(point, `a toast lies over ${what}`);
  assertEqual(await topmostAt(button, point.x, point.y), "it", `topmost on ${what} where a toast lies`);
  await page.mouse.click(point.x, point.y);
}

// Checks each item of an open menu at its centre.
async function itemsOnTop(items, what) {
  const all = await items.all();
  assert(all.length > 0, `${what} has items`);
  for (const item of all) {
    await item.scrollIntoViewIfNeeded();
    const b = await item.boundingBox();
    const text = ((await item.getAttribute("aria-label")) ?? (await item.textContent()) ?? "").trim();
    assertEqual(await topmostAt(item, b.x + b.width / 2, b.y + b.height / 2), "it", `topmost at the centre of ${what}: "${text}"`);
  }
}

try {
  const made = await h.invoke("profiles_create", { name: "Main", mcVersion: "1.21.11", modLoader: "fabric", kind: "vanilla" });
  assert(made.ok, ms(made));
  const mods = path.join(made.value.gameDir, "mods");
  mkdirSync(mods, { recursive: true });
  // OptiFine beside Sodium: the preflight asks before the start.
  const optifine = "OptiFine_1.21.11_HD_U_J1.jar";
  for (const name of [optifine, "sodium-fabric-0.6.13+mc1.21.11.jar"]) writeFileSync(path.join(mods, name), "jar");
  for (const username of ["Builder_7", "Second_1"]) assert((await h.invoke("accounts_add_offline", { username })).ok, username);
  const download = await h.invoke("system_install_java", { major: 21 });
  assertEqual(download.ok, false, "install of a corrupt runtime");

  // A toast leaves after seconds: the page's clock stands still while toasts
  // must stay, so that a slow machine sees the same overlap as a fast one.
  await page.clock.install();
  // Each test starts from a freshly loaded page at its window size, its clock running.
  async function fresh(size) {
    await page.clock.resume();
    await page.setViewportSize(size);
    await page.goto(h.url);
    await started();
  }
  // Four refused names in the account dialog: the most toasts that show at once.
  async function fourToasts() {
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
    await page.locator('[data-testid="account-switcher"]').click();
    await page.getByRole("menuitem", { name: "Add an account" }).click();
    const accountDialog = page.getByRole("dialog");
    await accountDialog.getByRole("button", { name: /Continue with Offline Account/ }).click();
    const input = accountDialog.locator("input");
    await input.fill("ab");
    for (let n = 1; n <= 4; n++) {
      await input.press("Enter");
      await h.until(async () => (await toasts.count()) === n, `toast ${n}`);
    }
    await accountDialog.getByRole("button", { name: "Close" }).click();
    await accountDialog.waitFor({ state: "detached" });
  }

  await runSuite([
    [
      "1100 x 700: the Updates, preflight and error dialogs take the presses where toasts lie over them",
      async () => {
        await fresh({ width: 1100, height: 700 });
        await fourToasts();
        await page.locator('button[title="Check for updates and view changelogs"]').click();
        const updates = page.locator('[role="dialog"]', { has: page.locator("#updates-title") });
        await pressUnderToast(updates.locator("footer").getByRole("button", { name: "Close" }), "the Updates dialog's Close");
        await updates.waitFor({ state: "detached" });

        // The fix and start: the jar is set aside and the start fails on the missing game files.
        await page.locator('[data-testid="launch-button"]').click();
        const preflight = page.locator('[role="dialog"]', { has: page.locator("#preflight-title") });
        await pressUnderToast(preflight.locator("footer").getByRole("button", { name: /OptiFine/ }), "the preflight's fix button");
        await preflight.waitFor({ state: "detached" });
        const report = page.locator('[role="dialog"]', { has: page.locator("#error-report-title") });
        await report.waitFor();
        assert(!existsSync(path.join(mods, optifine)), `OptiFine set aside: ${readdirSync(mods)}`);

        await toasts.filter({ hasText: "Launch failed" }).waitFor();
        await pressUnderToast(report.locator("footer").getByRole("button", { name: "Close" }), "the error dialog's Close");
        await report.waitFor({ state: "detached" });
      },
    ],
    [
      "1100 x 700: the recorder pop-over's key button takes a press where toasts lie over it",
      async () => {
        await fresh({ width: 1100, height: 700 });
        await fourToasts();
        await page.locator('[data-testid="recorder-button"]').click({ button: "right" });
        const key = page.locator('[data-hotkey="toggleHotkey"]');
        await pressUnderToast(key, 'the "Start / Stop Record" key button');
        await key.filter({ hasText: "Press key..." }).waitFor();
        await page.keyboard.press("Escape");
        await key.filter({ hasText: "F9" }).waitFor();
      },
    ],
    [
      "from the smallest window up, toasts read over the account dialog and lie off its controls, which take real presses",
      async () => {
        const dialog = page.locator('[role="dialog"]', { has: page.locator("#account-dialog-title") });
        // Any toast that overlaps one of the dialog's controls, and what lies on
        // top at the centre of each control and each toast.
        const layout = () =>
          dialog.evaluate((card) => {
            const toastRects = [...document.querySelectorAll('[role="status"]')].map((t) => [t, t.getBoundingClientRect()]);
            const overlaps = (a, b) => Math.min(a.right, b.right) > Math.max(a.left, b.left) && Math.min(a.bottom, b.bottom) > Math.max(a.top, b.top);
            const named = (el) => el.getAttribute("aria-label") ?? el.getAttribute("title") ?? el.textContent.trim();
            const topmostAt = (el, r) => {
              const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              return el.contains(top) ? "" : `${named(el)} under ${top?.outerHTML.slice(0, 60)}`;
            };
            const controls = [...card.querySelectorAll("button, input")];
            return {
              controls: controls.length,
              covered: controls.flatMap((c) => (toastRects.some(([, s]) => overlaps(c.getBoundingClientRect(), s)) ? [named(c)] : [])),
              hidden: [...controls.map((c) => [c, c.getBoundingClientRect()]), ...toastRects].map(([el, r]) => topmostAt(el, r)).filter((x) => x),
              card: card.getBoundingClientRect().width,
              toasts: toastRects.map(([, s]) => [s.width, innerWidth - s.right]),
              above: Math.min(...toastRects.map(([, s]) => innerHeight - s.bottom)),
            };
          });
        const checked = async (what, toastCount) => {
          const l = await layout();
          assert(l.controls > 3, `${what}: the dialog's controls`);
          assertEqual(l.covered, [], `${what}: controls a toast lies over`);
          assertEqual(l.hidden, [], `${what}: controls and toasts not on top at their centres`);
          assertEqual(l.card, 448, `${what}: the card's width`);
          assertEqual(l.toasts, Array(toastCount).fill([320, 16]), `${what}: the toasts' width and right margin`);
          assertEqual(l.above, 48, `${what}: the room under the newest toast`);
        };
        const accounts = async () => (await h.invoke("accounts_list")).value.accounts.map((a) => a.username);
        for (const size of [
          { width: 1024, height: 680 },
          { width: 1100, height: 700 },
          { width: 1280, height: 800 },
          { width: 1600, height: 1000 },
        ]) {
          const at = `${size.width} x ${size.height}`;
          for (const username of ["Builder_7", "Second_1", "Third_3", "Fourth_4"])
            assert((await h.invoke("accounts_add_offline", { username })).ok, username);
          await fresh(size);
          await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
          await page.locator('[data-testid="account-switcher"]').click();
          await page.getByRole("menuitem", { name: "Add an account" }).click();
          await dialog.getByRole("button", { name: /Continue with Offline Account/ }).click();
          const input = dialog.locator("input");
          await input.fill("ab");
          for (let n = 1; n <= 4; n++) {
            await input.press("Enter");
            await h.until(async () => (await toasts.count()) === n, `toast ${n} at ${at}`);
          }
          await checked(`the offline view at ${at}`, 4);
          await dialog.getByRole("button", { name: "Back" }).click();

          // Two removals by the last row's button, pressed where the player would.
          for (let removed = 1; removed <= 2; removed++) {
            await checked(`the saved accounts at ${at}`, 4);
            const rows = dialog.locator("li[data-account-id]");
            const count = await rows.count();
            const last = rows.nth(count - 1);
            const name = (await last.locator("span.truncate").textContent()).trim();
            const b = await last.locator('button[title="Remove account"]').boundingBox();
            await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
            await h.until(async () => !(await accounts()).includes(name), `${name} removed at ${at}`);
            await h.until(async () => (await rows.count()) === count - 1, `${name}'s row gone at ${at}`);
            await toasts.filter({ hasText: "Account Removed" }).nth(removed - 1).waitFor();
          }
          await checked(`the saved accounts after two removals at ${at}`, 4);
          await dialog.getByRole("button", { name: "Close" }).click();
          await dialog.waitFor({ state: "detached" });
        }
      },
    ],
    [
      "each item of every menu and pop-over is on top at its centre, at 1280 x 800 and the smallest window",
      async () => {
        const nav = async (id) => {
          await page.locator(`[data-nav="${id}"]`).click();
          await page.locator(`main[data-screen="${id}"]`).waitFor();
        };
        const activeId = made.value.id;
        // [menu, screen, its button, the mouse button that opens it, its items]
        const menus = [
          ["the account switcher's menu", "home", '[data-testid="account-switcher"]', "left", '[role="menu"] button'],
          ["the download pop-over", "home", '[data-testid="download-summary"]', "left", '[data-testid="download-popover"] [data-download-id]'],
          [
            "the recorder pop-over",
            "home",
            '[data-testid="recorder-button"]',
            "right",
            '[aria-label="Screen Recorder Settings"] :is(button, input, select)',
          ],
          ["Home's profile list", "home", 'button[title="Switch active profile"]', "left", '[role="listbox"] button'],
          [
            "the Profiles world menu",
            "play",
            `[data-profile="${activeId}"] [aria-label="Upload World"]`,
            "left",
            `[data-world-menu="${activeId}"] button`,
          ],
          ["the Versions world menu", "versions", 'button:has-text("Upload World")', "left", '[data-world-menu="active"] button'],
        ];
        await fresh({ width: 1280, height: 800 });
        for (const size of [
          { width: 1280, height: 800 },
          { width: 1024, height: 680 },
        ]) {
          await page.setViewportSize(size);
          for (const [what, screen, opener, mouseButton, items] of menus) {
            await nav(screen);
            const button = page.locator(opener);
            await button.click({ button: mouseButton });
            await page.locator(items).first().waitFor();
            await itemsOnTop(page.locator(items), `${what} at ${size.width} x ${size.height}`);
            // A second press of its button closes each.
            await button.click({ button: mouseButton });
            await page.locator(items).first().waitFor({ state: "detached" });
          }
        }

        // A real press on the Versions menu's last item at 1280 x 800 imports the picked folder.
        await page.setViewportSize({ width: 1280, height: 800 });
        const folder = path.join(work, "Parkour");
        mkdirSync(folder, { recursive: true });
        writeFileSync(path.join(folder, "level.dat"), "PARKOUR");
        const pick = await fetch(`${h.origin}/test/pick`, {
          method: "POST",
          headers: { Authorization: `Bearer ${h.token}`, "Content-Type": "application/json" },
          body: JSON.stringify({ folder }),
        });
        assertEqual(pick.status, 204, "scripted folder pick");
        await page.locator('button:has-text("Upload World")').click();
        const item = page.locator('[data-world-menu="active"] button', { hasText: "World Folder" });
        const b = await item.boundingBox();
        await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
        await toasts.filter({ hasText: "World Imported: Parkour" }).waitFor();
        assert(existsSync(path.join(made.value.gameDir, "saves", "Parkour", "level.dat")), "the world under saves/");
      },
    ],
  ]);
} finally {
  await h.close();
  rmSync(work, { recursive: true, force: true });
}
