// The page's recorder and HUD studio in Chromium against the real back end: a
// cancelled screen picker leaves no file and no message; a recording of about
// three seconds is saved whole and plays for at least two; the floating widget's
// page shows what it is sent; a real pointer drag in the HUD studio is saved
// to the profile and its HUD file, and the export is named after the profile.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const shots = path.join(process.env.QX_BUILD_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build"), "screenshots");
mkdirSync(shots, { recursive: true });

const h = await startHarness({
  chromiumArgs: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
});
const { page } = h;
const folder = path.join(h.homeDir, "Videos", "Quarrix Recordings");
const recordings = () => (existsSync(folder) ? readdirSync(folder) : []);
const recorderState = () => page.evaluate(() => document.querySelector("[data-recorder]")?.getAttribute("data-recorder"));

// Every chunk the page writes, as it sent it and as the back end counted it.
const writes = [];
page.on("response", async (response) => {
  const body = response.request().postData();
  if (!body || !body.includes('"recorder_write_chunk"')) return;
  // Listed in the order sent; the totals come in as their replies are read.
  const write = { sent: JSON.parse(body).args.bytes.length, total: undefined };
  writes.push(write);
  write.total = (await response.json()).value;
});

// The last video packet's time in a file, as ffprobe reads it.
function videoSeconds(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file], { encoding: "utf8" });
  const times = out.split("\n").map(Number).filter((t) => Number.isFinite(t) && t > 0);
  return times.length ? Math.max(...times) : 0;
}

// The screen picker: a moving canvas, or the player's cancel when asked for.
await page.addInitScript(() => {
  navigator.mediaDevices.getDisplayMedia = async () => {
    if (window.__qxPicker === "cancel") throw new DOMException("Permission denied", "NotAllowedError");
    const canvas = document.createElement("canvas");
    canvas.width = 320;
    canvas.height = 180;
    canvas.style.cssText = "position:fixed;left:0;top:0;width:32px;height:18px;opacity:0.01;pointer-events:none";
    document.body.appendChild(canvas);
    const g = canvas.getContext("2d");
    let n = 0;
    const draw = () => {
      n += 1;
      g.fillStyle = `hsl(${(n * 7) % 360} 70% 50%)`;
      g.fillRect(0, 0, 320, 180);
      g.fillStyle = "#fff";
      g.fillText(String(n), 20 + (n % 200), 90);
      requestAnimationFrame(draw);
    };
    draw();
    return canvas.captureStream(30);
  };
});


const rec = page.locator('[data-testid="recorder-button"]');
async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}

try {
  await runSuite([
    [
      "a cancelled picker leaves no file and no message",
      async () => {
        await page.goto(h.url);
        await started();
        await page.evaluate(() => (window.__qxPicker = "cancel"));
        await rec.click();
        await page.waitForTimeout(0);
        await h.until(async () => (await page.evaluate(() => document.querySelector("[data-recorder]")?.getAttribute("data-recorder"))) === "idle", "idle");
        assertEqual(recordings(), [], "recordings");
        assertEqual(await page.locator('[role="status"]').count(), 0, "toasts");
        await page.evaluate(() => {
          window.__qxPicker = "";
          localStorage.setItem("qrx_recorder_settings_v1", JSON.stringify({ recordMic: false, recordSystemAudio: false }));
        });
        await page.reload();
        await started();
      },
    ],
    [
      "a recording of about three seconds is saved whole, in the order and size it was sent",
      async () => {
        await page.evaluate(() =>
          localStorage.setItem("qrx_recorder_settings_v1", JSON.stringify({ recordMic: true, recordSystemAudio: false, showFloatingHud: false })),
        );
        await page.reload();
        await started();
        writes.length = 0;
        await rec.click();
        await h.until(async () => (await recorderState()) === "recording", "recording");
        // About three seconds by the page's clock, and data written more than once (an MP4
        // recorder hands data over at keyframes, a WebM one every second).
        const clock = () => page.evaluate(() => document.querySelector('[data-testid="recorder-clock"]')?.textContent ?? "");
        await h.until(async () => (await clock()) >= "00:03" || (await recorderState()) !== "recording", "three seconds recorded");
        await h.until(() => writes.length >= 2, "two chunks written");
        assertEqual(await recorderState(), "recording", "still recording");
        await rec.click();
        await h.until(async () => (await recorderState()) === "idle", "idle");
        await page.getByText("Recording Saved to Videos").waitFor();
        await h.until(() => writes.every((w) => w.total !== undefined), "every chunk's reply");
        const files = recordings();
        assertEqual(files.length, 1, `recordings ${files}`);
        const file = path.join(folder, files[0]);
        let sum = 0;
        const expected = writes.map((w) => (sum += w.sent));
        assertEqual(writes.map((w) => w.total), expected, "running totals");
        assert(writes.every((w) => w.sent > 0), "no empty chunk sent");
        assertEqual(statSync(file).size, sum, "file size");
        const seconds = videoSeconds(file);
        assert(seconds >= 2, `ffprobe reads ${seconds} s of video`);
        await page.evaluate(() =>
          localStorage.setItem("qrx_recorder_settings_v1", JSON.stringify({ recordMic: false, recordSystemAudio: false })),
        );
        await page.reload();
        await started();
      },
    ],
    [
      "the floating widget's page shows the state it is sent and relays its buttons",
      async () => {
        const before = recordings();
        const widget = await page.context().newPage();
        await widget.setViewportSize({ width: 258, height: 48 });
        await widget.goto(`${h.url}&window=recorder-hud`);
        const clock = widget.locator('[data-testid="hud-clock"]');
        await clock.waitFor();
        // The event stream is open once the page has subscribed; send until it shows.
        await h.until(async () => {
          await h.invoke("recorder_hud_sync", { recording: true, paused: true, elapsedSec: 3725, micOn: false });
          return (await clock.textContent()) === "1:02:05";
        }, "the widget's clock");
        assertEqual(await widget.locator('[data-testid="hud-mic-off"]').count(), 1, "microphone off");
        await widget.screenshot({ path: path.join(shots, "recorder-widget-page.png") });
        // The main page (idle) receives the widget's Stop and Pause and stays idle.
        await widget.getByRole("button", { name: "Resume" }).click();
        await widget.getByRole("button", { name: "Stop" }).click();
        await page.waitForTimeout(300);
        assertEqual(await page.evaluate(() => document.querySelector("[data-recorder]")?.getAttribute("data-recorder")), "idle", "main stays idle");
        assertEqual(recordings(), before, "recordings");
        await widget.close();
      },
    ],
    [
      "a real drag to x 47.1 snaps to 46 in the profile and its HUD file; export names the profile",
      async () => {
        const list = await h.invoke("profiles_list");
        const active = list.value.profiles.find((p) => p.id === list.value.activeProfileId);
        assert(active, "an active profile");
        const renamed = await h.invoke("profiles_save", { profile: { ...active, name: "Crystal PvP Main" } });
        assertEqual(renamed.ok, true, "renamed");
        await page.goto(h.url);
        await started();
        await page.locator('[data-nav="hud"]').click();
        // The seeded layout shows nothing on screen: start from a preset that does.
        await page.locator('[data-preset="competitive"]').click();
        const vp = await page.locator('[data-testid="hud-viewport"]').boundingBox();
        const mod = await page.locator('[data-module="fps"]').boundingBox();
        await page.mouse.move(mod.x + 5, mod.y + 5);
        await page.mouse.down();
        await page.mouse.move(vp.x + 5 + 0.471 * vp.width, vp.y + 5 + 0.2 * vp.height, { steps: 5 });
        assertEqual(await page.locator('[data-testid="drag-readout"]').textContent(), "FPS Counter · X 46.0% · Y 20.0%", "read-out");
        await page.mouse.up();
        const stored = await h.until(() => {
          const p = h.readStore().profiles.find((x) => x.id === active.id);
          const fps = p?.hudLayout?.modules?.find((m) => m.id === "fps");
          return fps && fps.x === 46 ? p : null;
        }, "the layout in the store");
        assertEqual(stored.hudLayout.modules.find((m) => m.id === "fps").y, 20, "stored y");
        // The profile's HUD file, wherever the back end resolves its game folder.
        // The store is written before the file, so wait for the file's turn.
        const hudFiles = () =>
          readdirSync(h.dataDir, { recursive: true })
            .map(String)
            .filter((f) => f.endsWith(path.join("config", "quarrix-hud.json")));
        const fileFps = await h.until(() => {
          const [first] = hudFiles();
          if (!first) return null;
          try {
            const fps = JSON.parse(readFileSync(path.join(h.dataDir, first), "utf8")).modules.find((m) => m.id === "fps");
            return fps && fps.x === 46 ? fps : null;
          } catch {
            return null; // caught between its write and its rename
          }
        }, "the layout in the HUD file");
        assertEqual(hudFiles().length, 1, `HUD files ${hudFiles()}`);
        assertEqual([fileFps.x, fileFps.y], [46, 20], "the HUD file's position");
        const [download] = await Promise.all([page.waitForEvent("download"), page.locator('button[title="Export JSON"]').click()]);
        assertEqual(download.suggestedFilename(), "quarrix-hud-crystal-pvp-main.json", "export name");
      },
    ],
  ]);
} finally {
  await h.close();
}
