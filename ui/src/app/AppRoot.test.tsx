import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend, type FakeBackend } from "../../testing/fakeBackend";
import type { AccountRecord, DownloadItem, LauncherStatus, ProfileRecord, UpdateStatus } from "../ipc/records";
import { AppRoot } from "./AppRoot";
import { namePageSite } from "../../testing/pageSite";
import { profileRecord } from "../../testing/records";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const account = (id: string, username: string, type = "offline") =>
  ({ id, username, type, uuid: `uuid-${id}` }) as AccountRecord;
const profile = (id: string, mcVersion: string) => ({ id, name: id, mcVersion }) as ProfileRecord;
const status = (state: LauncherStatus["state"], message = "", exitCode: number | null = null): LauncherStatus => ({
  state,
  profileId: null,
  message,
  progress: 0,
  pid: null,
  startedAt: null,
  exitCode,
});
const update = (s: string, latestVersion: string | null = null): UpdateStatus => ({
  status: s,
  latestVersion,
  currentVersion: "1.0.64",
  updatesPageUrl: "",
  downloadPageUrl: "",
});
const dl = (id: string, st: string, percent: number | null = null): DownloadItem => ({
  id,
  label: `Java ${id}`,
  bytesDownloaded: 2048,
  totalBytes: null,
  percent,
  status: st,
  error: null,
});

// A back end whose start-up reads all answer.
function healthyBackend(): FakeBackend {
  return installFakeBackend({
    accounts_list: () => ({ accounts: [account("a1", "Alex"), account("a2", "Steve", "microsoft")], activeAccountId: "a2" }),
    profiles_list: () => ({ profiles: [profile("p1", "1.21.11")], activeProfileId: "p1" }),
    launcher_status: () => status("idle", "Ready to play"),
    launcher_logs: () => ["[main/INFO] hello"],
    downloads_list: () => [],
    updates_state: () => update("idle"),
    site_news_feed: () => ({ connected: true, news: [] }),
    updates_check: () => update("up-to-date"),
  });
}

let host: HTMLElement;
let root: Root | null = null;
async function mount(): Promise<void> {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<AppRoot />));
}
function unmount() {
  if (root) act(() => root!.unmount());
  root = null;
}
const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const text = (sel: string) => host.querySelector(sel)?.textContent ?? null;
const click = async (el: Element | null) => {
  expect(el).not.toBeNull();
  await act(async () => {
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
};
const button = (label: string) =>
  [...host.querySelectorAll("button")].find(
    (b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label,
  ) ?? null;
const toasts = () => [...host.querySelectorAll('[role="status"]')].map((t) => t.textContent);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  unmount();
  removeFakeBackend();
  vi.useRealTimers();
  document.body.innerHTML = "";
  window.localStorage.clear();
});

// The root's own start-up calls and subscriptions: the title bar's recorder and
// Home, the first screen, make their own.
const HOME_READS = new Set(["system_metrics", "system_server_status"]);
const rootCalls = (fake: FakeBackend) =>
  fake.calls.map(([c]) => c).filter((c) => !c.startsWith("recorder_") && !HOME_READS.has(c));
const rootListened = (fake: FakeBackend) => fake.listened.filter((e) => !e.startsWith("recorder-"));

describe("start-up", () => {
  it("reads in order, subscribes right after the first request, and ends the splash 220 ms after Ready", async () => {
    const fake = healthyBackend();
    await mount();
    await flush();
    const order = rootCalls(fake);
    expect(order.slice(0, 2)).toEqual(["accounts_list", "profiles_list"]);
    expect(new Set(order.slice(2, 6))).toEqual(
      new Set(["launcher_status", "launcher_logs", "downloads_list", "updates_state"]),
    );
    expect(order.slice(6)).toEqual(["site_news_feed", "updates_check"]);
    expect(rootListened(fake)).toEqual(["launcher:status", "launcher:log", "downloads:change", "updates:change"]);
    expect(text('[data-testid="splash-percent"]')).toBe("100%");
    expect(text('[data-testid="splash-text"]')).toBe("Ready");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(219);
    });
    expect(host.querySelector('[data-testid="splash"]')).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(host.querySelector('[data-testid="splash"]')).toBeNull();
    expect(text('[data-testid="account-switcher"]')).toContain("Steve");
    expect(text('[data-testid="account-switcher"]')).toContain("Microsoft");
  });

  it("subscribes before the accounts reply arrives", async () => {
    const fake = healthyBackend();
    fake.on("accounts_list", () => new Promise(() => undefined));
    await mount();
    await flush();
    expect(rootCalls(fake)).toEqual(["accounts_list"]);
    expect(rootListened(fake)).toEqual(["launcher:status", "launcher:log", "downloads:change", "updates:change"]);
    expect(text('[data-testid="splash-text"]')).toBe("Loading accounts...");
  });

  it.each<[string, "accounts_list" | "profiles_list" | "downloads_list", number, string, string[]]>([
    ["accounts", "accounts_list", 30, "Loading accounts...", ["accounts_list"]],
    ["profiles", "profiles_list", 62, "Loading profiles...", ["accounts_list", "profiles_list"]],
    [
      "a step-4 read",
      "downloads_list",
      86,
      "Connecting to the product site...",
      ["accounts_list", "profiles_list", "launcher_status", "launcher_logs", "downloads_list", "updates_state"],
    ],
  ])("with %s failing it stops there, without feed or check", async (_n, failing, percent, splashText, calls) => {
    const fake = healthyBackend();
    fake.on(failing, () => {
      throw "Store unreadable.";
    });
    await mount();
    await flush();
    expect(rootCalls(fake).sort()).toEqual([...calls].sort());
    expect(text('[data-testid="splash-percent"]')).toBe(`${percent}%`);
    expect(text('[data-testid="splash-text"]')).toBe(splashText);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(220);
    });
    expect(host.querySelector('[data-testid="splash"]')).toBeNull();
    if (failing === "accounts_list") {
      expect(text('[data-testid="account-switcher"]')).toBe("Sign in");
      expect(host.querySelector('[data-testid="download-summary"]')).toBeNull();
    }
  });

  it("keeps a downloads or update event that arrived before the start-up read", async () => {
    const fake = healthyBackend();
    let releaseReads!: () => void;
    const gate = new Promise<void>((r) => (releaseReads = r));
    fake.on("downloads_list", () => gate.then(() => []));
    fake.on("updates_state", () => gate.then(() => update("idle")));
    fake.on("updates_check", () => {
      throw "No product site is set in this build.";
    });
    await mount();
    await flush();
    await act(async () => {
      fake.emit("downloads:change", [dl("java-21", "downloading", 40)]);
      fake.emit("updates:change", update("available", "1.0.70"));
    });
    releaseReads();
    await flush();
    expect(text('[data-testid="download-summary"]')).toContain("40%");
    expect(button("Update v1.0.70")).not.toBeNull();
  });

  // The back end hands an event after the answers emitted before it: what
  // follows an answer is newer and stays, whatever the other reads still wait for.
  it("takes each start-up answer when it comes, and keeps the line and status that follow it", async () => {
    const fake = healthyBackend();
    let releaseReads!: () => void;
    const gate = new Promise<void>((r) => (releaseReads = r));
    fake.on("downloads_list", () => gate.then(() => []));
    await mount();
    await flush();
    await act(async () => {
      fake.emit("launcher:status", status("running", "Running Minecraft 1.21.11 (PID 7)"));
      fake.emit("launcher:log", "[main/INFO] after the answer");
    });
    releaseReads();
    await flush();
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    const shown = [...host.querySelector('[data-testid="console-lines"]')!.children].map((l) => l.textContent);
    expect(shown).toEqual(["[main/INFO] hello", "[main/INFO] after the answer"]);
    expect(text('[data-testid="console-state"]')).toBe("running");
  });

  it.each<[string | null, boolean]>([
    [null, true],
    ["1.0.70", false],
  ])("with %j skipped, an available 1.0.70 opens the Updates dialog: %s", async (skipped, opens) => {
    if (skipped !== null) window.localStorage.setItem("quarrix_skipped_version", skipped);
    const fake = healthyBackend();
    fake.on("updates_check", () => update("available", "1.0.70"));
    await mount();
    await flush();
    expect(host.firstElementChild?.getAttribute("data-updates-open")).toBe(opens ? "1" : null);
    expect(button("Update v1.0.70")).not.toBeNull();
  });
});

describe("events", () => {
  it("appends log lines, keeps 400, and counts errors on the console toggle", async () => {
    const fake = healthyBackend();
    fake.on("launcher_logs", () => []);
    await mount();
    await flush();
    await act(async () => {
      for (let i = 0; i < 400; i++) fake.emit("launcher:log", `line ${i}`);
      fake.emit("launcher:log", "[main/ERROR] broke");
    });
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    expect(text('[data-testid="console"]')).toContain("All (400)");
    expect(text('[data-testid="console-badge"]')).toBe("1");
    expect(host.querySelector('[data-testid="console-lines"]')!.firstElementChild!.textContent).toBe("line 1");
  });

  // The shell hands over a flood of lines as one delivery, with the status that
  // followed them: the console takes the newest 400 and the status sees them all.
  it("a delivery of lines and a crash, taken in one go, keeps the newest lines before the crash", async () => {
    const fake = healthyBackend();
    await mount();
    await flush();
    fake.on("launcher_logs", () => {
      throw "The launcher back end is not available.";
    });
    const run = Array.from({ length: 5000 }, (_, i) => `[12:00:00] [main/INFO] line ${i}`);
    await act(async () => {
      fake.emit("launcher:status", status("preparing"));
      for (const line of run) fake.emit("launcher:log", line);
      fake.emit("launcher:status", status("crashed", "Minecraft exited with code 1.", 1));
      fake.emit("launcher:log", "[12:00:01] after the crash");
    });
    await flush();
    const dialog = host.querySelector('[role="dialog"][aria-labelledby="error-report-title"]')!;
    const reported = [...dialog.querySelectorAll("pre div")].map((l) => l.textContent);
    expect(reported).toEqual(run.slice(-80));
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    const shown = [...host.querySelector('[data-testid="console-lines"]')!.children].map((l) => l.textContent);
    expect(shown).toEqual([...run.slice(-399), "[12:00:01] after the crash"]);
  });

  it("on a crash the back end's lines replace the page's and the report is set", async () => {
    const fake = healthyBackend();
    await mount();
    await flush();
    fake.on("launcher_logs", () => ["java.lang.RuntimeException: boom", "at x"]);
    await act(async () => fake.emit("launcher:status", status("crashed", "", 1)));
    await flush();
    expect(host.firstElementChild?.getAttribute("data-error-report")).toBe(
      "Minecraft Game Process Exited Unexpectedly",
    );
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    expect(text('[data-testid="console"]')).toContain("All (2)");
    expect(text('[data-testid="console-state"]')).toBe("crashed");
  });

  // The launcher's note on the game's start names the Java it chose ("Java 21"):
  // the report holds the failed launch's lines and no note of that kind decides it.
  it("a crash report holds the lines of the launch that crashed, classified without the launcher's Java notes", async () => {
    const fake = healthyBackend();
    const earlier = ["[11:00:00] Startup Optimization: Java 21 | 8 CPU threads | 4096MB max (512MB init) | Tuned G1GC mode", "[11:00:09] [main/ERROR] an earlier run's error"];
    fake.on("launcher_logs", () => earlier);
    await mount();
    await flush();
    const run = [
      "[12:00:00] [Quarrix] No Java 21 runtime found; downloading and installing it automatically...",
      "[12:00:04] Installed Java 21 automatically.",
      "[12:00:05] Startup Optimization: Java 21 | 8 CPU threads | 4096MB max (512MB init) | Tuned G1GC mode",
      "[12:00:09] [Render thread/INFO]: Stopping!",
    ];
    await act(async () => {
      fake.emit("launcher:status", status("preparing"));
      for (const line of run) fake.emit("launcher:log", line);
      fake.emit("launcher:status", status("running"));
    });
    fake.on("launcher_logs", () => [...earlier, ...run]);
    await act(async () => fake.emit("launcher:status", status("crashed", "Minecraft exited with code 1.", 1)));
    await flush();
    expect(text("#error-report-title")).toBe("Launch / Runtime Error");
    const dialog = host.querySelector('[role="dialog"][aria-labelledby="error-report-title"]')!;
    expect([...dialog.querySelectorAll("pre div")].map((l) => l.textContent)).toEqual(run);
    // The console keeps every line.
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    expect(text('[data-testid="console"]')).toContain("All (6)");
  });

  it.each<[LauncherStatus["state"], string]>([
    ["exited", "21s played"],
    ["stopped", "21s played"],
    ["crashed", "21s played"],
    ["idle", "3s played"],
  ])("a game that ends (%s) reads the profiles again for their play time", async (end, shown) => {
    const fake = healthyBackend();
    let played = 3;
    fake.on("profiles_list", () => ({ profiles: [profileRecord("p1", { playTimeSeconds: played })], activeProfileId: "p1" }));
    await mount();
    await flush();
    await click(host.querySelector('[data-nav="play"]'));
    await act(async () => fake.emit("launcher:status", status("running")));
    played = 21;
    await act(async () => fake.emit("launcher:status", status(end)));
    await flush();
    expect(text('[data-profile="p1"]')).toContain(shown);
  });

  it("an empty crash log keeps the page's own lines", async () => {
    const fake = healthyBackend();
    await mount();
    await flush();
    fake.on("launcher_logs", () => []);
    await act(async () => fake.emit("launcher:status", status("crashed", "Killed.")));
    await flush();
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    expect(text('[data-testid="console-lines"]')).toBe("[main/INFO] hello");
  });
});

describe("toasts and the title bar", () => {
  it("switching accounts toasts the chosen player; signing out removes the active account", async () => {
    const fake = healthyBackend();
    let accounts = [account("a1", "Alex"), account("a2", "Steve", "microsoft")];
    let active = "a2";
    fake.on("accounts_list", () => ({ accounts, activeAccountId: active }));
    fake.on("accounts_set_active", (a) => {
      active = a["id"] as string;
      return null;
    });
    fake.on("accounts_remove", (a) => {
      accounts = accounts.filter((x) => x.id !== a["id"]);
      return null;
    });
    await mount();
    await flush();
    await click(host.querySelector('[data-testid="account-switcher"]'));
    await click(host.querySelector('[role="menuitem"][data-account-id="a1"]'));
    await flush();
    expect(fake.callsOf("accounts_set_active")).toEqual([{ id: "a1" }]);
    expect(toasts()).toEqual(["Account switchedActive player: Alex"]);
    await click(host.querySelector('[data-testid="account-switcher"]'));
    await click(button("Sign out"));
    await flush();
    expect(fake.callsOf("accounts_remove")).toEqual([{ id: "a1" }]);
    expect(text('[data-testid="account-switcher"]')).toContain("Steve");
    expect(toasts()).toContain("Signed outAlex");
    // Each toast leaves 4,500 ms after it came.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(4500);
    });
    expect(toasts()).toEqual([]);
  });

  it("a failing switch shows no toast and keeps the state", async () => {
    const fake = healthyBackend();
    fake.on("accounts_set_active", () => {
      throw "Store write failed.";
    });
    await mount();
    await flush();
    await click(host.querySelector('[data-testid="account-switcher"]'));
    await click(host.querySelector('[role="menuitem"][data-account-id="a1"]'));
    await flush();
    expect(toasts()).toEqual([]);
    expect(text('[data-testid="account-switcher"]')).toContain("Steve");
  });

  it("drags from the bar, not from its controls, and the window buttons act", async () => {
    const fake = healthyBackend();
    await mount();
    await flush();
    const bar = host.querySelector('[data-testid="title-bar"]')!;
    const press = (el: Element, detail: number) =>
      act(async () => {
        el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail }));
      });
    await press(bar, 1);
    await press(bar, 2);
    await press(host.querySelector('[data-testid="account-switcher"]')!, 1);
    await act(async () => {
      bar.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    await press(host.querySelector("main")!, 1);
    for (const label of ["Minimize", "Maximize", "Close"]) await click(button(label));
    await flush();
    expect(fake.actions).toEqual(["start_dragging", "internal_toggle_maximize", "minimize", "toggle_maximize", "close"]);
  });

  it("the nav table switches the screen and shows its heading", async () => {
    healthyBackend();
    await mount();
    await flush();
    await click(host.querySelector('[data-nav="performance"]'));
    expect(text("main h1")).toBe("Performance & Telemetry");
    expect(host.querySelector("main")?.getAttribute("data-screen")).toBe("performance");
    await click(host.querySelector('button[title="Quarrix Client"]'));
    expect(host.querySelector("main")?.getAttribute("data-screen")).toBe("home");
    expect(host.querySelector('[data-testid="launch-button"]')).not.toBeNull();
  });

  it("the web view's menu shows only in text fields", async () => {
    healthyBackend();
    await mount();
    await flush();
    const menu = (el: Element) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      el.dispatchEvent(e);
      return e.defaultPrevented;
    };
    await click(host.querySelector('button[title="Toggle Game Console"]'));
    expect(menu(host.querySelector('input[placeholder="Filter logs..."]')!)).toBe(false);
    expect(menu(host.querySelector("main")!)).toBe(true);
  });
});

describe("Settings' update buttons", () => {
  let restoreSite: () => void = () => undefined;
  beforeEach(() => {
    restoreSite = namePageSite("https://quarrix-client.example");
  });
  afterEach(() => restoreSite());

  it("run the root's check and install: an update found opens the dialog, failures toast", async () => {
    const fake = healthyBackend();
    fake.on("settings_get", () => ({ defaultRamMb: 2048, minecraftRootDir: "/g" }));
    fake.on("system_detect_java", () => []);
    await mount();
    await flush();
    await click(host.querySelector('[data-nav="settings"]'));
    await flush();
    fake.on("updates_check", () => update("available", "1.0.70"));
    await click(button("Check Updates"));
    await flush();
    expect(toasts()).toContain("Update v1.0.70 availableReview the changelog or install whenever ready.");
    expect(host.querySelector('[role="dialog"][aria-labelledby="updates-title"]')).not.toBeNull();
    await click(button("Not Now"));
    fake.on("updates_install", () => {
      throw "Refused update package: not an executable.";
    });
    await click(button("Install v1.0.70"));
    await flush();
    expect(toasts()).toContain("Update failedRefused update package: not an executable.");
    fake.on("updates_check", () => {
      throw "Network down.";
    });
    await click(button("Check Updates"));
    await flush();
    expect(toasts()).toContain("Update check failedNetwork down.");
  });
});
