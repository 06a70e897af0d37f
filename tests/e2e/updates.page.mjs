// The Updates dialog in Chromium against the real back end: a newer version in
// the product site's manifest opens it at start; skipping that version keeps it
// closed across a reload while the title bar still marks the update.
import { assertEqual, runSuite, startHarness } from "./harness.mjs";

const fixtures = {
  "quarrix-client.example/api/client/updates": JSON.stringify({ latestVersion: "1.0.65", releaseTitle: "Sharper skins" }),
};

const h = await startHarness({ fixtures });
const { page } = h;
const dialog = page.locator('[role="dialog"][aria-labelledby="updates-title"]');

async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor({ timeout: 20000 });
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached", timeout: 20000 });
}

try {
  await runSuite([
    [
      "a newer version opens the dialog at start",
      async () => {
        await page.goto(h.url);
        await started();
        await dialog.waitFor({ timeout: 20000 });
        assertEqual((await page.locator("#updates-title").textContent())?.trim(), "Update Available: v1.0.65", "title");
      },
    ],
    [
      "Skip and reload keep it closed, with the green dot shown",
      async () => {
        await dialog.getByRole("button", { name: "Skip v1.0.65" }).click();
        await dialog.waitFor({ state: "detached" });
        await page.reload();
        await started();
        await page.locator('[data-testid="update-dot"]').waitFor({ timeout: 20000 });
        // The check has answered (the dot shows it); the dialog stayed closed.
        assertEqual(await dialog.count(), 0, "dialog after reload");
      },
    ],
  ]);
} finally {
  await h.close();
}
