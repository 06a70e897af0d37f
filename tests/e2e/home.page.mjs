// Home in Chromium (software WebGL) against the real back end: Play without an
// account, the 3D preview with its skin and cape, the pause on blur, rebuilds
// without losing WebGL contexts, the featured server's status, the skin name
// written to the profile's HUD file, and a failed launch that leaves Play usable.
import { readFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
// A solid RGBA PNG.
function solidPng(w, h, [r, g, b]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b, 255]).flat())]);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const PLAYER = "Builder_7";
// A pure green skin: every green pixel in the preview is the player.
const SKIN = solidPng(64, 64, [0, 200, 0]);
const HEAD = solidPng(8, 8, [200, 120, 80]);
const ms = (v) => JSON.stringify(v);
const fixtures = {
  [`mc-heads.net/skin/${PLAYER}`]: SKIN,
  "mc-heads.net/skin/Steve": SKIN,
  "quarrix-client.example/api/status": ms({ online: true, players: { online: 17, max: 100 } }),
};
for (const size of [24, 32, 36, 96]) fixtures[`mc-heads.net/avatar/${PLAYER}/${size}`] = HEAD;

// Software WebGL for the preview.
const h = await startHarness({ fixtures, chromiumArgs: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"] });
const { page } = h;
const consoleLines = [];
page.on("console", (m) => consoleLines.push(`${m.type()}: ${m.text()}`));

async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}
async function waitToast(text) {
  await page.locator('[role="status"]', { hasText: text }).first().waitFor();
}
const live = () => page.locator('[data-skin-preview="live"]').waitFor();

// Colour counts over the preview as drawn on screen: the page decodes its own
// screenshot, which reads the WebGL canvas however its buffer is kept.
async function previewColours() {
  const shot = await page.locator('[data-testid="skin-canvas"]').screenshot();
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    let green = 0;
    let lavender = 0;
    for (let i = 0; i < d.length; i += 4) {
      const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
      if (g > 80 && g > r + 50 && g > b + 50) green++;
      // The Nebula cape's trim (#A78BFA) under the viewer's lights.
      if (b > 150 && r > 0.5 * b && r < 0.8 * b && g > 0.7 * r && g < 0.95 * r) lavender++;
    }
    return { green, lavender };
  }, shot.toString("base64"));
}

async function untilColours(test, what) {
  return h.until(async () => {
    const c = await previewColours();
    return test(c) ? c : null;
  }, what);
}

try {
  // One supported profile, no account yet.
  const created = await h.invoke("profiles_create", { name: "Main", mcVersion: "1.21.11", modLoader: "fabric", kind: "vanilla" });
  assert(created.ok === true, `profile: ${ms(created)}`);

  await runSuite([
    [
      "Play without an account opens the account dialog with Account required",
      async () => {
        await page.goto(h.url);
        await started();
        await page.locator('[data-testid="launch-button"]').click();
        await waitToast("Account required");
        await page.getByRole("dialog").waitFor();
        await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
      },
    ],
    [
      "the fake skin and the Nebula cape render in the preview",
      async () => {
        const added = await h.invoke("accounts_add_offline", { username: PLAYER });
        assert(added.ok === true, `account: ${ms(added)}`);
        await page.reload();
        await started();
        await live();
        assertEqual((await page.locator('[data-testid="home-username"]').textContent())?.trim(), PLAYER, "username");
        const front = await untilColours((c) => c.green > 500, "the green skin");
        // Turn the player around by dragging: the cape hangs on the back.
        const box = await page.locator('[data-testid="skin-canvas"]').boundingBox();
        await page.mouse.move(box.x + box.width / 2 - 70, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2 + 70, box.y + box.height / 2, { steps: 10 });
        await page.mouse.up();
        const back = await untilColours((c) => c.lavender > 40, "the cape's trim");
        // With the cape off, the trim colour is gone from the same view.
        const cape = page.locator('button[title="Preview Quarrix 3D Cape"]');
        for (let i = 0; i < 4; i++) await cape.click();
        assertEqual(await cape.textContent(), "Cape: Off", "cape cycle");
        await live();
        const off = await untilColours((c) => c.green > 500, "the skin again");
        assert(off.lavender * 4 < back.lavender, `trim without a cape: ${ms({ front, back, off })}`);
        await cape.click();
        assertEqual(await cape.textContent(), "Cape: Nebula", "cape cycle back");
      },
    ],
    [
      "blur shows the paused avatar and focus brings the viewer back",
      async () => {
        await page.evaluate(() => window.dispatchEvent(new Event("blur")));
        await page.locator('[data-skin-preview="paused"]').waitFor();
        await page.getByText("3D preview paused while in-game").waitFor();
        const src = await page.locator('[data-skin-preview="paused"] img').getAttribute("src");
        assertEqual(src, `https://mc-heads.net/avatar/${PLAYER}/96`, "avatar");
        assertEqual(await page.locator('[data-testid="skin-canvas"]').count(), 0, "no canvas while paused");
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        await live();
        await untilColours((c) => c.green > 500, "the skin after focus");
      },
    ],
    [
      "20 pose changes and 20 pauses log no WebGL context warning",
      async () => {
        const pose = page.locator('button[title="Switch 3D character pose (Walk / Wave / Idle)"]');
        for (let i = 0; i < 20; i++) await pose.click();
        for (let i = 0; i < 20; i++)
          await page.evaluate(() => {
            window.dispatchEvent(new Event("blur"));
            window.dispatchEvent(new Event("focus"));
          });
        await live();
        await untilColours((c) => c.green > 500, "the skin after the rebuilds");
        // A lost or refused context is what a leak would show; a refused call, settings
        // one viewer left in the shared context for the next.
        const warnings = consoleLines.filter((l) => /context|INVALID_OPERATION/i.test(l));
        assertEqual(warnings, [], "WebGL console lines");
      },
    ],
    [
      "the featured server shows the fake status, rose when it fails",
      async () => {
        const badge = page.locator('[data-testid="server-badge"]');
        await h.until(async () => (await badge.textContent())?.includes("17 online"), "17 online");
        assertEqual(await badge.getAttribute("data-tone"), "green", "tone");
        // Every source fails for the next fetches: the site's answer, then the public service.
        // The card's poll may take one fault before the fetch of its return to Home does;
        // what is left over is taken back once the badge turned.
        for (let i = 0; i < 3; i++) await h.net("fault quarrix-client.example /api/status status 500");
        await page.locator('[data-nav="performance"]').click();
        await page.locator('button[title="Quarrix Client"]').click();
        await h.until(async () => (await badge.getAttribute("data-tone")) === "rose", "a rose badge");
        await h.net("clear");
      },
    ],
    [
      "the skin name reaches the profile's HUD file",
      async () => {
        await page.locator('button[title="Set skin by Minecraft player name"]').click();
        const input = page.locator('input[placeholder="MC username..."]');
        await input.fill("Sk1n Name!");
        await input.press("Enter");
        assertEqual(await page.locator('button[title="Set skin by Minecraft player name"]').textContent(), "Sk1nName", "button");
        // The active profile's file, the one the game reads at its next start.
        const { profiles, activeProfileId } = (await h.invoke("profiles_list")).value;
        const active = profiles.find((p) => p.id === activeProfileId);
        const hudFile = path.join(active.gameDir, "config", "quarrix-hud.json");
        await h.until(() => {
          try {
            return JSON.parse(readFileSync(hudFile, "utf8")).settings?.customSkinName === "Sk1nName";
          } catch {
            return false;
          }
        }, "the skin name in the HUD file");
      },
    ],
    [
      "a launch failing on a 404 shows Launch failed, Copy fills the clipboard, and Play works again",
      async () => {
        // No game files are served: the version manifest answers 404.
        const failedToast = page.locator('[role="status"]', { hasText: "Launch failed" });
        for (let round = 1; round <= 2; round++) {
          // A toast lasts seconds: its wait starts with the press, so a slow machine cannot miss it.
          await h.until(async () => (await failedToast.count()) === 0, "the earlier toast gone");
          const toastShown = failedToast
            .first()
            .waitFor({ timeout: 60000 })
            .then(() => null, (e) => e);
          await page.locator('[data-testid="launch-button"]').click();
          const dialog = page.locator('[role="dialog"]', { has: page.locator("#error-report-title") });
          await dialog.waitFor({ timeout: 60000 });
          assert((await dialog.textContent()).includes("404"), `round ${round}: ${await dialog.textContent()}`);
          const missed = await toastShown;
          if (missed) throw missed;
          if (round === 1) {
            // The report goes to the clipboard as text.
            await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
            await dialog.getByRole("button", { name: /Copy Error Report/ }).click();
            await dialog.getByText("Copied").waitFor();
            const copied = await page.evaluate(() => navigator.clipboard.readText());
            assert(copied.includes("HTTP 404") && copied.includes("Launch / Runtime Error"), `clipboard: ${copied.slice(0, 300)}`);
          }
          await dialog.getByRole("button", { name: "Close", exact: true }).last().click();
          await dialog.waitFor({ state: "detached" });
          await h.until(async () => !(await page.locator('[data-testid="launch-button"]').isDisabled()), "Play enabled again");
        }
      },
    ],
  ]);
} finally {
  await h.close();
}
