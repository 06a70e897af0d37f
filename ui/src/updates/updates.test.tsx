import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { DownloadItem, ReleaseInfo, UpdateStatus } from "../ipc/records";
import { UpdatesDialog } from "./UpdatesDialog";
import { checkUpdates, installUpdate, storeSkippedVersion, updateView } from "./updates";
import { namePageSite } from "../../testing/pageSite";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = "";
});
const st = (over: Partial<UpdateStatus>): UpdateStatus => ({
  status: "idle",
  currentVersion: "1.0.58",
  updatesPageUrl: "",
  downloadPageUrl: "",
  ...over,
});
const dl = (id: string, percent: number | null, bytes = 500, total: number | null = 1000): DownloadItem => ({
  id,
  label: id,
  bytesDownloaded: bytes,
  totalBytes: total,
  percent,
  status: "downloading",
  error: null,
});

async function show(state: UpdateStatus, downloads: DownloadItem[] = [], skipped: string | null = null) {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  const props = {
    open: true,
    updateState: state,
    downloads,
    skippedVersion: skipped,
    onClose: vi.fn(),
    onCheck: vi.fn(),
    onInstall: vi.fn(),
    onSkipVersion: vi.fn(),
  };
  await act(async () => root!.render(<UpdatesDialog {...props} />));
  const footer = [...host.querySelectorAll("footer button, footer span")].map((b) => [
    b.textContent,
    (b as HTMLButtonElement).disabled ?? false,
  ]);
  return { props, footer };
}

describe("UpdatesDialog", () => {
  let restoreSite: () => void = () => undefined;
  beforeEach(() => {
    restoreSite = namePageSite("https://quarrix.example");
  });
  afterEach(() => restoreSite());

  const matrix: [string, UpdateStatus, string | null, [string, boolean][]][] = [
    ["available", st({ status: "available", latestVersion: "1.1.0" }), null, [["Skip v1.1.0", false], ["Not Now", false], ["Install Update", false]]],
    ["downloading", st({ status: "downloading", latestVersion: "1.1.0" }), null, [["Close", true]]],
    ["checking", st({ status: "checking" }), null, [["Checking...", true], ["Close", false]]],
    [
      "up to date with a skipped version",
      st({ status: "up-to-date" }),
      "1.0.9",
      [["Reset skipped version", false], ["Check Again", false], ["Close", false], [" Up to date", false]],
    ],
  ];
  it.each(matrix)("footer when %s", async (_n, state, skipped, expected) => {
    const { footer } = await show(state, [], skipped);
    expect(footer.filter(([t]) => t !== "")).toEqual(expected);
  });

  it("titles and the progress box from the newest update download", async () => {
    await show(st({ status: "idle" }), [dl("update-old", 10), dl("java-21", 50), dl("staged-build-2", 42)]);
    expect(host.querySelector("h2")?.textContent).toBe("Quarrix Client Updates");
    expect(host.querySelector("[data-update-percent]")?.textContent).toBe("42%");
    expect(host.querySelector("[data-update-bytes]")?.textContent).toBe("500 B / 1000 B");
    act(() => root?.unmount());
    await show(st({ status: "downloading", latestVersion: "1.1.0", progress: null, downloadedBytes: 7 }));
    expect(host.querySelector("[data-update-percent]")?.textContent).toBe("...");
    expect(host.querySelector("[data-update-bytes]")?.textContent).toBe("7 B");
    expect(host.querySelector("h2")?.textContent).toBe("Update Available: v1.1.0");
  });

  it("lists the changes, else the first three releases, else the hint", async () => {
    const rel = (v: string) => ({ version: v, date: "2026-01-01", title: `T${v}`, summary: "s" }) as ReleaseInfo;
    await show(st({ releases: [rel("4"), rel("3"), rel("2"), rel("1")] }));
    expect([...host.querySelectorAll("[data-update-releases] li span:first-child")].map((e) => e.textContent)).toEqual(["v4 · T4", "v3 · T3", "v2 · T2"]);
    act(() => root?.unmount());
    await show(st({ changes: [{ category: "fix", text: "<b>bold</b>" }], releases: [rel("4")] }));
    expect(host.querySelector("[data-update-releases]")).toBeNull();
    expect(host.querySelector("[data-update-changes] b")).toBeNull();
  });

  // Only what is true: a build without a site is connected to no release channel
  // and has none to check.
  it.each([
    ["https://quarrix.example", "Connected to quarrix.example release channel.", "No changelog entries loaded yet. Click Check Again to fetch the latest release info from quarrix.example.", false, null],
    ["", "This build has no release channel.", "No changelog entries: this build has no release channel.", true, "Not set in this build"],
  ])("with site %j the idle texts say so", async (site, subtitle, hint, checkDisabled, reason) => {
    namePageSite(site);
    const { footer } = await show(st({ status: "error", error: "No product site is set in this build." }));
    expect(host.querySelector("header p")!.textContent).toBe(subtitle);
    expect(host.querySelector("section p")!.textContent).toBe(hint);
    expect(footer[0]).toEqual(["Check Again", checkDisabled]);
    expect(host.querySelector("footer button")!.getAttribute("title")).toBe(reason);
  });
});

describe("updateView", () => {
  it("prefers the entry's percent even when it is null, then the state's progress", () => {
    expect(updateView(st({ progress: 30 }), [dl("update-1", null)]).percent).toBeNull();
    expect(updateView(st({ progress: 30 }), []).percent).toBe(30);
    expect(updateView(st({ sizeBytes: 9, binarySizeBytes: 5 }), []).size).toBe(5);
  });
});

describe("update operations", () => {
  const deps = (check: () => Promise<UpdateStatus>, install: () => Promise<unknown> = async () => null) => {
    const toasts: string[] = [];
    const d = { check, install, setState: vi.fn(), open: vi.fn(), notify: (k: string, t: string, x = "") => void toasts.push(`${k}|${t}|${x}`) };
    return { d, toasts };
  };
  const cases: [string, () => Promise<UpdateStatus>, string, boolean][] = [
    ["available", async () => st({ status: "available", latestVersion: "2.0.0" }), "info|Update v2.0.0 available|Review the changelog or install whenever ready.", true],
    ["up to date", async () => st({ status: "up-to-date" }), "success|Quarrix Client is up to date|Running latest version v1.0.58.", false],
    ["error in the status", async () => st({ status: "error", error: "Manifest unreadable" }), "error|Update check failed|Manifest unreadable", false],
    ["command failure", async () => Promise.reject("Command updates_check not found"), "error|Update check failed|Command updates_check not found", false],
  ];
  it.each(cases)("check: %s", async (_n, check, toast, opens) => {
    const { d, toasts } = deps(check);
    await checkUpdates(d);
    expect(toasts).toEqual([toast]);
    expect(d.open).toHaveBeenCalledTimes(opens ? 1 : 0);
  });
  it("install toasts", async () => {
    const ok = deps(async () => st({}));
    await installUpdate(ok.d);
    expect(ok.toasts).toEqual(["success|Update Applied|Restarting Quarrix Client into the new version..."]);
    const bad = deps(async () => st({}), async () => Promise.reject(new Error("")));
    await installUpdate(bad.d);
    expect(bad.toasts).toEqual(["error|Update failed|Could not download or apply update."]);
  });
  it("stores and removes the skipped version", () => {
    storeSkippedVersion("1.2.3");
    expect(localStorage.getItem("quarrix_skipped_version")).toBe("1.2.3");
    storeSkippedVersion(null);
    expect(localStorage.getItem("quarrix_skipped_version")).toBeNull();
  });
});
