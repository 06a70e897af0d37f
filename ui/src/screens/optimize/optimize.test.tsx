import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend } from "../../../testing/fakeBackend";
import type { PresetApplyResult, ProfileRecord, SystemStats } from "../../ipc/records";
import { applyDetail, gameFigure, memoryFigure } from "./format";
import { METRICS_INTERVAL_MS, OptimizeScreen } from "./OptimizeScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const stats = (over: Partial<SystemStats> = {}): SystemStats => ({
  totalMemMb: 16384,
  freeMemMb: 8192,
  usedMemMb: 8192,
  cpuUsagePct: 12,
  gameRunning: false,
  gamePid: null,
  gameMemMb: null,
  sessionSeconds: 0,
  diskFreeGb: 100,
  ...over,
});

describe("Optimize figures", () => {
  it.each([
    [stats({ usedMemMb: 12.5 * 1024, totalMemMb: 31.7 * 1024 }), "12.5 / 32 GB"],
    [null, "Loading..."],
  ])("memory %#", (s, want) => expect(memoryFigure(s)).toBe(want));

  it.each([
    [stats({ gameRunning: true, sessionSeconds: 3725 }), "Running (1h 2m)"],
    [stats({ gameRunning: true, sessionSeconds: 59 }), "Running (59s)"],
    [stats({ gameRunning: false, sessionSeconds: 3725 }), "Idle"],
    [null, "Loading..."],
  ])("game process %#", (s, want) => expect(gameFigure(s)).toBe(want));

  const result = (settings: number, mods: number): PresetApplyResult => ({
    appliedSettings: settings,
    installedMods: Array.from({ length: mods }, (_, i) => `m${i}`),
    skippedMods: ["ignored"],
    warnings: [],
  });
  it.each([
    [result(17, 0), "Updated 17 options.txt settings."],
    [result(17, 2), "Updated 17 options.txt settings and installed 2 mod(s)."],
  ])("apply detail %#", (r, want) => expect(applyDetail(r)).toBe(want));
});

let host: HTMLElement;
let root: Root | undefined;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  removeFakeBackend();
  vi.useRealTimers();
});

const profile = { id: "p1", name: "Survival", optimizationPreset: "balanced" } as ProfileRecord;

async function mount(activeProfile: ProfileRecord | null = profile) {
  const notify = vi.fn();
  const onRefreshProfiles = vi.fn(() => Promise.resolve());
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<OptimizeScreen activeProfile={activeProfile} onRefreshProfiles={onRefreshProfiles} notify={notify} />));
  return { notify, onRefreshProfiles };
}
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text.trim());
const click = (text: string) =>
  act(async () => {
    const b = button(text);
    expect(b, text).toBeTruthy();
    b!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });

describe("OptimizeScreen", () => {
  it("polls only while the page is visible and stops with the screen", async () => {
    vi.useFakeTimers();
    let visibility: DocumentVisibilityState = "hidden";
    const spy = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const fake = installFakeBackend({ system_metrics: () => stats() });
    await mount();
    await act(async () => vi.advanceTimersByTime(METRICS_INTERVAL_MS * 3));
    expect(fake.callsOf("system_metrics")).toHaveLength(0);
    expect(host.textContent).toContain("Loading...");
    visibility = "visible";
    await act(async () => vi.advanceTimersByTime(METRICS_INTERVAL_MS));
    expect(fake.callsOf("system_metrics")).toHaveLength(1);
    expect(host.textContent).toContain("8.0 / 16 GB");
    act(() => root!.unmount());
    root = undefined;
    await act(async () => vi.advanceTimersByTime(METRICS_INTERVAL_MS * 3));
    expect(fake.callsOf("system_metrics")).toHaveLength(1);
    spy.mockRestore();
  });

  it("applies a preset, refreshes the profiles and shows the first warning", async () => {
    const fake = installFakeBackend({
      system_metrics: () => stats(),
      opt_apply_preset: () => ({ appliedSettings: 2, installedMods: ["sodium"], skippedMods: [], warnings: ["w1", "w2"] }),
    });
    const { notify, onRefreshProfiles } = await mount();
    expect(button("Apply Balanced Mode")!.className).toBe("qrx-btn");
    expect(host.querySelector('[data-preset="balanced"]')!.textContent).toContain("Active");
    await click("Apply Competitive Mode");
    expect(fake.callsOf("opt_apply_preset")).toEqual([{ profileId: "p1", presetId: "competitive", installMods: true }]);
    expect(onRefreshProfiles).toHaveBeenCalledOnce();
    expect(notify.mock.calls).toEqual([
      ["success", "Competitive Mode Applied", "Updated 2 options.txt settings and installed 1 mod(s)."],
      ["info", "Compatibility Notes", "w1"],
    ]);
  });

  it("an applied preset whose profile refresh fails is still reported applied, the refresh on its own", async () => {
    installFakeBackend({
      system_metrics: () => stats(),
      opt_apply_preset: () => ({ appliedSettings: 3, installedMods: [], skippedMods: [], warnings: [] }),
    });
    const { notify, onRefreshProfiles } = await mount();
    onRefreshProfiles.mockImplementationOnce(() => Promise.reject("The store could not be read."));
    await click("Apply Low-End Mode");
    expect(notify.mock.calls).toEqual([
      ["error", "Profile List Not Refreshed", "The store could not be read."],
      ["success", "Low-End Mode Applied", "Updated 3 options.txt settings."],
    ]);
    expect(button("Apply Low-End Mode")!.disabled).toBe(false);
  });

  it.each([
    // A skip-only result is a failure with the back end's reasons.
    [{ installed: [], skipped: ["sodium: needs a mod loader", "x"] }, ["error", "Could not install Sodium", "sodium: needs a mod loader; x"]],
    [{ installed: ["sodium"], skipped: [] }, ["success", "Installed Sodium", "Added to Survival"]],
  ])("single mod install %#", async (answer, toast) => {
    const fake = installFakeBackend({ system_metrics: () => stats(), mods_install: () => answer });
    const { notify } = await mount();
    await act(async () => button("Install")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(fake.callsOf("mods_install")).toEqual([{ profileId: "p1", slug: "sodium", kind: "mod" }]);
    expect(notify.mock.calls).toEqual([toast]);
    expect(button("Install")!.disabled).toBe(false);
  });

  it.each([
    ["Apply Low-End Mode", "opt_apply_preset", "Optimization Failed"],
    [" Restore Backup", "opt_restore_options", "Restore Failed"],
  ] as const)("a failed %s toasts the back end's sentence", async (label, cmd, title) => {
    const fake = installFakeBackend({ system_metrics: () => stats() });
    fake.on(cmd, () => {
      throw "Profile not found.";
    });
    const { notify } = await mount();
    await click(label);
    expect(notify.mock.calls).toEqual([["error", title, "Profile not found."]]);
    expect(button("Apply Low-End Mode")!.disabled).toBe(false);
  });

  it("restore without a backup says so", async () => {
    installFakeBackend({ system_metrics: () => stats(), opt_restore_options: () => false });
    const { notify } = await mount();
    await click(" Restore Backup");
    expect(notify.mock.calls).toEqual([["info", "No Backup Found", "Apply a preset first to create a backup."]]);
  });
});
