import { afterEach, describe, expect, it, vi } from "vitest";
import { act, useCallback, useEffect, useRef, useState } from "react";
import { pageApi } from "../../ipc/api";
import { installFakeBackend, type FakeHandler } from "../../../testing/fakeBackend";
import { profileRecord } from "../../../testing/records";
import type { LauncherStatus, ProfileRecord, WorldImportResult } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { profileIconFor } from "../../shared/profileIcons";
import { button, choose, chosenFile, cleanupScreens, click, deferred, mountScreen, setChecked, setValue, settle } from "../../../testing/screenKit";
import { memoryCeiling } from "../../shared/memoryCeiling";
import { SWAP_HOLD_MS } from "../../shared/useSwapHold";
import { filterProfiles, JVM_FLAG_PRESETS, presetChosen, ramLine, resolutionValue, sizeRefusal, versionShown } from "./rules";
import { ProfilesScreen } from "./ProfilesScreen";

const profile = profileRecord;

describe("profile rules", () => {
  const list = [
    profile("a", { name: "Crystal PvP", modLoader: "fabric", mcVersion: "1.21.11" }),
    profile("b", { name: "Vanilla Fun", modLoader: "vanilla", mcVersion: "26.3" }),
    profile("c", { name: "Old", modLoader: "forge", mcVersion: "1.20.1" }),
  ];
  it.each([
    ["", ["a", "b", "c"]],
    ["FAB", ["a"]], // the loader matches in lower case
    ["crystal", ["a"]],
    ["1.21", ["a"]],
    ["26.", ["b"]],
    ["VANILLA", ["b"]],
    ["nothing", []],
  ])("search %j", (q, ids) => expect(filterProfiles(list, q).map((p) => p.id)).toEqual(ids));

  it.each([
    [null, 8192],
    [0, 8192],
    [2047, 8192],
    [2048, 2048],
    [16384, 16384],
    [16000, 15872],
  ])("ceiling for %j MiB is %i", (total, want) => expect(memoryCeiling(total)).toBe(want));

  it.each([
    [13000, 16384, true, "High allocation (79% of system RAM). 2.0 to 4.0 GB keeps the system smooth."],
    [12288, 16384, false, "Starts at 256 MB and returns unused RAM back to the system automatically."],
    [8192, 8192, true, "High allocation (100% of system RAM). 2.0 to 4.0 GB keeps the system smooth."],
  ])("ram %i of %i", (ram, ceiling, warn, text) => expect(ramLine(ram, ceiling)).toEqual({ warn, text }));

  it("marks universal and low-end together, and nothing for the store's default flags", () => {
    const chosen = (args: string) => JVM_FLAG_PRESETS.filter((p) => presetChosen(args, p.flags)).map((p) => p.key);
    expect(JVM_FLAG_PRESETS[0].flags).toHaveLength(244);
    expect(chosen(`  ${JVM_FLAG_PRESETS[1].flags}\n`)).toEqual(["universal", "lowEnd"]);
    expect(chosen(JVM_FLAG_PRESETS[2].flags)).toEqual(["highRam"]);
    expect(chosen("-XX:+UseG1GC")).toEqual([]);
  });

  it.each([
    ["", 0],
    ["0", 0],
    ["abc", 0],
    ["1920", 1920],
    ["900.7", 900],
    ["-5", -5],
  ])("resolution %j", (text, want) => expect(resolutionValue(text)).toBe(want));

  it.each<[string, Partial<ProfileRecord>, string | null]>([
    ["the defaults", { resolutionWidth: 1280, resolutionHeight: 720 }, null],
    ["the smallest", { resolutionWidth: 320, resolutionHeight: 240 }, null],
    ["the largest", { resolutionWidth: 16384, resolutionHeight: 16384 }, null],
    ["the width typed after 1280", { resolutionWidth: 12801600 }, "The window width must be from 320 to 16384 pixels."],
    ["a narrow width", { resolutionWidth: 319 }, "The window width must be from 320 to 16384 pixels."],
    ["a negative width", { resolutionWidth: -5 }, "The window width must be from 320 to 16384 pixels."],
    ["a short height", { resolutionHeight: 239 }, "The window height must be from 240 to 16384 pixels."],
    ["a tall height", { resolutionHeight: 16385 }, "The window height must be from 240 to 16384 pixels."],
  ])("window size: %s", (_n, sizes, refusal) => expect(sizeRefusal(profile("a", sizes))).toBe(refusal));

  it.each([
    ["26.3", "26.3"],
    ["1.21.11", "1.21.11"],
    ["1.20.1", "1.21.11"],
    ["", "1.21.11"],
  ])("version %j shows as %s", (v, want) => expect(versionShown(v)).toBe(want));
});

const idle: LauncherStatus = { state: "idle", profileId: null, message: "", progress: 0, pid: null, startedAt: null, exitCode: null };

// A root in miniature: it owns the active id and, like the real one, lets the
// Play flow read the active profile of the newest render only.
function Root(props: {
  profiles: ProfileRecord[];
  initial: string;
  onPlayed: (id: string | null) => void;
  notify: Notify;
  status?: LauncherStatus;
  refresh?: () => Promise<void>;
}) {
  const [activeId, setActiveId] = useState(props.initial);
  const active = props.profiles.find((p) => p.id === activeId) ?? null;
  const live = useRef(active);
  live.current = active;
  return (
    <ProfilesScreen
      profiles={props.profiles}
      activeProfile={active}
      launchStatus={props.status ?? idle}
      onRefresh={props.refresh ?? (() => Promise.resolve())}
      onSelectProfile={async (id) => {
        await Promise.resolve();
        setActiveId(id);
      }}
      onPlay={async () => props.onPlayed(live.current?.id ?? null)}
      onStop={() => Promise.resolve()}
      notify={props.notify}
    />
  );
}

// A root that reads the profiles and the active one from the back end, as the
// page's session does.
function StoreRoot({ notify }: { notify: Notify }) {
  const [store, setStore] = useState<{ profiles: ProfileRecord[]; activeProfileId: string | null }>({ profiles: [], activeProfileId: null });
  const refresh = useCallback(async () => setStore(await pageApi.profiles.list()), []);
  useEffect(() => void refresh(), [refresh]);
  return (
    <ProfilesScreen
      profiles={store.profiles}
      activeProfile={store.profiles.find((p) => p.id === store.activeProfileId) ?? null}
      launchStatus={idle}
      onRefresh={refresh}
      onSelectProfile={() => Promise.resolve()}
      onPlay={() => Promise.resolve()}
      onStop={() => Promise.resolve()}
      notify={notify}
    />
  );
}

const staging: Record<string, FakeHandler> = {
  system_metrics: () => ({ totalMemMb: 16384 }),
  upload_stage_begin: (a) => `/stage/${String(a["fileName"])}`,
  upload_stage_chunk: () => 1,
  upload_stage_cleanup: () => null,
};

async function mount(
  profiles: ProfileRecord[],
  initial = profiles[0]!.id,
  handlers: Record<string, FakeHandler> = {},
  refresh?: () => Promise<void>,
) {
  const fake = installFakeBackend({ ...staging, ...handlers });
  const notify = vi.fn<Notify>();
  const played: (string | null)[] = [];
  const m = await mountScreen(<Root profiles={profiles} initial={initial} onPlayed={(id) => played.push(id)} notify={notify} {...(refresh ? { refresh } : {})} />);
  await settle();
  const card = (id: string) => m.host.querySelector(`[data-profile="${id}"]`)!;
  return { ...m, fake, notify, played, card };
}

afterEach(() => {
  cleanupScreens();
  vi.useRealTimers();
});

describe("ProfilesScreen", () => {
  it("an unsupported profile is disabled everywhere and only explains itself", async () => {
    const { card, notify, fake, played } = await mount([profile("a"), profile("old", { mcVersion: "1.20.1" })]);
    const c = card("old");
    expect(c.textContent).toContain("Disabled · 26.3 / 1.21.11");
    expect(c.textContent).toContain("Disabled · Only MC 26.3 / 1.21.11 supported");
    expect(button(c, "Disabled")!.disabled).toBe(true);
    expect(c.querySelector('[aria-label="Upload World"]')).toBeNull();
    expect(card("a").querySelector('[aria-label="Upload World"]')).not.toBeNull();
    await click(c);
    expect(notify.mock.calls).toEqual([["info", "Version Disabled", "MC 1.20.1 is disabled. Supported versions: Minecraft 26.3 and 1.21.11."]]);
    expect(fake.calls.filter(([cmd]) => cmd !== "system_metrics")).toEqual([]);
    expect(played).toEqual([]);
  });

  it("Play on another card launches that card's profile", async () => {
    const { card, played } = await mount([profile("a"), profile("b", { mcVersion: "26.3" })], "a");
    await click(button(card("b"), "Play"));
    await settle();
    expect(played).toEqual(["b"]);
    expect(card("b").getAttribute("data-active")).toBe("1");
  });

  it("creates a profile from a trimmed name and ignores a blank one", async () => {
    const created = profile("n");
    const { host, fake, notify } = await mount([profile("a")], "a", { profiles_create: () => created });
    await click(button(host, " New Profile"));
    const name = host.querySelector<HTMLInputElement>('input[placeholder="Profile name (e.g. Crystal PvP)"]')!;
    await setValue(name, "   ");
    await click(button(host, "Create"));
    expect(fake.callsOf("profiles_create")).toEqual([]);
    expect(notify).not.toHaveBeenCalled();
    await setValue(name, "  Bedwars ");
    await setValue(host.querySelector('[aria-label="Loader"]'), "vanilla");
    await click(button(host, "Create"));
    expect(fake.callsOf("profiles_create")).toEqual([{ name: "Bedwars", mcVersion: "26.3", modLoader: "vanilla", kind: "custom" }]);
    expect(notify.mock.calls).toEqual([["success", "Profile Created", "  Bedwars  is ready to play."]]);
    expect(host.querySelector("[data-create-form]")).toBeNull();
  });

  it("a failed create always says the name was refused", async () => {
    const { host, notify } = await mount([profile("a")], "a", {
      profiles_create: () => {
        throw "database is locked";
      },
    });
    await click(button(host, " New Profile"));
    await setValue(host.querySelector('input[placeholder="Profile name (e.g. Crystal PvP)"]'), "X");
    await click(button(host, "Create"));
    expect(notify.mock.calls).toEqual([["error", "Create Failed", "Invalid profile name."]]);
  });

  it("saves the edited copy with the field rules applied", async () => {
    const p = profile("a", { renderer: "vulkan", mcVersion: "26.3" });
    const { host, fake, notify } = await mount([p, profile("b")], "a", { profiles_save: (a) => a["profile"] });
    expect(host.textContent).toContain("4.0 GB / 16.0 GB Max");
    await setValue(host.querySelector('[aria-label="Profile Name"]'), "Renamed");
    await setValue(host.querySelector('[aria-label="Width"]'), "");
    await setValue(host.querySelector('[aria-label="Height"]'), "0");
    await setValue(host.querySelector('[aria-label="Renderer"]'), "");
    await setValue(host.querySelector('[aria-label="Maximum RAM Allocation"]'), "13056");
    await setChecked(host.querySelector('[aria-label="Fullscreen"]'), true);
    await click(host.querySelector('[data-jvm-preset="lowEnd"]'));
    expect(host.querySelector('[data-jvm-preset="universal"]')!.getAttribute("aria-pressed")).toBe("true");
    expect(host.querySelector("[data-ram-line]")!.textContent).toContain("High allocation (80% of system RAM)");
    await click(button(host, " Save Changes"));
    expect(fake.callsOf("profiles_save")).toEqual([
      {
        profile: {
          ...p,
          name: "Renamed",
          resolutionWidth: 1280,
          resolutionHeight: 720,
          renderer: null,
          ramMb: 13056,
          fullscreen: true,
          jvmArgs: JVM_FLAG_PRESETS[0].flags,
        },
      },
    ]);
    expect(notify.mock.calls).toEqual([["success", "Profile Saved", "Renamed (26.3) updated."]]);
  });

  it("a size field stays empty while typed in; only a field left empty takes its default", async () => {
    const p = profile("a", { mcVersion: "26.3" });
    const { host, fake, notify } = await mount([p], "a", { profiles_save: (a) => a["profile"] });
    const width = host.querySelector<HTMLInputElement>('[aria-label="Width"]')!;
    await setValue(width, "");
    expect(width.value).toBe("");
    await setValue(width, "1600");
    expect(width.value).toBe("1600");
    const height = host.querySelector<HTMLInputElement>('[aria-label="Height"]')!;
    await setValue(height, "");
    await act(async () => {
      height.focus();
      height.blur();
    });
    expect(height.value).toBe("720");
    await click(button(host, " Save Changes"));
    expect(fake.callsOf("profiles_save")).toEqual([{ profile: { ...p, resolutionWidth: 1600, resolutionHeight: 720 } }]);
    expect(notify.mock.calls).toEqual([["success", "Profile Saved", "Profile a (26.3) updated."]]);
  });

  it.each<[string, string, FakeHandler, string]>([
    // What typing 1600 after a refilled 1280 used to give.
    ["a size out of range is refused on the page", "12801600", (a) => a["profile"], "The window width must be from 320 to 16384 pixels."],
    [
      "the back end's refusal is shown",
      "1600",
      () => {
        throw "Window width must be between 320 and 16384.";
      },
      "Window width must be between 320 and 16384.",
    ],
  ])("%s, and the edits are kept", async (_n, typed, answer, sentence) => {
    const { host, fake, notify } = await mount([profile("a")], "a", { profiles_save: answer });
    await setValue(host.querySelector('[aria-label="Width"]'), typed);
    await click(button(host, " Save Changes"));
    expect(fake.callsOf("profiles_save")).toHaveLength(typed === "1600" ? 1 : 0);
    expect(notify.mock.calls).toEqual([["error", "Profile Not Saved", sentence]]);
    expect(host.querySelector<HTMLInputElement>('[aria-label="Width"]')!.value).toBe(typed);
  });

  it("after a create the editor shows the created profile, in fields of its own", async () => {
    const pvp = profile("pvp", { name: "Quarrix PvP", gameDir: "/games/pvp" });
    const made = profile("n", { name: "Bedwars", mcVersion: "26.3", modLoader: "vanilla", gameDir: "/games/bedwars-1234" });
    let list = [pvp];
    let active = "pvp";
    installFakeBackend({
      ...staging,
      profiles_create: () => {
        list = [pvp, made];
        active = "n";
        return made;
      },
      profiles_list: () => ({ profiles: list, activeProfileId: active }),
    });
    const m = await mountScreen(<StoreRoot notify={vi.fn<Notify>()} />);
    await settle();
    const loader = () => m.host.querySelector<HTMLSelectElement>('[aria-label="Mod Loader"]')!;
    const before = loader();
    expect(before.selectedOptions[0]!.textContent).toBe("Fabric (Recommended)");
    await click(button(m.host, " New Profile"));
    await setValue(m.host.querySelector('input[placeholder="Profile name (e.g. Crystal PvP)"]'), "Bedwars");
    await setValue(m.host.querySelector('[aria-label="Loader"]'), "vanilla");
    await click(button(m.host, "Create"));
    await settle();
    expect(m.host.querySelector("[data-config-panel]")!.getAttribute("data-config-panel")).toBe("n");
    expect(m.host.querySelector("[data-config-panel] h2")!.textContent).toBe("Configure: Bedwars");
    expect(m.host.querySelector("[data-config-panel] h2 + div")!.textContent).toBe("/games/bedwars-1234");
    expect(loader().selectedOptions[0]!.textContent).toBe("Vanilla");
    // Nothing of the previous profile's fields is kept to show the new one.
    expect(loader()).not.toBe(before);
  });

  it("a saved profile is reported saved when the list refresh after it fails", async () => {
    const p = profile("a", { mcVersion: "26.3" });
    const { host, notify } = await mount([p], "a", { profiles_save: (a) => a["profile"] }, () => Promise.reject("The store could not be read."));
    await click(button(host, " Save Changes"));
    expect(notify.mock.calls).toEqual([
      ["error", "Profile List Not Refreshed", "The store could not be read."],
      ["success", "Profile Saved", "Profile a (26.3) updated."],
    ]);
  });

  it("a different record from the root drops unsaved edits", async () => {
    const a = profile("a");
    const fake = installFakeBackend(staging);
    const props = { profiles: [a], launchStatus: idle, onRefresh: vi.fn(), onSelectProfile: vi.fn(), onPlay: vi.fn(), onStop: vi.fn(), notify: vi.fn() };
    const m = await mountScreen(<ProfilesScreen {...props} activeProfile={a} />);
    await setValue(m.host.querySelector('[aria-label="Profile Name"]'), "Unsaved");
    await m.render(<ProfilesScreen {...props} activeProfile={a} />);
    expect(m.host.querySelector<HTMLInputElement>('[aria-label="Profile Name"]')!.value).toBe("Unsaved");
    const refreshed = { ...a, playTimeSeconds: 60 };
    await m.render(<ProfilesScreen {...props} profiles={[refreshed]} activeProfile={refreshed} />);
    expect(m.host.querySelector<HTMLInputElement>('[aria-label="Profile Name"]')!.value).toBe("Profile a");
    expect(fake.callsOf("profiles_save")).toEqual([]);
  });

  it("the editor's Stop that takes Launch's place takes no press of the double-click, and Launch after Stop neither", async () => {
    vi.useFakeTimers();
    const a = profile("a");
    installFakeBackend(staging);
    const props = { profiles: [a], activeProfile: a, onRefresh: vi.fn(), onSelectProfile: vi.fn(), onPlay: vi.fn(), onStop: vi.fn(() => Promise.resolve()), notify: vi.fn() };
    const m = await mountScreen(<ProfilesScreen {...props} launchStatus={idle} />);
    const panel = () => m.host.querySelector("[data-config-panel]")!;
    const running: LauncherStatus = { ...idle, state: "running" };
    await click(button(panel(), "Launch"));
    await m.render(<ProfilesScreen {...props} launchStatus={running} />);
    await click(button(panel(), "Stop"));
    await act(async () => vi.advanceTimersByTime(SWAP_HOLD_MS - 1));
    await click(button(panel(), "Stop"));
    expect([props.onPlay.mock.calls, props.onStop.mock.calls]).toEqual([[[null]], []]);
    await act(async () => vi.advanceTimersByTime(1));
    await click(button(panel(), "Stop"));
    await m.render(<ProfilesScreen {...props} launchStatus={idle} />);
    await click(button(panel(), "Launch"));
    expect([props.onPlay.mock.calls.length, props.onStop.mock.calls.length]).toEqual([1, 1]);
  });

  it("delete shows only with two or more profiles and removes at once", async () => {
    const one = await mount([profile("a")]);
    expect(one.host.querySelector('[aria-label="Delete profile"]')).toBeNull();
    cleanupScreens();
    const two = await mount([profile("a"), profile("b")], "a", { profiles_remove: () => null });
    await click(two.host.querySelector('[aria-label="Delete profile"]'));
    expect(two.fake.callsOf("profiles_remove")).toEqual([{ id: "a" }]);
    expect(two.notify.mock.calls).toEqual([["info", "Profile Deleted", "Profile a"]]);
  });

  it("an icon choice is stored at once and redrawn", async () => {
    const { host, fake } = await mount([profile("a", { kind: "pvp" })]);
    expect(profileIconFor("a", "pvp")).toBe("sword");
    await click(host.querySelector('[data-icon-choice="tnt"]'));
    expect(profileIconFor("a", "pvp")).toBe("tnt");
    expect(host.querySelector('[data-icon-choice="tnt"]')!.getAttribute("aria-pressed")).toBe("true");
    expect(host.querySelector('[data-profile="a"] svg[data-profile-icon]')!.getAttribute("data-profile-icon")).toBe("tnt");
    expect(fake.callsOf("profiles_save")).toEqual([]);
    localStorage.clear();
  });

  describe("profile archive", () => {
    const imported = { profile: profile("z", { name: "Imported", mcVersion: "1.21.11" }), filesExtracted: 12, modsCount: 3, resourcePacksCount: 1 };
    const input = (host: HTMLElement) => host.querySelector('[data-testid="profile-zip"]');

    it("refuses a name that is not .zip before any call", async () => {
      const { host, fake, notify } = await mount([profile("a")]);
      await choose(input(host), chosenFile("world.rar"));
      expect(notify.mock.calls).toEqual([["error", "Invalid File", "Only .zip archives are supported for Profile Upload."]]);
      expect(fake.callsOf("upload_stage_begin")).toEqual([]);
    });

    it.each([
      ["succeeds", () => imported, ["success", "Profile Imported (.zip)", "Imported (1.21.11) · 12 files (3 mods, 1 texture packs)."]],
      [
        "fails",
        () => {
          throw "Archive contains no Minecraft profile data.";
        },
        ["error", "Profile Import Failed", "Archive contains no Minecraft profile data."],
      ],
    ] as const)("stages an upper-case .ZIP and discards the copy when the import %s", async (_n, answer, toast) => {
      const { host, fake, notify } = await mount([profile("a"), imported.profile], "a", { profiles_import_zip: answer });
      const gate = deferred<void>();
      fake.on("upload_stage_begin", () => gate.promise.then(() => "/stage/PACK.ZIP"));
      await choose(input(host), chosenFile("PACK.ZIP", 40));
      expect(button(host, "Extracting...")!.disabled).toBe(true);
      gate.resolve();
      await settle();
      expect(fake.callsOf("profiles_import_zip")).toEqual([{ path: "/stage/PACK.ZIP", bytes: null }]);
      expect(fake.callsOf("upload_stage_cleanup")).toEqual([{ stagedPath: "/stage/PACK.ZIP" }]);
      expect(notify.mock.calls).toEqual([toast]);
      expect(button(host, "Upload Profile (.zip)")!.disabled).toBe(false);
    });
  });

  describe("world import", () => {
    const result: WorldImportResult = { worldName: "Skyblock", destination: "/games/a/saves/Skyblock", filesCopied: 42, totalBytes: 3 * 1048576, elapsedMs: 1234 };

    it("shows the progress, closes the menu and reports the copy", async () => {
      const done = deferred<WorldImportResult | null>();
      const { host, card, fake, notify } = await mount([profile("a"), profile("b")], "a", { worlds_import_offline: () => done.promise });
      await click(card("a").querySelector('[aria-label="Upload World"]'));
      await click(card("b").querySelector('[aria-label="Upload World"]'));
      expect(host.querySelectorAll("[data-world-menu]")).toHaveLength(1);
      await click(button(card("b"), " Upload World Folder"));
      expect(host.querySelector("[data-world-menu]")).toBeNull();
      expect(fake.callsOf("worlds_import_offline")).toEqual([{ profileId: "b", mode: "folder", path: null }]);
      await settle();
      await act(async () => fake.emit("world-import-progress", { worldName: "Skyblock", percent: 40, bytesCopied: 512, totalBytes: 2048, stage: "Copying" }));
      await settle();
      expect(host.querySelector("[data-world-progress]")!.textContent).toBe("Copying Skyblock (512 B / 2.0 KB)40%");
      expect(card("a").querySelector<HTMLButtonElement>('[aria-label="Upload World"]')!.disabled).toBe(true);
      done.resolve(result);
      await settle();
      expect(host.querySelector("[data-world-progress]")).toBeNull();
      expect(notify.mock.calls).toEqual([["success", "World Imported: Skyblock", "42 files (3.0 MB) copied offline in 1.2s -> saves/Skyblock"]]);
    });

    it("drops progress that arrives after the import's answer, and shows the next import's", async () => {
      let current = deferred<WorldImportResult | null>();
      const { host, card, fake, notify } = await mount([profile("a")], "a", { worlds_import_offline: () => current.promise });
      const progress = (percent: number) =>
        act(async () => fake.emit("world-import-progress", { worldName: "Skyblock", percent, bytesCopied: percent, totalBytes: 100, stage: "Copying" }));
      const start = async (item: string) => {
        await click(card("a").querySelector('[aria-label="Upload World"]'));
        await click(button(card("a"), item));
        await settle();
      };
      await start(" Upload World (.zip)");
      await progress(30);
      current.resolve(result);
      await settle();
      expect(notify.mock.calls).toHaveLength(1);
      // The stream lags the call: these belong to the import that has ended.
      await progress(60);
      await progress(90);
      expect(host.querySelector("[data-world-progress]")).toBeNull();
      expect(card("a").querySelector<HTMLButtonElement>('[aria-label="Upload World"]')!.disabled).toBe(false);

      current = deferred<WorldImportResult | null>();
      await start(" Upload World Folder");
      await progress(20);
      expect(host.querySelector("[data-world-progress]")!.textContent).toContain("20%");
      current.resolve(null);
      await settle();
      expect(host.querySelector("[data-world-progress]")).toBeNull();
    });

    it.each<[string, (d: ReturnType<typeof deferred<WorldImportResult | null>>) => void, unknown[]]>([
      ["a cancelled picker ends quietly", (d) => d.resolve(null), []],
      ["a failure names the screen's title", (d) => d.reject("The archive holds no level.dat."), [["error", "Upload World Failed", "The archive holds no level.dat."]]],
    ])("%s", async (_n, finish, toasts) => {
      const d = deferred<WorldImportResult | null>();
      const { host, card, fake, notify } = await mount([profile("a")], "a", { worlds_import_offline: () => d.promise });
      await click(card("a").querySelector('[aria-label="Upload World"]'));
      await click(button(card("a"), " Upload World (.zip)"));
      await act(async () => fake.emit("world-import-progress", { worldName: "W", percent: 10, bytesCopied: 1, totalBytes: 2, stage: "Copying" }));
      expect(host.querySelector("[data-world-progress]")).not.toBeNull();
      finish(d);
      await settle();
      expect(fake.callsOf("worlds_import_offline")).toEqual([{ profileId: "a", mode: "zip", path: null }]);
      expect(notify.mock.calls).toEqual(toasts);
      if (toasts.length) expect(host.querySelector("[data-world-progress]")).toBeNull();
    });
  });
});
