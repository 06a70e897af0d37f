// A recording end to end through the test bridge (the real back end): a start,
// ten 1 MiB chunks sent as the page sends them (JSON arrays of byte values) and
// a finish; the file must hold exactly the bytes sent.
//
//   node tests/e2e/recorder.bridge.mjs <bridge url> <expected recordings folder>
//
// Prints "ok - name" / "not ok - name" per test and ends with
// "suite: N passed, N failed".
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";

const [bridgeUrl, folder] = process.argv.slice(2);
if (!bridgeUrl || !folder) {
  console.error("usage: recorder.bridge.mjs <bridge url> <recordings folder>");
  process.exit(2);
}
const origin = new URL(bridgeUrl).origin;
const token = new URL(bridgeUrl).searchParams.get("token");

let passed = 0;
let failed = 0;
async function test(name, fn) {
  try {
    await fn();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${name}\n  ${String(e && e.stack ? e.stack : e).replace(/\n/g, "\n  ")}`);
  }
}
function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${message}: expected ${b}, got ${a}`);
}
async function invoke(cmd, args) {
  const r = await fetch(`${origin}/invoke`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}` },
    body: JSON.stringify({ cmd, args }),
  });
  assertEqual(r.status, 200, `${cmd} status`);
  return r.json();
}

await test("ten 1 MiB chunks make a file of exactly those bytes", async () => {
  const started = await invoke("recorder_start_file", { ext: "webm" });
  assertEqual(started.ok, true, "start");
  const { id, path: file } = started.value;
  assertEqual(path.dirname(file), folder, "the recording's folder");
  const sent = createHash("sha256");
  for (let i = 0; i < 10; i += 1) {
    const chunk = new Uint8Array(1048576);
    for (let j = 0; j < chunk.length; j += 1) chunk[j] = (j * 31 + i * 7) & 0xff;
    sent.update(chunk);
    const reply = await invoke("recorder_write_chunk", { id, bytes: Array.from(chunk) });
    assertEqual(reply, { ok: true, value: (i + 1) * 1048576 }, `chunk ${i}`);
  }
  const done = await invoke("recorder_finish_file", { id });
  assertEqual(done, { ok: true, value: { bytes: 10485760, folder, path: file } }, "finish");
  const onDisk = createHash("sha256").update(readFileSync(file)).digest("hex");
  assertEqual(onDisk, sent.digest("hex"), "the file's bytes");
  assertEqual(await invoke("recorder_finish_file", { id }),
              { ok: false, error: "Recording session not found." }, "second finish");
});

console.log(`suite: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
