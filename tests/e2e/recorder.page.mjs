// The page's recorder in Chromium against the real back end: a cancelled
// screen picker leaves no file and no message, and the floating widget's page
// shows what the main window sends it and asks the main window to stop.
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { assertEqual, runSuite, startHarness } from "./harness.mjs";

const shots = path.join(process.env.QX_BUILD_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build"), "screenshots");
mkdirSync(shots, { recursive: true });

const h = await startHarness({
  chromiumArgs: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
});
const { page } = h;
const folder = path.join(h.homeDir, "Videos", "Quarrix Recordings");
const recordings = () => (existsSync(folder) ? readdirSync(folder) : []);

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
  await page.locator('[data-testid="title-bar"]').waitFor({ timeout: 20000 });
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached", timeout: 20000 });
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
      "the floating widget's page shows the state it is sent and relays its buttons",
      async () => {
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
        assertEqual(recordings(), [], "recordings");
        await widget.close();
      },
    ],
  ]);
} finally {
  await h.close();
}
