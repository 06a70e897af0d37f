import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend, type FakeBackend } from "../../../testing/fakeBackend";
import type { JavaInstall, LauncherSettings, UpdateStatus } from "../../ipc/records";
import { afterJavaInstall, updateStatusLine } from "./rules";
import { memoryCeiling } from "../../shared/memoryCeiling";
import { RELOAD_DELAY_MS, SettingsScreen } from "./SettingsScreen";
import { namePageSite } from "../../../testing/pageSite";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base: LauncherSettings = {
  minecraftRootDir: "/home/p/.quarrix-client",
  defaultJavaPath: null,
  defaultRamMb: 8192,
  renderScale: 1.25,
  closeLauncherOnStart: false,
  keepLogsOpen: true,
  checkUpdatesOnStartup: true,
  autoDownloadUpdates: false,
  enableTelemetry: false,
  allowOfflineAccounts: true,
  accentColor: "#8b5cf6",
  microsoftClientId: "client-1",
};
const java = (path: string, major: number): JavaInstall => ({ path, major, version: `${major}.0.1`, vendor: "Temurin", isDefault: false });

describe("settings rules", () => {
  it.each([
    [undefined, 8192],
    [2047, 8192],
    [2048, 2048],
    [6200, 6144],
    [31.7 * 1024, 32256],
  ])("ceiling for %s MiB is %i", (total, want) => expect(memoryCeiling(total)).toBe(want));

  it.each([
    ["automatic stays automatic", null, null],
    ["a chosen runtime moves", "/old/java17", "/new/java21"],
  ])("%s", (_n, before, after) => {
    expect(afterJavaInstall({ ...base, defaultJavaPath: before }, java("/new/java21", 21)).defaultJavaPath).toBe(after);
  });

  const u = (over: Partial<UpdateStatus>) => ({ status: "idle", currentVersion: "1.0.58", ...over }) as UpdateStatus;
  it.each([
    [u({ status: "available", latestVersion: "1.0.60" }), "Update v1.0.60 available on site.example (optional, applies in place)."],
    [u({ status: "applying" }), "Applying update directly to quarrix-client..."],
    [u({ status: "downloading" }), "Downloading update (0%)..."],
    [u({ status: "checking" }), "Checking site.example for updates..."],
    [u({ status: "error", error: "Offline." }), "Offline."],
    [u({}), "Up to date with site.example."],
  ])("status line %#", (s, want) => expect(updateStatusLine(s, "site.example", "quarrix-client")).toBe(want));
});

let host: HTMLElement;
let root: Root | undefined;
let restoreSite: (() => void) | undefined;
afterEach(() => {
  restoreSite?.();
  restoreSite = undefined;
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  removeFakeBackend();
  window.localStorage.clear();
  vi.useRealTimers();
});

function backend(over: Parameters<typeof installFakeBackend>[0] = {}): FakeBackend {
  return installFakeBackend({
    settings_get: () => ({ ...base }),
    settings_save: (a) => a.patch,
    system_detect_java: () => [java("/jvm/17", 17)],
    system_metrics: () => ({ totalMemMb: 6200 }),
    profiles_list: () => ({ activeProfileId: "p2", profiles: [{ id: "p1", name: "A", mcVersion: "1.21.1", gameDir: "/g/a" }, { id: "p2", name: "B", mcVersion: "1.21.4", gameDir: "/g/b" }] }),
    ...over,
  });
}
async function mount(reload = vi.fn()) {
  const notify = vi.fn();
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  const updateState = { status: "idle", currentVersion: "1.0.58" } as UpdateStatus;
  await act(async () => root!.render(<SettingsScreen updateState={updateState} onOpenUpdates={vi.fn()} onCheckUpdates={vi.fn()} onInstallUpdate={vi.fn()} notify={notify} reload={reload} />));
  return { notify, reload };
}
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text.trim());
const click = (el: Element | undefined | null) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
async function setValue(el: HTMLInputElement | HTMLSelectElement, value: string) {
  await act(async () => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}
const openAdvanced = () =>
  click([...host.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Advanced Java & Storage Options")));
const labelled = <T extends Element>(label: string) => host.querySelector<T>(`[aria-label="${label}"]`)!;

describe("SettingsScreen", () => {
  it("keeps the placeholders when the read fails", async () => {
    backend({
      settings_get: () => {
        throw "Settings are unreadable.";
      },
    });
    await mount();
    expect(host.querySelector('[data-settings="loading"]')).not.toBeNull();
  });

  it("caps the slider at the ceiling, keeps a larger stored value on save, and marks only real edits", async () => {
    const fake = backend();
    const { notify } = await mount();
    const slider = labelled<HTMLInputElement>("Default Memory Allocation");
    expect([slider.min, slider.max, slider.value]).toEqual(["1024", "6144", "6144"]);
    expect(host.querySelector("[data-ram]")!.textContent).toBe("6.0 GB");
    const events = vi.fn();
    window.addEventListener("quarrix:prefs", events);
    await click(labelled("Hide 3D Character"));
    window.removeEventListener("quarrix:prefs", events);
    expect(window.localStorage.getItem("quarrix_hide_3d")).toBe("1");
    expect(events).toHaveBeenCalledOnce();
    expect(host.textContent).not.toContain("Unsaved changes");
    await click(button(" Save Changes"));
    expect(fake.callsOf("settings_save")).toEqual([{ patch: base }]);
    expect(notify).toHaveBeenLastCalledWith("success", "Settings Saved", "Launcher preferences updated.");
    await click(labelled("Keep Logs Open"));
    expect(host.textContent).toContain("Unsaved changes");
    await click(labelled("Keep Logs Open"));
    expect(host.textContent).not.toContain("Unsaved changes");
  });

  it.each([
    ["automatic", null, null],
    ["chosen", "/jvm/17", "/jvm/21"],
  ])("a Java install with the %s runtime saves the fresh record and drops edits", async (_n, stored, want) => {
    const fake = backend({ settings_get: () => ({ ...base, defaultJavaPath: stored }), system_install_java: () => "/jvm/21" });
    const { notify } = await mount();
    fake.on("system_detect_java", () => [java("/jvm/17", 17), java("/jvm/21", 21)]);
    await click(labelled("Keep Logs Open"));
    await openAdvanced();
    await click(button("Download Java 21"));
    expect(fake.callsOf("system_install_java")).toEqual([{ major: 21 }]);
    expect(fake.callsOf("settings_save")).toEqual([{ patch: { ...base, defaultJavaPath: want } }]);
    expect(host.textContent).not.toContain("Unsaved changes");
    expect(notify).toHaveBeenLastCalledWith("success", "Java 21 Installed", "The verified runtime is ready to use.");
    expect(host.textContent).toContain("2 runtime(s) detected");
  });

  it.each([
    [() => "/data/staged/quarrix-client-1.0.59", "ok", "Staged build saved to /data/staged/quarrix-client-1.0.59"],
    [
      () => {
        throw "No build has that digest.";
      },
      "error",
      "No build has that digest.",
    ],
  ])("sends the staged-build text as typed %#", async (answer, kind, line) => {
    restoreSite = namePageSite("https://quarrix.example");
    const fake = backend({ system_download_staged_build: answer });
    await mount();
    await openAdvanced();
    await setValue(labelled<HTMLInputElement>("Staged build SHA-256"), "  ab12 ");
    await click(button("Download Staged Build"));
    expect(fake.callsOf("system_download_staged_build")).toEqual([{ sha: "  ab12 " }]);
    expect(host.querySelector(`[data-staged="${kind}"]`)!.textContent).toBe(line);
    expect(button("Download Staged Build")!.disabled).toBe(false);
  });

  // A build without a site has no updates to check or fetch: its controls say so
  // instead of ending in a red toast, and nothing claims the launcher is up to date.
  it.each([
    ["https://quarrix.example", "Up to date with quarrix.example.", undefined],
    ["", "No product site is set in this build.", "Not set in this build"],
  ])("with site %j the update controls are enabled or say why not", async (site, line, reason) => {
    restoreSite = namePageSite(site);
    backend();
    await mount();
    await openAdvanced();
    await setValue(labelled<HTMLInputElement>("Staged build SHA-256"), "ab12");
    expect(host.querySelector("[data-update-line]")!.textContent).toBe(line);
    const controls = [
      button(" Check Updates")!,
      button("Download Staged Build")!,
      labelled<HTMLInputElement>("Check for Updates on Startup"),
      labelled<HTMLInputElement>("Auto-Download Updates"),
    ];
    for (const c of controls) {
      expect(c.disabled).toBe(reason !== undefined);
      expect((c.closest("[title]") as HTMLElement | null)?.title).toBe(reason);
    }
    // Only the update controls: the other settings stay the player's.
    expect(labelled<HTMLInputElement>("Keep Logs Open").disabled).toBe(false);
  });

  it("clears data, empties local storage and reloads; a failed clear keeps the confirmation", async () => {
    const fake = backend({
      settings_clear_data: () => {
        throw "The game is running.";
      },
    });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { notify, reload } = await mount();
    window.localStorage.setItem("quarrix_skipped_version", "1.0.9");
    await click(button(" Clear Data"));
    await click(button("Yes, Clear All Data"));
    expect(notify).toHaveBeenLastCalledWith("error", "Clear Data Failed", "The game is running.");
    expect(host.querySelector('[data-confirm="clear"]')).not.toBeNull();
    expect(button("Yes, Clear All Data")!.disabled).toBe(false);
    fake.on("settings_clear_data", () => null);
    await click(button("Yes, Clear All Data"));
    expect(fake.callsOf("settings_clear_data").at(-1)).toEqual({ deleteGameFiles: false });
    expect(window.localStorage.length).toBe(0);
    expect(reload).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(RELOAD_DELAY_MS));
    expect(reload).toHaveBeenCalledOnce();
  });
});

describe("DebugCenter", () => {
  it("copy without a preview fetches first; a change of profile clears the report", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const fake = backend({ debug_report: (a) => `report for ${String(a.profileId)}`, open_folder: () => null });
    const { notify } = await mount();
    expect(labelled<HTMLSelectElement>("Profile").value).toBe("p2");
    await click(button(" Copy full report"));
    expect(fake.callsOf("debug_report")).toEqual([{ profileId: "p2" }]);
    expect(writeText).toHaveBeenCalledWith("report for p2");
    expect(notify).toHaveBeenLastCalledWith("success", "Debug report copied", "Paste it to support or in the Discord ticket.");
    expect(labelled<HTMLTextAreaElement>("Debug report").value).toBe("report for p2");
    await setValue(labelled<HTMLSelectElement>("Profile"), "p1");
    expect(host.querySelector('[aria-label="Debug report"]')).toBeNull();
    await click(button(" Logs folder"));
    expect(fake.callsOf("open_folder")).toEqual([{ dirPath: "/g/a/logs" }]);
    writeText.mockImplementation(() => Promise.reject(new Error("denied")));
    await click(button(" Copy full report"));
    expect(notify).toHaveBeenLastCalledWith("error", "Copy blocked", "Select the text in the box and press Ctrl+C.");
  });

  it("a failed preview shows the back end's sentence", async () => {
    backend({
      debug_report: () => {
        throw "Profile not found.";
      },
    });
    const { notify } = await mount();
    await click(button(" Preview"));
    expect(notify).toHaveBeenLastCalledWith("error", "Could not build report", "Profile not found.");
    expect(button(" Preview")!.disabled).toBe(false);
  });
});
