// The online services through the test bridge (the real back end and its
// start-up) and Chromium: the start-up usage event, the Discord presence on a
// fake IPC socket, the site's feed and a server's status from the fake
// internet, and a build without a product site.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

const SITE = "quarrix-client.example";
const STORED_ID = "1234567890123456";
// Keys in the order the back end writes them (sorted).
const NEWS = [{ body: "Faster starts.", title: "Patch notes" }];

// A stand-in for the Discord client's IPC socket: records every frame
// ({op, body}) and answers each with the READY dispatch.
function fakeDiscord(socketPath) {
  const frames = [];
  const sockets = new Set();
  const server = net.createServer((c) => {
    sockets.add(c);
    c.on("close", () => sockets.delete(c));
    c.on("error", () => undefined);
    let buf = Buffer.alloc(0);
    c.on("data", (d) => {
      buf = Buffer.concat([buf, d]);
      while (buf.length >= 8 && buf.length >= 8 + buf.readUInt32LE(4)) {
        const len = buf.readUInt32LE(4);
        frames.push({ op: buf.readUInt32LE(0), body: buf.subarray(8, 8 + len).toString("utf8") });
        buf = buf.subarray(8 + len);
        const reply = Buffer.from(JSON.stringify({ cmd: "DISPATCH", evt: "READY" }));
        const head = Buffer.alloc(8);
        head.writeUInt32LE(1, 0);
        head.writeUInt32LE(reply.length, 4);
        c.write(Buffer.concat([head, reply]));
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(socketPath, () =>
      resolve({
        frames,
        close() {
          for (const s of sockets) s.destroy();
          return new Promise((r) => server.close(r));
        },
      }),
    );
  });
}

// A command as the page sends it, from inside Chromium.
async function pageInvoke(h, cmd, args = {}) {
  return h.page.evaluate(
    async ([c, a, t]) => {
      const r = await fetch(`/invoke?token=${t}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ cmd: c, args: a }),
      });
      return r.json();
    },
    [cmd, args, h.token],
  );
}
async function started(h) {
  await h.page.goto(h.url);
  await h.page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}
// The back end's hosts (Chromium asks for its own updates through the same proxy).
const BACK_END_HOSTS = [SITE, "api.mcstatus.io", "api.mcsrvstat.us"];
const ours = (requests) => requests.filter((r) => BACK_END_HOSTS.includes(r.host));
const to = (host, requests) => requests.filter((r) => r.host === host).map((r) => `${r.method} ${r.target}`);

// A short runtime folder holds the fake Discord socket: Unix socket paths are short.
const run = mkdtempSync(path.join(tmpdir(), "qx-run-"));
mkdirSync(run, { recursive: true, mode: 0o700 });
const discord = await fakeDiscord(path.join(run, "discord-ipc-0"));

const h = await startHarness({
  fixtures: {
    // The telemetry endpoint takes any POST.
    [`${SITE}/api/client/telemetry`]: "",
    [`${SITE}/api/client/feed`]: JSON.stringify({ news: NEWS }),
    "api.mcstatus.io/v2/status/java/play.example.net%3A25565": JSON.stringify({
      online: true,
      players: { online: 3, max: 10 },
      motd: { clean: "Hello\nWorld" },
      version: { name_clean: "1.21.11" },
    }),
    "api.mcsrvstat.us/3/third.example": JSON.stringify({
      online: true,
      players: { online: 1, max: 20 },
      motd: { clean: ["Line one", "Line two"] },
      version: "Paper 1.21.11",
    }),
  },
  // Telemetry allowed and a Discord id stored before the launcher starts.
  store: {
    accounts: [],
    profiles: [],
    kv: {
      settings: JSON.stringify({
        minecraftRootDir: path.join(run, "game"),
        defaultJavaPath: null,
        defaultRamMb: 2048,
        renderScale: 100,
        closeLauncherOnStart: false,
        keepLogsOpen: true,
        checkUpdatesOnStartup: true,
        autoDownloadUpdates: false,
        enableTelemetry: true,
        allowOfflineAccounts: true,
        accentColor: "#8B5CF6",
        microsoftClientId: "0000000000000000",
      }),
      discord_rpc_app_id: STORED_ID,
    },
  },
  env: { XDG_RUNTIME_DIR: run },
});

let noSite = null;
let firstOpen = true;
const closeFirst = async () => {
  if (firstOpen) await h.close();
  firstOpen = false;
};
try {
  await started(h);
  await runSuite([
    [
      "start-up with telemetry on posts client_use exactly once",
      async () => {
        const posts = async () => (await h.requests()).filter((r) => r.host === SITE && r.target === "/api/client/telemetry");
        await h.until(async () => h.readStore().kv.telemetry_pending === "[]" && (await posts()).length >= 1, "the queue delivered");
        // A round trip through the back end after the queue emptied: a second post
        // of the same entry would already be in the log.
        assertEqual((await h.invoke("settings_get")).ok, true, "a later command");
        const sent = await posts();
        assertEqual(sent.length, 1, "posts");
        assertEqual(sent[0].method, "POST", "method");
        const body = JSON.parse(sent[0].body);
        assertEqual([body.event, body.platform], ["client_use", "linux"], `the posted entry ${sent[0].body}`);
      },
    ],
    [
      "a stored Discord id: the fake socket gets the handshake and the launcher activity",
      async () => {
        await h.until(() => discord.frames.length >= 2, "two frames");
        assertEqual(discord.frames[0], { op: 0, body: `{"client_id":"${STORED_ID}","v":1}` }, "handshake");
        assertEqual(discord.frames[1].op, 1, "frame opcode");
        const message = JSON.parse(discord.frames[1].body);
        assertEqual(message.cmd, "SET_ACTIVITY", "command");
        assertEqual(message.nonce, "qrx-2", "first nonce");
        assertEqual(
          message.args.activity,
          {
            assets: { large_image: "quarrix_logo", large_text: "Quarrix Client" },
            buttons: [{ label: "Get Quarrix Client", url: `https://${SITE}/client/download` }],
            details: "In Quarrix Launcher",
            state: "Ready to play Minecraft",
          },
          "launcher activity",
        );
        assert(Number.isInteger(message.args.pid) && message.args.pid > 0, `pid ${message.args.pid}`);
      },
    ],
    [
      "site_news_feed answers the site's feed, marked connected",
      async () => {
        assertEqual(await pageInvoke(h, "site_news_feed"), { ok: true, value: { connected: true, news: NEWS } }, "feed");
      },
    ],
    [
      "system_server_status asks the site, then the first public service, with the address encoded",
      async () => {
        const before = (await h.requests()).length;
        const reply = await pageInvoke(h, "system_server_status", { address: " Play.Example.NET:25565 " });
        assert(reply.ok, JSON.stringify(reply));
        const { checkedAt, latencyMs, ...rest } = reply.value;
        assertEqual(
          rest,
          { address: "play.example.net:25565", online: true, playersOnline: 3, playersMax: 10, version: "1.21.11", motd: "Hello World", icon: null, error: null },
          "status",
        );
        assert(Number.isInteger(latencyMs) && latencyMs >= 0, `latency ${latencyMs}`);
        assert(!Number.isNaN(Date.parse(checkedAt)), `checkedAt ${checkedAt}`);
        const asked = ours((await h.requests()).slice(before));
        assertEqual(
          asked.map((r) => `${r.host}${r.target}`),
          [`${SITE}/api/status?address=play.example.net%3A25565`, "api.mcstatus.io/v2/status/java/play.example.net%3A25565"],
          "sources in order",
        );
      },
    ],
    [
      "system_server_status falls through to the third service; none answering is unreachable",
      async () => {
        const third = await pageInvoke(h, "system_server_status", { address: "third.example" });
        assertEqual(
          [third.value.online, third.value.playersOnline, third.value.playersMax, third.value.motd, third.value.version, third.value.error],
          [true, 1, 20, "Line one Line two", "Paper 1.21.11", null],
          "third service",
        );
        const none = await pageInvoke(h, "system_server_status", { address: "nowhere.example" });
        assertEqual([none.value.online, none.value.latencyMs, none.value.error], [false, null, "Server unreachable"], "unreachable");
      },
    ],
    [
      "the site's own status answer comes first when it is usable",
      async () => {
        writeFileSync(path.join(h.fixtureDir, SITE, "api/status"), JSON.stringify({ online: true, latency: 42, players: { online: 7, max: 50 } }));
        const before = (await h.requests()).length;
        const reply = await pageInvoke(h, "system_server_status", { address: "play.example.net:25565" });
        assertEqual([reply.value.online, reply.value.latencyMs, reply.value.playersOnline], [true, 42, 7], "from the site");
        assertEqual(to("api.mcstatus.io", (await h.requests()).slice(before)), [], "no public service asked");
      },
    ],
    [
      "a build without a site: the feed answers without a request, telemetry refuses, status skips the site",
      async () => {
        await closeFirst();
        noSite = await startHarness({ env: { QX_BRIDGE_SITE: "" } });
        await started(noSite);
        assertEqual(await pageInvoke(noSite, "site_news_feed"), { ok: true, value: { connected: false, news: [] } }, "feed");
        const saved = await noSite.invoke("settings_save", { patch: { enableTelemetry: true } });
        assert(saved.ok && saved.value.enableTelemetry === true, JSON.stringify(saved));
        assertEqual(
          await pageInvoke(noSite, "telemetry_report", { event: "e2e", platform: "linux", version: "1.0.64", clientId: "c" }),
          { ok: false, error: "No product site is set in this build." },
          "telemetry_report",
        );
        const status = await pageInvoke(noSite, "system_server_status", { address: "x.example" });
        assertEqual(status.value.error, "Server unreachable", "status");
        const log = await noSite.requests();
        assertEqual(to(SITE, log), [], "requests to the site");
        // Home asks about its featured server on its own; only this address's requests count.
        const forAddress = ours(log).filter((r) => r.target.endsWith("/x.example"));
        assertEqual(forAddress.map((r) => r.host), ["api.mcstatus.io", "api.mcsrvstat.us"], "only the public services, for the status");
      },
    ],
  ]);
} finally {
  await closeFirst();
  if (noSite) await noSite.close();
  await discord.close();
  rmSync(run, { recursive: true, force: true });
}

