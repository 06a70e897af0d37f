// A build without a product site (the default), in Chromium against the real
// back end without one: Home's featured-server card claims no status and
// offers nothing to copy or join, nothing claims the launcher is up to date,
// and the update controls are disabled with the reason.
import { rmSync } from "node:fs";
import { assert, assertEqual, buildPage, runSuite, startHarness } from "./harness.mjs";

const pageDir = buildPage({ QUARRIX_SITE_URL: "" });
const h = await startHarness({ env: { QX_BRIDGE_SITE: "" }, pageDir });
const { page } = h;

async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}

try {
  const created = await h.invoke("profiles_create", { name: "Main", mcVersion: "1.21.11", modLoader: "fabric", kind: "vanilla" });
  assert(created.ok === true, `profile: ${JSON.stringify(created)}`);
  const added = await h.invoke("accounts_add_offline", { username: "Builder_7" });
  assert(added.ok === true, `account: ${JSON.stringify(added)}`);

  await runSuite([
    [
      "Home's server card: no live claim, no address, Copy IP and Join Now disabled with the reason",
      async () => {
        await page.goto(h.url);
        await started();
        await page.locator('[data-testid="launch-button"]:not([disabled])').waitFor();
        assertEqual(await page.locator('[data-testid="server-badge"]').count(), 0, "status badge");
        assertEqual((await page.locator('[data-testid="server-address"]').textContent())?.trim(), "Not set in this build", "address");
        for (const name of ["Copy IP", "Join Now"]) {
          const b = page.getByRole("button", { name, exact: true });
          assert(await b.isDisabled(), `${name} is enabled`);
          assertEqual(await b.getAttribute("title"), "No featured server is set in this build.", `${name} title`);
        }
        // A forced press launches nothing and toasts nothing.
        await page.getByRole("button", { name: "Join Now", exact: true }).click({ force: true });
        await page.getByRole("button", { name: "Copy IP", exact: true }).click({ force: true });
        assertEqual(await page.locator('[role="status"]').count(), 0, "toasts");
        assertEqual((await h.invoke("launcher_status")).value.state, "idle", "launch state");
        assertEqual(await page.locator('button[title="Join the Quarrix Discord"]').count(), 0, "community card");
        // No release channel to be up to date with.
        assert(!(await page.locator("main").textContent()).includes("Up to date"), "Home claims the launcher is up to date");
      },
    ],
    [
      "the Updates dialog says only what is true",
      async () => {
        await page.locator('button[title="Check for updates and view changelogs"]').click();
        const dialog = page.locator('[role="dialog"][aria-labelledby="updates-title"]');
        await dialog.waitFor();
        const text = await dialog.textContent();
        assert(text.includes("This build has no release channel."), `dialog: ${text}`);
        assert(!text.includes("Connected to"), `dialog: ${text}`);
        const again = dialog.getByRole("button", { name: "Check Again" });
        assert(await again.isDisabled(), "Check Again is enabled");
        assertEqual(await again.getAttribute("title"), "Not set in this build", "Check Again's reason");
        await dialog.locator("footer").getByRole("button", { name: "Close" }).click();
        await dialog.waitFor({ state: "detached" });
      },
    ],
    [
      "Settings' update controls are disabled with the reason and end in no toast",
      async () => {
        await page.click('[data-nav="settings"]');
        await page.locator("[data-update-line]").waitFor();
        assertEqual((await page.textContent("[data-update-line]"))?.trim(), "No product site is set in this build.", "the update line");
        const check = page.getByRole("button", { name: "Check Updates" });
        assert(await check.isDisabled(), "Check Updates is enabled");
        assertEqual(await check.getAttribute("title"), "Not set in this build", "Check Updates' reason");
        for (const name of ["Check for Updates on Startup", "Auto-Download Updates"]) {
          const toggle = page.getByRole("switch", { name });
          assert(await toggle.isDisabled(), `${name} is enabled`);
          assertEqual(await page.locator(`label:has([aria-label="${name}"])`).getAttribute("title"), "Not set in this build", `${name}'s reason`);
        }
        await page.getByRole("button", { name: /Advanced Java/ }).click();
        await page.fill('[aria-label="Staged build SHA-256"]', "a".repeat(64));
        const staged = page.getByRole("button", { name: "Download Staged Build" });
        assert(await staged.isDisabled(), "Download Staged Build is enabled");
        assertEqual(await staged.getAttribute("title"), "Not set in this build", "the staged build's reason");
        await check.click({ force: true });
        await staged.click({ force: true });
        assertEqual(await page.locator('[role="status"]').count(), 0, "toasts");
      },
    ],
  ]);
} finally {
  await h.close();
  rmSync(pageDir, { recursive: true, force: true });
}
