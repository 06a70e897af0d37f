// The Updates dialog in Chromium against the real back end: a newer version in
// the product site's manifest opens it at start; skipping that version keeps it
// closed across a reload while the title bar still marks the update; a package
// that trickles in with the wrong digest shows its progress, then fails; Settings'
// Check Updates and Install run the same announced check and install.
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { assert, assertEqual, bridgeExe, runSuite, startHarness } from "./harness.mjs";

const fixtures = {
  "quarrix-client.example/api/client/updates": JSON.stringify({ latestVersion: "1.0.65", releaseTitle: "Sharper skins" }),
};

const h = await startHarness({ fixtures });
const { page } = h;
const dialog = page.locator('[role="dialog"][aria-labelledby="updates-title"]');

async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}

try {
  await runSuite([
    [
      "a newer version opens the dialog at start",
      async () => {
        await page.goto(h.url);
        await started();
        await dialog.waitFor();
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
        await page.locator('[data-testid="update-dot"]').waitFor();
        // The check has answered (the dot shows it); the dialog stayed closed.
        assertEqual(await dialog.count(), 0, "dialog after reload");
      },
    ],
    [
      "a trickled package with a wrong digest shows progress, then Update failed",
      async () => {
        // The running executable is the build's bridge, which the package must never
        // replace: its payload is no executable and its digest is wrong, so two checks
        // stand before any swap, and the bridge's file is compared before and after.
        const before = statSync(bridgeExe);
        const pkg = gzipSync(randomBytes(256 * 1024), { level: 0 });
        const file = "/downloads/quarrix-client-1.0.66.exe.gz";
        writeFileSync(
          path.join(h.fixtureDir, "quarrix-client.example/api/client/updates"),
          JSON.stringify({
            latestVersion: "1.0.66",
            latest: {
              version: "1.0.66",
              title: "Steadier frames",
              binaryUrl: `https://quarrix-client.example${file}`,
              binarySha256: "0".repeat(64),
              binarySizeBytes: pkg.length,
            },
          }),
        );
        const served = path.join(h.fixtureDir, `quarrix-client.example${file}`);
        mkdirSync(path.dirname(served), { recursive: true });
        writeFileSync(served, pkg);
        await h.net(`fault quarrix-client.example ${file} trickle 16384 60`);
        await page.reload();
        await started();
        await dialog.waitFor();
        assertEqual((await page.locator("#updates-title").textContent())?.trim(), "Update Available: v1.0.66", "title");
        // Every percentage the progress box shows, however briefly.
        await page.evaluate(() => {
          window.__percents = [];
          new MutationObserver(() => {
            const p = document.querySelector("[data-update-percent]")?.textContent;
            if (p && window.__percents.at(-1) !== p) window.__percents.push(p);
          }).observe(document.body, { childList: true, subtree: true, characterData: true });
        });
        await dialog.getByRole("button", { name: "Install Update" }).click();
        await page.locator('[role="status"]', { hasText: "Update failed" }).waitFor({ timeout: 60000 });
        const error = await dialog.locator("[data-update-error]").textContent();
        assert(error.includes("SHA-256 integrity verification"), `error: ${error}`);
        const percents = await page.evaluate(() => window.__percents);
        assert(
          percents.some((p) => /^\d+%$/.test(p) && parseInt(p, 10) > 0 && parseInt(p, 10) < 100),
          `percentages: ${JSON.stringify(percents)}`,
        );
        const after = statSync(bridgeExe);
        assertEqual([after.ino, after.size, after.mtimeMs], [before.ino, before.size, before.mtimeMs], "the build's bridge");
        assert(!existsSync(path.join(path.dirname(bridgeExe), "quarrix-client.exe.new")), "a new executable beside the bridge");
        assert(readFileSync(bridgeExe).subarray(0, 4).equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46])), "the bridge's ELF header");
      },
    ],
    [
      "Settings' Check Updates opens the dialog with its toast, and its Install reports the failure",
      async () => {
        // The site still offers 1.0.66, whose package fails its digest.
        const closeDialog = async () => {
          await dialog.locator("footer button", { hasText: /^(Not Now|Close)$/ }).click();
          await dialog.waitFor({ state: "detached" });
        };
        const toast = (text) => page.locator('[role="status"]', { hasText: text });
        await closeDialog();
        // The earlier install's toast is gone before this one's is awaited.
        await h.until(async () => (await toast("Update failed").count()) === 0, "the earlier toast gone");
        await page.locator('[data-nav="settings"]').click();
        // Toasts last seconds: each wait starts before its press.
        const announced = toast("Update v1.0.66 available").first().waitFor();
        await page.getByRole("button", { name: "Check Updates" }).click();
        await announced;
        await dialog.waitFor();
        await closeDialog();
        const failed = toast("Update failed").first().waitFor({ timeout: 60000 });
        await page.getByRole("button", { name: "Install v1.0.66" }).click();
        await failed;
      },
    ],
  ]);
} finally {
  await h.close();
}
