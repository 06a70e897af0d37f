// The page shell in Chromium against the real back end: start-up, the account
// switcher and dialog (offline and Microsoft), the download summary and the
// web view's context menu.
import { assert, assertEqual, runSuite, startHarness } from "./harness.mjs";

// A 1 x 1 PNG: the head image the fake head service answers.
const HEAD_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
// A 64 x 64 skin for Home's 3D preview.
const SKIN_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAAmUlEQVR42u3QQRHAIADAMMAW7hDNd8jIY42CXuc+9xs/tnSA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AFaA3SA1gAdoDVAB2gN0AHaA3+2AzKS0NFgAAAAAElFTkSuQmCC",
  "base64",
);
const PLAYERS = ["Steve", "Builder_7", "Second_1"];
const ms = (v) => JSON.stringify(v);

const fixtures = {
  // Java: one build whose archive fails its checksum.
  "api.adoptium.net/v3/assets/latest/21/hotspot": ms([
    { binary: { package: { link: "https://github.com/fake/jre.tar.gz", checksum: "0".repeat(64) } } },
  ]),
  "github.com/fake/jre.tar.gz": Buffer.alloc(256 * 1024),
  // The Microsoft chain, as static answers for a player who owns the game.
  "login.live.com/oauth20_token.srf": ms({ access_token: "ms-access", token_type: "bearer", refresh_token: "r", expires_in: 3600 }),
  "user.auth.xboxlive.com/user/authenticate": ms({ Token: "xbl-token", DisplayClaims: { xui: [{ uhs: "user-hash" }] } }),
  "xsts.auth.xboxlive.com/xsts/authorize": ms({ Token: "xsts-token", DisplayClaims: { xui: [{ uhs: "user-hash" }] } }),
  "api.minecraftservices.com/authentication/login_with_xbox": ms({ access_token: "mc-token", expires_in: 3600 }),
  "api.minecraftservices.com/entitlements/mcstore": ms({ items: [{ name: "game_minecraft" }] }),
  "api.minecraftservices.com/minecraft/profile": ms({ id: "0123456789abcdef0123456789abcdef", name: "Steve", skins: [] }),
};
for (const name of PLAYERS) for (const size of [24, 32, 36]) fixtures[`mc-heads.net/avatar/${name}/${size}`] = HEAD_PNG;
for (const name of PLAYERS) fixtures[`mc-heads.net/skin/${name}`] = SKIN_PNG;

const h = await startHarness({ fixtures });
const { page } = h;
const consoleErrors = [];
const failedLoads = [];
page.on("console", (m) => {
  if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) consoleErrors.push(m.text());
});
page.on("response", (r) => {
  if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) failedLoads.push(`${r.status()} ${r.url()}`);
});

const switcher = page.locator('[data-testid="account-switcher"]');
const lastToast = async () => (await page.locator('[role="status"]').last().textContent()) ?? "";
async function waitToast(text) {
  await page.locator('[role="status"]', { hasText: text }).first().waitFor();
}
// The splash and the title bar come in the page's first render; the splash
// leaves when the start-up is over.
async function started() {
  await page.locator('[data-testid="title-bar"]').waitFor();
  await page.locator('[data-testid="splash"]').waitFor({ state: "detached" });
}
async function openDialog() {
  await switcher.click();
  await page.getByRole("menuitem", { name: "Add an account" }).click();
  await page.getByRole("dialog").waitFor();
}
async function closeDialog() {
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
}

try {
  await runSuite([
    [
      "a fresh store starts to Sign in without downloads",
      async () => {
        await page.goto(h.url);
        await started();
        assertEqual((await switcher.textContent())?.trim(), "Sign in", "switcher");
        assertEqual(await page.locator('[data-testid="download-summary"]').count(), 0, "download summary");
        assertEqual(await page.locator("main").getAttribute("data-screen"), "home", "first screen");
      },
    ],
    [
      "two letters and Enter are refused by the back end, in a toast over the dialog",
      async () => {
        await openDialog();
        await page.getByRole("button", { name: /Continue with Offline Account/ }).click();
        const input = page.getByRole("dialog").locator("input");
        await input.fill("ab");
        assert(await page.getByRole("button", { name: "Create & Select" }).isDisabled(), "Create is disabled");
        await input.press("Enter");
        await waitToast("Invalid Username");
        assertEqual(await lastToast(), "Invalid UsernameCould not create offline account.", "toast");
        // Drawn over the dialog's backdrop, not under it.
        const hit = await page
          .locator('[role="status"]', { hasText: "Invalid Username" })
          .first()
          .evaluate((toast) => {
            const r = toast.getBoundingClientRect();
            const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return toast.contains(top) ? "the toast" : (top?.outerHTML.slice(0, 80) ?? "nothing");
          });
        assertEqual(hit, "the toast", "topmost at the toast's centre");
        await input.fill("");
      },
    ],
    [
      "an offline account made in the dialog shows in the switcher and the store file",
      async () => {
        // The dialog is still open in its offline view from the refused name.
        const input = page.getByRole("dialog").locator("input");
        await input.fill("Builder_7");
        await page.getByRole("button", { name: "Create & Select" }).click();
        await waitToast("Offline Profile Ready");
        await page.getByRole("dialog").waitFor({ state: "detached" });
        await h.until(async () => (await switcher.textContent())?.includes("Builder_7"), "the switcher");
        assert((await switcher.textContent()).includes("Offline"), "offline badge");
        const store = h.readStore();
        assertEqual(store.accounts.map((a) => [a.username, a.type]), [["Builder_7", "offline"]], "stored accounts");
      },
    ],
    [
      "switching accounts from the switcher",
      async () => {
        const made = await h.invoke("accounts_add_offline", { username: "Second_1" });
        assert(made.ok, JSON.stringify(made));
        // Accounts made behind the page's back show once the page reads them again.
        await h.invoke("accounts_set_active", { id: h.readStore().accounts.find((a) => a.username === "Builder_7").id });
        await page.reload();
        await started();
        await switcher.click();
        await page.getByRole("menuitem", { name: /Second_1/ }).click();
        await waitToast("Account switched");
        assertEqual(await lastToast(), "Account switchedActive player: Second_1", "toast");
        await h.until(async () => (await switcher.textContent())?.includes("Second_1"), "the switcher");
      },
    ],
    [
      "signing out with two accounts leaves the other one active",
      async () => {
        await switcher.click();
        await page.getByRole("menuitem", { name: "Sign out" }).click();
        await waitToast("Signed out");
        await h.until(async () => (await switcher.textContent())?.includes("Builder_7"), "the other account");
        assertEqual(h.readStore().accounts.map((a) => a.username), ["Builder_7"], "stored accounts");
      },
    ],
    [
      "Continue with Microsoft completes the chain; closing the window cancels",
      async () => {
        await openDialog();
        const back = page.getByRole("button", { name: "Back" });
        if (await back.count()) await back.click();
        await page.getByRole("button", { name: /Continue with Microsoft/ }).click();
        const signInWindow = async () =>
          (await h.get("/test/windows")).find((w) => w.label.startsWith("ms-auth-"));
        const w = await h.until(signInWindow, "the sign-in window");
        assert(w.external && w.url.startsWith("https://login.live.com/oauth20_authorize.srf?"), JSON.stringify(w));
        const nav = await h.post("/test/navigate", {
          label: w.label,
          url: "https://login.live.com/oauth20_desktop.srf?code=M.C5-e2e&state=x",
        });
        assertEqual(nav.status, 200, "navigate");
        await waitToast("Microsoft Account Connected");
        assertEqual(await lastToast(), "Microsoft Account ConnectedSigned in as Steve", "toast");
        await h.until(async () => (await switcher.textContent())?.includes("Microsoft"), "the Microsoft badge");

        await openDialog();
        await page.getByRole("button", { name: /Continue with Microsoft/ }).click();
        const again = await h.until(signInWindow, "a second sign-in window");
        assertEqual((await h.post("/test/close-window", { label: again.label })).status, 200, "close");
        await waitToast("Microsoft Sign-In Failed");
        assertEqual(await lastToast(), "Microsoft Sign-In FailedSign-in cancelled.", "toast");
        await closeDialog();
      },
    ],
    [
      "a trickled Java download shows in the summary and cancels to Cancelled",
      async () => {
        await h.net("fault github.com /fake/jre.tar.gz trickle 2048 100");
        const install = h.invoke("system_install_java", { major: 21 });
        const summary = page.locator('[data-testid="download-summary"]');
        await summary.waitFor();
        await h.until(async () => (await summary.textContent())?.includes("Java 21 runtime"), "the download's label");
        await summary.click();
        await page.getByRole("button", { name: "Cancel Java 21 runtime" }).click();
        const envelope = await install;
        assertEqual(envelope, { ok: false, error: "Java download cancelled." }, "install answer");
        await h.until(
          async () => (await page.locator('[data-download-id="java-21"] [data-testid="download-status"]').textContent().catch(() => null)) === "Cancelled",
          "the Cancelled state",
        );
        await page.mouse.click(640, 400);
      },
    ],
    [
      "a bad checksum shows its error in rose",
      async () => {
        const envelope = await h.invoke("system_install_java", { major: 21 });
        assertEqual(envelope.ok, false, "install of a corrupt runtime");
        const summary = page.locator('[data-testid="download-summary"]');
        await h.until(async () => (await summary.textContent())?.includes("1 done"), "the finished summary");
        await summary.click();
        const error = page.locator('[data-download-id="java-21"] [data-testid="download-error"]');
        await error.waitFor();
        assertEqual(await error.textContent(), envelope.error, "error text");
        const colour = await error.evaluate((e) => getComputedStyle(e).color);
        assert(/^(rgb\(251, 113, 133\)|oklch\(0\.712 0\.194 13\.428\))$/.test(colour), `rose: ${colour}`);
        await page.mouse.click(640, 400);
      },
    ],
    [
      "the web view's menu only in text fields",
      async () => {
        await page.locator('button[title="Toggle Game Console"]').click();
        const prevented = async (locator) => {
          await page.evaluate(() => {
            window.__lastMenu = null;
            window.addEventListener("contextmenu", (e) => (window.__lastMenu = e.defaultPrevented), { once: true });
          });
          await locator.click({ button: "right" });
          return page.evaluate(() => window.__lastMenu);
        };
        assertEqual(await prevented(page.locator('input[placeholder="Filter logs..."]')), false, "text field");
        assertEqual(await prevented(page.locator("main")), true, "screen");
        assertEqual(await prevented(page.locator('[data-testid="title-bar"]')), true, "title bar");
      },
    ],
    [
      "the page logged no errors",
      async () => {
        assertEqual(consoleErrors, [], "console errors");
        assertEqual(failedLoads, [], "failed loads");
      },
    ],
  ]);
} finally {
  await h.close();
}
