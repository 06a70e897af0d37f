import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type FakeHandler } from "../../../testing/fakeBackend";
import type { JavaInstall, ProfileRecord, VersionEntry } from "../../ipc/records";
import { button, cleanupScreens, click, deferred, mountScreen, setChecked, setValue, settle } from "../../../testing/screenKit";
import { javaPresence, versionRows } from "./rules";
import { VersionsScreen } from "./VersionsScreen";

const v = (id: string, type = "release", installed = false): VersionEntry => ({ id, type, releaseTime: "2026-03-01T10:00:00+00:00", url: "", installed });
const java = (major: number) => ({ path: `/j/${major}`, version: `${major}.0.1`, major, vendor: "x", isDefault: false }) as JavaInstall;

describe("version rows", () => {
  const manifest = [v("26.3", "release", true), v("26.3-rc1", "snapshot"), v("1.21.11"), v("1.21.10"), v("25w14a", "snapshot")];
  it.each([
    ["all supported rows in list order", manifest, false, "", ["26.3", "1.21.11"]],
    ["installed only", manifest, true, "", ["26.3"]],
    ["a padded search", manifest, false, " 26 ", ["26.3"]],
    ["a search matching neither", manifest, false, "1.20", []],
    ["a manifest without 26.3", manifest.filter((e) => e.id !== "26.3"), false, "", ["1.21.11"]],
    ["a manifest of snapshots only", [v("26w01a", "snapshot"), v("26.3-pre1", "snapshot")], false, "", []],
  ])("%s", (_n, list, installedOnly, search, ids) => expect(versionRows(list, installedOnly, search).map((e) => e.id)).toEqual(ids));

  it.each([
    [[], { java25: false, java21: false }],
    [[java(17)], { java25: false, java21: false }],
    [[java(21)], { java25: false, java21: true }],
    [[java(25)], { java25: true, java21: true }],
    [[java(17), java(26)], { java25: true, java21: true }],
  ])("java presence %#", (list, want) => expect(javaPresence(list)).toEqual(want));
});

const active = { id: "p1", name: "Main", mcVersion: "1.21.11", modLoader: "fabric", gameDir: "/games/p1" } as ProfileRecord;

async function mount(handlers: Record<string, FakeHandler>) {
  const fake = installFakeBackend({ versions_list: () => [v("26.3", "release", true), v("1.21.11")], system_detect_java: () => [], ...handlers });
  const notify = vi.fn();
  const onRefreshProfiles = vi.fn(() => Promise.resolve());
  const onPlay = vi.fn(() => Promise.resolve());
  const m = await mountScreen(<VersionsScreen activeProfile={active} onPlay={onPlay} onRefreshProfiles={onRefreshProfiles} notify={notify} />);
  await settle();
  const row = (id: string) => m.host.querySelector(`[data-version="${id}"]`)!;
  return { ...m, fake, notify, onRefreshProfiles, row };
}

afterEach(cleanupScreens);

describe("VersionsScreen", () => {
  it("loads once on show, refetches with snapshots and keeps the rows when a load fails", async () => {
    const { host, fake, notify, row } = await mount({});
    expect(fake.callsOf("versions_list")).toEqual([{ includeSnapshots: false }]);
    expect(fake.callsOf("system_detect_java")).toHaveLength(1);
    expect(row("26.3").textContent).toContain("Java 25 · Full Optimizer");
    expect(row("1.21.11").textContent).not.toContain("Java 25");
    fake.on("versions_list", () => {
      throw "offline";
    });
    await setChecked(host.querySelector('input[type="checkbox"]'), true);
    await settle();
    expect(fake.callsOf("versions_list")).toEqual([{ includeSnapshots: false }, { includeSnapshots: true }]);
    expect(notify.mock.calls).toEqual([["error", "Version Manifest Error", "Could not fetch Mojang versions"]]);
    expect(row("26.3")).not.toBeNull();
    expect(fake.callsOf("system_detect_java")).toHaveLength(1);
  });

  it("Download re-detects Java and reloads; a failure names the version", async () => {
    const { row, fake, notify } = await mount({
      versions_download: (a) => {
        if (a["mcVersion"] === "1.21.11") throw "Checksum mismatch for client.jar";
        return { mcVersion: "26.3", javaMajor: 25, javaPath: "/j", librariesDownloaded: 31, fabricId: null };
      },
    });
    await click(button(row("26.3"), "Redownload"));
    await settle();
    await click(button(row("1.21.11"), "Download"));
    await settle();
    expect(fake.callsOf("versions_download")).toEqual([
      { mcVersion: "26.3", modLoader: "fabric" },
      { mcVersion: "1.21.11", modLoader: "fabric" },
    ]);
    expect(fake.callsOf("system_detect_java")).toHaveLength(2);
    expect(fake.callsOf("versions_list")).toHaveLength(2);
    expect(notify.mock.calls).toEqual([
      ["success", "Minecraft 26.3 Downloaded", "Java 25 + client + 31 libraries ready offline."],
      ["error", "Download 1.21.11 Failed", "Checksum mismatch for client.jar"],
    ]);
  });

  it("the busy mark moves to the row started last", async () => {
    const first = deferred<unknown>();
    const { row } = await mount({ versions_download: () => first.promise });
    await click(button(row("26.3"), "Redownload"));
    expect(button(row("26.3"), "Downloading...")!.disabled).toBe(true);
    await click(button(row("1.21.11"), "Download"));
    expect(button(row("1.21.11"), "Downloading...")).toBeTruthy();
    expect(button(row("26.3"), "Redownload")!.disabled).toBe(false);
    first.resolve({ mcVersion: "26.3", javaMajor: 25, javaPath: "", librariesDownloaded: 0, fabricId: null });
    await settle();
    expect(button(row("1.21.11"), "Download")!.disabled).toBe(false);
  });

  it("Fabric installs, then creates the pvp profile", async () => {
    const { row, fake, notify, onRefreshProfiles } = await mount({
      versions_install_fabric: () => ({ customId: "fabric-loader-0.16.14-1.21.11", loaderVersion: "0.16.14" }),
      profiles_create: () => ({}),
    });
    await click(button(row("1.21.11"), "Fabric"));
    await settle();
    expect(fake.callsOf("versions_install_fabric")).toEqual([{ mcVersion: "1.21.11" }]);
    expect(fake.callsOf("profiles_create")).toEqual([{ name: "Fabric 1.21.11", mcVersion: "1.21.11", modLoader: "fabric", kind: "pvp" }]);
    expect(onRefreshProfiles).toHaveBeenCalledOnce();
    expect(notify.mock.calls).toEqual([["success", "Fabric Installed", "Created optimized profile for fabric-loader-0.16.14-1.21.11"]]);
  });

  it.each([
    ["Fabric", "versions_install_fabric", ["error", "Fabric Install Failed", "Could not install Fabric"]],
    ["Vanilla", "profiles_create", ["error", "Failed", "Error"]],
  ] as const)("a failed %s shows its fixed text", async (label, cmd, toast) => {
    const { row, notify } = await mount({
      [cmd]: () => {
        throw "anything";
      },
    });
    await click(button(row("26.3"), label));
    await settle();
    expect(notify.mock.calls).toEqual([toast]);
  });

  it("Vanilla shows Installing... on the row's Fabric button until the profile exists", async () => {
    const created = deferred<unknown>();
    const { row, fake, notify } = await mount({ profiles_create: () => created.promise });
    await click(button(row("26.3"), "Vanilla"));
    expect(button(row("26.3"), "Installing...")!.disabled).toBe(true);
    expect(fake.callsOf("profiles_create")).toEqual([{ name: "Vanilla 26.3", mcVersion: "26.3", modLoader: "vanilla", kind: "vanilla" }]);
    created.resolve({});
    await settle();
    expect(button(row("26.3"), "Fabric")).toBeTruthy();
    expect(notify.mock.calls).toEqual([["success", "Profile Created", "Vanilla 26.3 is now active and ready to play."]]);
  });

  it("deletes an installed version only after Confirm", async () => {
    const { row, fake, notify } = await mount({ versions_delete_installed: () => null });
    expect(row("1.21.11").querySelector('[aria-label="Delete local version files"]')).toBeNull();
    await click(row("26.3").querySelector('[aria-label="Delete local version files"]'));
    await click(button(row("26.3"), "Cancel"));
    expect(fake.callsOf("versions_delete_installed")).toEqual([]);
    await click(row("26.3").querySelector('[aria-label="Delete local version files"]'));
    await click(button(row("26.3"), "Confirm"));
    await settle();
    expect(fake.callsOf("versions_delete_installed")).toEqual([{ versionId: "26.3" }]);
    expect(notify.mock.calls).toEqual([["info", "Installation Removed", "26.3"]]);
  });

  it("Java badges and one install at a time", async () => {
    const install = deferred<string>();
    let runtimes = [java(17)];
    const { host, fake, notify } = await mount({ system_detect_java: () => runtimes, system_install_java: () => install.promise });
    const card = () => host.querySelector("[data-java-card]")!;
    expect(card().textContent).toContain("Java 25 (MC 26.3): Not Installed");
    expect(card().textContent).toContain("Java 21 (1.21.11): Missing");
    await click(button(card(), "Download Java 25"));
    expect(button(card(), "Downloading Java 25...")!.disabled).toBe(true);
    expect(button(card(), "Download Java 21")!.disabled).toBe(true);
    runtimes = [java(25)];
    install.resolve("/j/25");
    await settle();
    expect(fake.callsOf("system_install_java")).toEqual([{ major: 25 }]);
    expect(card().textContent).toContain("Java 25 (MC 26.3): Installed");
    expect(card().textContent).toContain("Java 21 (1.21.11): Installed");
    expect(button(card(), "Reinstall Java 25")).toBeTruthy();
    expect(button(card(), "Download Java 21")).toBeUndefined();
    expect(notify.mock.calls[0]!.slice(0, 2)).toEqual(["success", "Java 25 Ready"]);
  });

  it("a failed Java install names the major; a failed re-detection keeps the badges", async () => {
    const { host, fake, notify } = await mount({ system_detect_java: () => [java(21)], system_install_java: () => { throw "Java 25 archive failed verification."; } });
    fake.on("system_detect_java", () => {
      throw "no";
    });
    await click(button(host, "Download Java 25"));
    await settle();
    expect(notify.mock.calls).toEqual([["error", "Java 25 Download Failed", "Java 25 archive failed verification."]]);
    expect(host.textContent).toContain("Java 21 (1.21.11): Installed");
  });

  it("world import into the active profile shows its progress and uses the Versions title on failure", async () => {
    const d = deferred<never>();
    const { host, fake, notify } = await mount({ worlds_import_offline: () => d.promise });
    await click(button(host, "Upload World"));
    await click([...host.querySelectorAll("[data-world-menu] button")][0]);
    await act(async () => fake.emit("world-import-progress", { worldName: "W", percent: 55, bytesCopied: 10, totalBytes: 20, stage: "Extracting" }));
    expect(button(host, "Uploading 55%")!.disabled).toBe(true);
    d.reject("Not a world archive.");
    await settle();
    expect(fake.callsOf("worlds_import_offline")).toEqual([{ profileId: "p1", mode: "zip", path: null }]);
    expect(notify.mock.calls).toEqual([["error", "World Upload Failed", "Not a world archive."]]);
    expect(button(host, "Upload World")!.disabled).toBe(false);
  });

  it("searching filters rows and the empty text shows", async () => {
    const { host } = await mount({});
    await setValue(host.querySelector('input[placeholder^="Search Minecraft version"]'), "9.9");
    expect(host.textContent).toContain("No matching Minecraft versions found.");
  });
});
