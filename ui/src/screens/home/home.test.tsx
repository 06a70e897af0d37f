import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend, type FakeBackend } from "../../../testing/fakeBackend";
import type { LauncherStatus, ProfileRecord, ServerStatus, UpdateStatus } from "../../ipc/records";
import {
  clientVersionBadge,
  clientVersionText,
  launchSubline,
  launchTitle,
  quickProfiles,
  SERVER_POLL_MS,
  serverBadge,
  serverIconSrc,
  statusBarPercent,
  statusText,
  versionChip,
} from "./rules";
import { SWAP_HOLD_MS } from "../../shared/useSwapHold";

vi.mock("../../shared/config", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../shared/config")>();
  return { ...real, PAGE: real.makePageConfig("https://quarrix-client.example", "https://discord.gg/quarrix") };
});
// Home's own rules are under test here; the preview has its own tests.
vi.mock("./SkinPreview", () => ({
  SkinPreview: (p: { username: string; paused: boolean }) => <div data-testid="preview" data-user={p.username} data-paused={String(p.paused)} />,
}));

const { HomeScreen } = await import("./HomeScreen");
const config = await import("../../shared/config");
const SITE_PAGE = { ...config.PAGE };

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const profile = (id: string, over: Partial<ProfileRecord> = {}) =>
  ({ id, name: id, kind: "vanilla", mcVersion: "1.21.11", modLoader: "fabric", gameDir: `/games/${id}`, ...over }) as ProfileRecord;
const status = (state: string, progress = 0, message = ""): LauncherStatus =>
  ({ state, profileId: null, message, progress, pid: null, startedAt: null, exitCode: null }) as LauncherStatus;
const server = (over: Partial<ServerStatus> = {}): ServerStatus => ({
  address: "play.quarrix-client.example",
  online: true,
  playersOnline: 42,
  playersMax: 100,
  version: null,
  motd: null,
  latencyMs: 20,
  icon: null,
  checkedAt: "",
  error: null,
  ...over,
});
const update = (over: Partial<UpdateStatus> = {}): UpdateStatus => ({ status: "idle", currentVersion: "1.0.58", updatesPageUrl: "", downloadPageUrl: "", ...over });

describe("Home texts", () => {
  it.each<[string, ProfileRecord | null, string, string]>([
    ["no profile", null, "Select a profile", "MC 1.21.11 · Fabric"],
    ["name holds the version, any case", profile("a", { name: "Survival 1.21.11" }), "Survival 1.21.11 · Ready to Play", "MC 1.21.11 · Fabric"],
    ["name without the version", profile("a", { name: "PvP" }), "PvP · Fabric 1.21.11", "MC 1.21.11 · Fabric"],
    ["no loader", profile("a", { name: "Plain", modLoader: "", mcVersion: "26.3" }), "Plain · Fabric 26.3", "MC 26.3 · Fabric"],
    ["another loader", profile("a", { name: "Q", modLoader: "quilt", mcVersion: "26.3" }), "Q · Quilt 26.3", "MC 26.3 · Quilt"],
    ["version case", profile("a", { name: "snap 26W14A", mcVersion: "26w14a" }), "snap 26W14A · Ready to Play", "MC 26w14a · Fabric"],
  ])("%s", (_n, p, subline, chip) => {
    expect(launchSubline(p)).toBe(subline);
    expect(versionChip(p)).toBe(chip);
  });

  it.each<[string, number, string, string, number]>([
    ["preparing", 0, "LAUNCHING (0%)", "Preparing", 6],
    ["downloading", 57, "LAUNCHING (57%)", "Preparing", 57],
    ["launching", 3, "LAUNCHING (3%)", "Preparing", 6],
    ["running", 0, "LAUNCH GAME", "Minecraft is running", 100],
    ["crashed", 0, "LAUNCH GAME", "Preparing", 0],
    ["exited", 100, "LAUNCH GAME", "Ready to sync & launch", 0],
    ["idle", 0, "LAUNCH GAME", "Ready to sync & launch", 0],
  ])("state %s at %d%%", (state, progress, title, text, bar) => {
    const s = status(state, progress, "Preparing");
    expect([launchTitle(s), statusText(s), statusBarPercent(s)]).toEqual([title, text, bar]);
  });

  it.each<[string, ServerStatus | null, boolean, string, string]>([
    ["before the first answer", null, false, "green", "Live"],
    ["online", server(), false, "green", "42 online"],
    ["offline", server({ online: false, playersOnline: 0 }), false, "rose", "0 online"],
    ["failed after an answer", server(), true, "rose", "42 online"],
    ["failed with none", null, true, "rose", "Live"],
  ])("server badge %s", (_n, s, failed, tone, text) => expect(serverBadge(s, failed)).toEqual({ tone, text }));

  it.each<[string | null, boolean]>([
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/webp;base64,AAAA", true],
    ["data:image/svg+xml;base64,PHN2Zz4=", false],
    ["data:image/png,raw", false],
    ["https://evil.example/icon.png", false],
    ["javascript:alert(1)", false],
    [null, false],
  ])("server icon %s", (icon, used) => expect(serverIconSrc(server({ icon }))).toBe(used ? icon : null));

  it.each<[Partial<UpdateStatus>, string, string]>([
    [{ status: "available", latestVersion: "1.0.70" }, "Update Ready", "Quarrix Client v1.0.70"],
    [{ status: "downloaded", latestVersion: "1.0.70" }, "Update Ready", "Quarrix Client v1.0.70"],
    [{ status: "idle", latestVersion: "" }, "Up to date", "Quarrix Client v1.0.58"],
    [{ status: "error" }, "Up to date", "Quarrix Client v1.0.58"],
  ])("client version %#", (u, badge, text) => {
    expect(clientVersionBadge(update(u))).toBe(badge);
    expect(clientVersionText(update(u), "1.0.58")).toBe(text);
  });

  it("quick row takes the first three supported profiles in list order", () => {
    const list = [profile("a", { mcVersion: "1.8.9" }), profile("b"), profile("c", { mcVersion: "26.3" }), profile("d", { mcVersion: "1.20.1" }), profile("e"), profile("f")];
    expect(quickProfiles(list).map((p) => p.id)).toEqual(["b", "c", "e"]);
  });
});

let host: HTMLElement;
let root: Root | undefined;
let fake: FakeBackend;

beforeEach(() => {
  fake = installFakeBackend({
    system_metrics: () => ({ totalMemMb: 16 * 1024 + 410 }),
    system_server_status: () => server(),
    open_folder: () => null,
  });
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  localStorage.clear();
  removeFakeBackend();
  vi.useRealTimers();
  vi.restoreAllMocks();
  Object.assign(config.PAGE, SITE_PAGE);
});

type HomeProps = Parameters<typeof HomeScreen>[0];
function props(over: Partial<HomeProps> = {}): HomeProps {
  return {
    activeAccount: { id: "acc", username: "Alex" } as HomeProps["activeAccount"],
    profiles: [],
    activeProfile: null,
    launchStatus: status("idle"),
    updateState: update(),
    onSelectProfile: vi.fn(() => Promise.resolve()),
    onPlay: vi.fn(() => Promise.resolve()),
    onStop: vi.fn(() => Promise.resolve()),
    onNav: vi.fn(),
    notify: vi.fn(),
    ...over,
  };
}
async function mount(p: HomeProps) {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<HomeScreen {...p} />));
}
const rerender = (p: HomeProps) => act(async () => root!.render(<HomeScreen {...p} />));
const byText = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const byTitle = (title: string) => host.querySelector<HTMLButtonElement>(`button[title="${title}"]`)!;
const press = (el: Element | undefined | null) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const q = (testId: string) => host.querySelector(`[data-testid="${testId}"]`)!;

describe("HomeScreen", () => {
  it("without a profile: nothing to launch or join, the defaults shown, no icon picker", async () => {
    await mount(props());
    expect((q("launch-button") as HTMLButtonElement).disabled).toBe(true);
    expect(byText("Join Now")!.disabled).toBe(true);
    expect(byTitle("Open Profile Folder").disabled).toBe(true);
    expect(q("version-chip").textContent).toBe("MC 1.21.11 · Fabric");
    expect(q("launch-subline").textContent).toBe("Select a profile");
    expect(q("profile-card-name").textContent).toBe("Default Profile");
    expect(byTitle("Change profile icon").querySelector("svg")!.dataset["profileIcon"]).toBe("grass");
    await press(byTitle("Change profile icon"));
    expect(host.querySelector('[data-testid="icon-picker"]')).toBeNull();
    // Once metrics arrive, the memory chip shows with one decimal.
    expect(host.textContent).toContain("16.4 GB RAM");
    expect(q("home-username").textContent).toBe("Alex");
  });

  it("lists every profile in the switcher, refuses an unsupported one and keeps it open", async () => {
    const list = [
      profile("s1"),
      profile("old1", { mcVersion: "1.8.9" }),
      profile("s2", { mcVersion: "26.3" }),
      profile("s3"),
      profile("old2", { mcVersion: "1.20.4" }),
      profile("s4"),
      profile("s5"),
    ];
    const p = props({ profiles: list, activeProfile: list[0]! });
    await mount(p);
    expect([...host.querySelectorAll("[data-quick-profile]")].map((e) => e.getAttribute("data-quick-profile"))).toEqual(["s1", "s2", "s3"]);
    await press(byTitle("Switch active profile"));
    const rows = [...host.querySelectorAll<HTMLElement>("[data-switcher-profile]")];
    expect(rows.map((r) => r.dataset["switcherProfile"])).toEqual(["s1", "old1", "s2", "s3", "old2", "s4", "s5"]);
    expect(rows.filter((r) => r.getAttribute("aria-disabled") === "true").map((r) => r.textContent)).toEqual(["old11.8.9 · Disabled", "old21.20.4 · Disabled"]);
    await press(rows[1]);
    expect(p.notify).toHaveBeenCalledWith("info", "Version Disabled", "MC 1.8.9 is disabled. Supported versions: Minecraft 26.3 and 1.21.11.");
    expect(p.onSelectProfile).not.toHaveBeenCalled();
    expect(host.querySelector("[data-switcher-profile]")).not.toBeNull();
    await press(rows[5]);
    expect(p.onSelectProfile).toHaveBeenCalledWith("s4");
    expect(host.querySelector("[data-switcher-profile]")).toBeNull();
  });

  it("launches with no server, joins with the featured one, opens the profile folder", async () => {
    const a = profile("a", { name: "Main" });
    const p = props({ profiles: [a], activeProfile: a });
    await mount(p);
    await press(q("launch-button"));
    await press(byText("Join Now"));
    expect((p.onPlay as ReturnType<typeof vi.fn>).mock.calls).toEqual([[], ["play.quarrix-client.example"]]);
    await press(byTitle("Open Profile Folder"));
    expect(fake.callsOf("open_folder")).toEqual([{ dirPath: "/games/a" }]);
    expect(p.notify).not.toHaveBeenCalled();
  });

  it("says so when no file manager shows the profile folder", async () => {
    const sentence = "Could not open /games/a: No application is registered as handling this file.";
    fake.on("open_folder", () => {
      throw sentence;
    });
    const a = profile("a");
    const p = props({ profiles: [a], activeProfile: a });
    await mount(p);
    await press(byTitle("Open Profile Folder"));
    await act(async () => undefined);
    expect(p.notify).toHaveBeenCalledWith("error", "Folder Not Opened", sentence);
  });

  it.each<[string, boolean, boolean, string]>([
    ["downloading", true, true, "LAUNCHING (40%)"],
    ["running", true, true, "STOP MINECRAFT"],
    ["exited", false, false, "LAUNCH GAME"],
  ])("while %s: join disabled %s, preview paused %s", async (state, joinOff, paused, launch) => {
    const a = profile("a");
    await mount(props({ profiles: [a], activeProfile: a, launchStatus: status(state, 40) }));
    expect(byText("Join Now")!.disabled).toBe(joinOff);
    expect(q("preview").getAttribute("data-paused")).toBe(String(paused));
    expect(host.textContent).toContain(launch);
  });

  it("a double press never stops the game it starts: the button that takes the other's place holds its presses", async () => {
    vi.useFakeTimers();
    const a = profile("a");
    const p = props({ profiles: [a], activeProfile: a });
    await mount(p);
    const stop = () => byText("STOP MINECRAFT");
    await press(q("launch-button"));
    // A warm launch runs within a quarter of a second: STOP comes under the pointer.
    await act(async () => vi.advanceTimersByTime(250));
    await rerender({ ...p, launchStatus: status("running") });
    await press(stop());
    await act(async () => vi.advanceTimersByTime(SWAP_HOLD_MS - 1));
    await press(stop());
    expect([p.onPlay, p.onStop].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 0]);
    // The hold shows, so that a script knows when a press is taken.
    expect(stop()!.hasAttribute("data-held")).toBe(true);
    await act(async () => vi.advanceTimersByTime(1));
    expect(stop()!.hasAttribute("data-held")).toBe(false);
    await press(stop());
    expect(p.onStop).toHaveBeenCalledTimes(1);
    // And back: LAUNCH GAME after a stop.
    await rerender({ ...p, launchStatus: status("exited") });
    await press(q("launch-button"));
    expect(p.onPlay).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(SWAP_HOLD_MS));
    await press(q("launch-button"));
    expect(p.onPlay).toHaveBeenCalledTimes(2);
  });

  it("a launch bar shown as it is takes presses at once", async () => {
    vi.useFakeTimers();
    const a = profile("a");
    const p = props({ profiles: [a], activeProfile: a, launchStatus: status("running") });
    await mount(p);
    await press(byText("STOP MINECRAFT"));
    // A new status that keeps the game running swaps nothing.
    await rerender({ ...p, launchStatus: status("running", 100) });
    await press(byText("STOP MINECRAFT"));
    expect(p.onStop).toHaveBeenCalledTimes(2);
  });

  it("fetches on show and on each launch-state change, polls every 30 s except while running or hidden, stops with Home", async () => {
    vi.useFakeTimers();
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const a = profile("a");
    const base = props({ profiles: [a], activeProfile: a, launchStatus: status("running") });
    await mount(base);
    const fetches = () => fake.callsOf("system_server_status").length;
    expect(fetches()).toBe(1);
    expect(fake.callsOf("system_server_status")[0]).toEqual({ address: "play.quarrix-client.example" });
    await act(async () => vi.advanceTimersByTime(SERVER_POLL_MS * 3));
    expect(fetches()).toBe(1);
    // The state change fetches once and restarts the timer.
    await rerender({ ...base, launchStatus: status("exited") });
    expect(fetches()).toBe(2);
    expect(fake.callsOf("system_metrics")).toHaveLength(2);
    await act(async () => vi.advanceTimersByTime(SERVER_POLL_MS));
    expect(fetches()).toBe(3);
    visibility = "hidden";
    await act(async () => vi.advanceTimersByTime(SERVER_POLL_MS * 2));
    expect(fetches()).toBe(3);
    visibility = "visible";
    act(() => root!.unmount());
    root = undefined;
    await act(async () => vi.advanceTimersByTime(SERVER_POLL_MS * 3));
    expect(fetches()).toBe(3);
  });

  it("a failing status turns the badge rose and keeps the last count", async () => {
    vi.useFakeTimers();
    await mount(props());
    expect([q("server-badge").textContent, q("server-badge").getAttribute("data-tone")]).toEqual(["42 online", "green"]);
    fake.on("system_server_status", () => {
      throw "Server status unavailable";
    });
    await act(async () => vi.advanceTimersByTime(SERVER_POLL_MS));
    expect([q("server-badge").textContent, q("server-badge").getAttribute("data-tone")]).toEqual(["42 online", "rose"]);
  });

  it("copies the address, shows Copied for 1800 ms, also when the clipboard refuses", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.reject(new Error("denied")));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const p = props();
    await mount(p);
    await press(byText("Copy IP"));
    expect(writeText).toHaveBeenCalledWith("play.quarrix-client.example");
    expect(p.notify).toHaveBeenCalledWith("success", "Copied server IP", "play.quarrix-client.example");
    expect(byText("Copied")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1799));
    expect(byText("Copied")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1));
    expect(byText("Copy IP")).toBeTruthy();
  });

  it("the icon picker stores the choice for the active profile and redraws", async () => {
    const a = profile("a", { kind: "pvp" });
    await mount(props({ profiles: [a], activeProfile: a }));
    const current = () => byTitle("Change profile icon").querySelector("svg")!.dataset["profileIcon"];
    expect(current()).toBe("sword");
    await press(byTitle("Change profile icon"));
    const choices = [...host.querySelectorAll("[data-icon-choice]")];
    expect(choices.map((c) => c.textContent)).toEqual(["Terrain", "Crystal", "Obsidian", "Ender", "Quarrix", "Logic", "Redstone", "Blaster", "Astral"]);
    await press(host.querySelector('[data-icon-choice="tnt"]'));
    expect(localStorage.getItem("quarrix_profile_icon_a")).toBe("tnt");
    expect(current()).toBe("tnt");
    expect(host.querySelector('[data-testid="icon-picker"]')).toBeNull();
    expect(host.querySelector('[data-quick-profile="a"] svg')!.getAttribute("data-profile-icon")).toBe("tnt");
  });

  it("reads hide-3D on show and again on every prefs event", async () => {
    localStorage.setItem("quarrix_hide_3d", "1");
    await mount(props());
    expect(host.querySelector('[data-testid="preview"]')).toBeNull();
    localStorage.setItem("quarrix_hide_3d", "0");
    await act(async () => window.dispatchEvent(new Event("quarrix:prefs")));
    expect(q("preview").getAttribute("data-user")).toBe("Alex");
  });

  it("without an account shows Steve; the community card opens the invite link", async () => {
    fake.on("open_external", () => null);
    await mount(props({ activeAccount: null }));
    expect(q("home-username").textContent).toBe("Steve");
    await press(byTitle("Join the Quarrix Discord"));
    expect(fake.callsOf("open_external")).toEqual([{ url: "https://discord.gg/quarrix" }]);
    expect(byTitle("Join the Quarrix Discord").textContent).toContain("discord.gg/quarrix");
  });

  it("a build without a site claims no server status and offers nothing to copy or join", async () => {
    Object.assign(config.PAGE, config.makePageConfig("", ""));
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const a = profile("a");
    const p = props({ profiles: [a], activeProfile: a });
    await mount(p);
    expect(host.querySelector('[data-testid="server-badge"]')).toBeNull();
    expect(q("server-address").textContent).toBe("Not set in this build");
    for (const label of ["Copy IP", "Join Now"]) {
      expect(byText(label)!.disabled).toBe(true);
      expect(byText(label)!.title).toBe("No featured server is set in this build.");
      await press(byText(label));
    }
    expect(writeText).not.toHaveBeenCalled();
    expect(p.notify).not.toHaveBeenCalled();
    expect(p.onPlay).not.toHaveBeenCalled();
    expect(fake.callsOf("system_server_status")).toEqual([]);
    // Nor a community card without an invite link.
    expect(host.querySelector('button[title="Join the Quarrix Discord"]')).toBeNull();
  });

  // Without a site there is no release channel to be up to date with.
  it.each([
    ["https://quarrix-client.example", true],
    ["", false],
  ])("with site %j the version card claims up to date: %s", async (site, claims) => {
    Object.assign(config.PAGE, config.makePageConfig(site, ""));
    await mount(props({ updateState: update({ status: "idle" }) }));
    expect(host.textContent).toContain("Quarrix Client v1.0.58");
    expect(host.textContent!.includes("Up to date")).toBe(claims);
  });
});
