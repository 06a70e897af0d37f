// A recording end to end from the browser: Debian's Chromium, driven by
// playwright-core, opens the page served by the test bridge (the real back end)
// and, from the page, starts a recording, sends ten 1 MiB chunks as the page
// sends them (JSON arrays of byte values) and finishes it; the file must hold
// exactly the bytes sent.
//
//   node tests/e2e/recorder.bridge.mjs <bridge url> <expected recordings folder>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { assertEqual, launchChromium, patience, testCounter } from "./harness.mjs";

const [bridgeUrl, folder] = process.argv.slice(2);
if (!bridgeUrl || !folder) {
  console.error("usage: recorder.bridge.mjs <bridge url> <recordings folder>");
  process.exit(2);
}

const { test, summary } = testCounter();

const browser = await launchChromium();

try {
  const page = await browser.newPage();
  page.setDefaultTimeout(patience);
  await page.goto(bridgeUrl);

  await test("ten 1 MiB chunks make a file of exactly those bytes", async () => {
    const run = await page.evaluate(async () => {
      const token = new URLSearchParams(location.search).get("token");
      const invoke = async (cmd, args) => {
        const r = await fetch("/invoke", {
          method: "POST",
          headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
          body: JSON.stringify({ cmd, args }),
        });
        return { status: r.status, envelope: await r.json() };
      };
      const started = await invoke("recorder_start_file", { ext: "webm" });
      if (started.envelope.ok !== true) return { started };
      const { id } = started.envelope.value;
      const all = new Uint8Array(10 * 1048576);
      const replies = [];
      for (let i = 0; i < 10; i += 1) {
        const chunk = all.subarray(i * 1048576, (i + 1) * 1048576);
        for (let j = 0; j < chunk.length; j += 1) chunk[j] = (j * 31 + i * 7) & 0xff;
        replies.push(await invoke("recorder_write_chunk", { id, bytes: Array.from(chunk) }));
      }
      const finished = await invoke("recorder_finish_file", { id });
      const again = await invoke("recorder_finish_file", { id });
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", all));
      const sent = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
      return { started, replies, finished, again, sent };
    });
    assertEqual(run.started.status, 200, "start status");
    assertEqual(run.started.envelope.ok, true, `start: ${JSON.stringify(run.started.envelope)}`);
    const file = run.started.envelope.value.path;
    assertEqual(path.dirname(file), folder, "the recording's folder");
    run.replies.forEach((r, i) =>
      assertEqual(r, { status: 200, envelope: { ok: true, value: (i + 1) * 1048576 } }, `chunk ${i}`),
    );
    assertEqual(run.finished.envelope, { ok: true, value: { bytes: 10485760, folder, path: file } }, "finish");
    const onDisk = createHash("sha256").update(readFileSync(file)).digest("hex");
    assertEqual(onDisk, run.sent, "the file's bytes");
    assertEqual(run.again.envelope, { ok: false, error: "Recording session not found." }, "second finish");
  });
} finally {
  await browser.close();
}

process.exit(summary());
