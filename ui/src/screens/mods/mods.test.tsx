import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, type FakeHandler } from "../../../testing/fakeBackend";
import type { InstalledContentFile, ModrinthProject, PreflightIssue, ProfileRecord } from "../../ipc/records";
import { RECORDER_EVENT } from "../../shared/pageEvents";
import { button, choose, chosenFile, cleanupScreens, click, deferred, mountScreen, setValue, settle } from "../../../testing/screenKit";
import {
  autoFixIds,
  contentCategory,
  detectSchematicMod,
  indexInstalled,
  installToast,
  isHttpsUrl,
  isProjectInstalled,
  loudCheckToast,
  reloadPlan,
  restoreToast,
  uploadRefusal,
} from "./content";
import { ModsScreen } from "./ModsScreen";

const file = (fileName: string, over: Partial<InstalledContentFile> = {}): InstalledContentFile => ({
  fileName,
  name: fileName.replace(/\.(jar|zip)(\.disabled)?$/, ""),
  projectId: null,
  version: null,
  enabled: !fileName.endsWith(".disabled"),
  sizeBytes: 2048,
  sha256: "",
  kind: "mod",
  compatible: true,
  warning: null,
  ...over,
});

const issue = (id: string, fixLabel: string | null, disableFiles: string[] = []): PreflightIssue => ({
  id,
  severity: "error",
  title: `Issue ${id}`,
  message: "",
  suggestions: [],
  fixLabel,
  disableFiles,
});

describe("isProjectInstalled", () => {
  it.each<[string, { id?: string; slug: string; title: string }, InstalledContentFile[], boolean]>([
    ["fabric-api by its file name", { slug: "fabric-api", title: "Fabric API" }, [file("fabric-api-0.100.0+1.21.jar")], true],
    ["sodium-extra past the mc-tagged version", { slug: "sodium-extra", title: "Sodium Extra" }, [file("sodium-extra-0.6.0+mc1.21.jar")], true],
    ["sodium-extra is not sodium", { slug: "sodium", title: "Sodium" }, [file("sodium-extra-0.6.0+mc1.21.jar")], false],
    ["a loader suffix on the file", { slug: "iris", title: "Iris Shaders" }, [file("iris-fabric-1.8.0.jar", { name: "iris" })], true],
    ["a disabled file still counts", { slug: "lithium", title: "Lithium" }, [file("lithium-fabric-0.15.0.jar.disabled", { name: "x-1" })], true],
    ["the project id, in any form", { id: "AANobbMI", slug: "other", title: "Other" }, [file("renamed.jar", { projectId: "aanobbmi", name: "renamed" })], true],
    ["an empty id matches no file without one", { id: "", slug: "zz", title: "Zz" }, [file("a.jar", { projectId: "" , name: "a" })], false],
    ["a name without a key", { slug: "x", title: "X" }, [file("---.jar", { name: "1.0" })], false],
    ["nothing installed", { slug: "fabric-api", title: "Fabric API" }, [], false],
  ])("%s", (_n, project, files, want) => {
    expect(isProjectInstalled(project, files)).toBe(want);
    expect(isProjectInstalled(project, indexInstalled(files))).toBe(want);
  });
});

describe("content tables", () => {
  it.each([
    ["my-pvp-pack.jar", "PvP"],
    ["iris-1.8.jar", "Visual"],
    ["reeses-sodium-options-1.8.jar", "Visual"],
    ["jei-19.jar", "Utility"],
    ["Sodium-Fabric-0.6.jar", "Performance"],
    ["quarrix-client-mod-2.jar", "PvP"],
    ["something.jar", "Other"],
  ])("%s is %s", (name, category) => expect(contentCategory(name)).toBe(category));

  it.each([
    [[file("litematica-fabric-0.19.jar")], true],
    [[file("litematica-fabric-0.19.jar.disabled")], false],
    [[file("WorldEdit-7.3.JAR")], true],
    [[file("create-1.0.zip")], false],
    [[file("sodium.jar")], false],
  ])("schematic mod %#", (files, want) => expect(detectSchematicMod(files)).toBe(want));

  it.each([
    ["mod", "installed", { switchTo: null, installed: "reload", firstPage: false }],
    ["mod", "browse", { switchTo: null, installed: "reload", firstPage: true }],
    ["shader", "browse", { switchTo: null, installed: "reload", firstPage: true }],
    ["modpack", "installed", { switchTo: "browse", installed: "keep", firstPage: false }],
    ["modpack", "browse", { switchTo: null, installed: "empty", firstPage: true }],
    ["schematic", "browse", { switchTo: "installed", installed: "keep", firstPage: false }],
    ["schematic", "installed", { switchTo: null, installed: "reload", firstPage: false }],
  ] as const)("reload on %s / %s", (tab, view, plan) => expect(reloadPlan(tab, view)).toEqual(plan));

  it.each([
    ["mod", "a.JAR", null],
    ["mod", "pack.zip", null],
    ["mod", "a.rar", ["Upload Mod Failed", "Only .jar and .zip files are supported for mods."]],
    ["resourcepack", "faithful.rar", ["Upload Texture Pack Failed", "Only .zip files are supported for texture packs."]],
    ["shader", "bsl.jar", ["Upload Shader Failed", "Only .zip files are supported for shaders."]],
    ["schematic", "house.NBT", null],
    ["schematic", "house.txt", ["Upload Schematic Failed", "Supported formats: .litematic, .schem, .schematic, .nbt, or .zip."]],
  ])("upload %s %s", (kind, name, want) => expect(uploadRefusal(kind, name)).toEqual(want));

  it.each([
    [{ installed: ["a", "b"], skipped: [] }, ["success", "Installed Sodium", "Added 2 file(s)."]],
    [{ installed: [], skipped: [] }, ["success", "Installed Sodium", "Already installed."]],
    [{ installed: ["a"], skipped: ["dep: no 1.21.11 build", "x"] }, ["error", "Installed Sodium With Warnings", "Added 1 file(s). Skipped: dep: no 1.21.11 build; x"]],
    [{ installed: [], skipped: ["no build"] }, ["error", "Install Skipped: Sodium", "No files installed. Skipped: no build"]],
  ])("install toast %#", (r, want) => expect(installToast("Sodium", r)).toEqual(want));

  it.each([
    [{ installed: ["a", "b"], skipped: [] }, ["success", "Quarrix Mods Restored", "Installed 2 compatible mod(s) for MC 26.3."]],
    [{ installed: [], skipped: [] }, ["success", "Quarrix Mods Restored", "All compatible Quarrix and optimization mods are already installed."]],
    [{ installed: ["a"], skipped: ["s1", "s2"] }, ["error", "Quarrix Mods Restored With Warnings", "Installed 1 compatible mod(s) for MC 26.3. Skipped: s1; s2"]],
    [{ installed: [], skipped: ["s1"] }, ["error", "Quarrix Mods Not Restored", "No compatible mods installed for MC 26.3. Skipped: s1"]],
  ])("restore toast %#", (r, want) => expect(restoreToast("26.3", r)).toEqual(want));

  it("auto-fix takes a fix label or a file list; the loud check counts issues", () => {
    const issues = [issue("a", "Disable", []), issue("b", null, ["x.jar"]), issue("c", "", []), issue("d", null, [])];
    expect(autoFixIds(issues)).toEqual(["a", "b"]);
    expect(loudCheckToast([])).toBeNull();
    expect(loudCheckToast(issues.slice(0, 1))).toEqual(["error", "Auto Compatibility Check (1 Issue)", "Issue a"]);
    expect(loudCheckToast(issues)).toEqual(["error", "Auto Compatibility Check (4 Issues)", "Issue a · Issue b · Issue c"]);
  });

  it.each([
    ["https://cdn.example/icon.png", true],
    ["http://cdn.example/icon.png", false],
    ["javascript:alert(1)", false],
    ["data:image/png;base64,AA", false],
    [null, false],
  ])("icon url %j", (url, want) => expect(isHttpsUrl(url)).toBe(want));
});

const fabricProfile = { id: "p1", name: "Main", mcVersion: "1.21.11", modLoader: "fabric", gameDir: "/g/p1" } as ProfileRecord;
const project = (i: number, over: Partial<ModrinthProject> = {}): ModrinthProject => ({
  projectId: `id${i}`,
  slug: `proj-${i}`,
  title: `Project ${i}`,
  description: "<b>not markup</b>",
  iconUrl: null,
  downloads: 1234567,
  categories: [],
  versions: [],
  author: "someone",
  projectType: "mod",
  ...over,
});
const page = (from: number, n: number) => Array.from({ length: n }, (_, i) => project(from + i));

async function mount(handlers: Record<string, FakeHandler>, profile: ProfileRecord | null = fabricProfile) {
  const fake = installFakeBackend({
    mods_list_installed: () => [],
    launcher_preflight: () => [],
    mods_detect_importers: () => [],
    mods_search: () => [],
    upload_stage_begin: (a) => `/stage/${String(a["fileName"])}`,
    upload_stage_chunk: () => 1,
    upload_stage_cleanup: () => null,
    ...handlers,
  });
  const notify = vi.fn();
  const onError = vi.fn();
  const onRefreshProfiles = vi.fn(() => Promise.resolve());
  const m = await mountScreen(<ModsScreen activeProfile={profile} onRefreshProfiles={onRefreshProfiles} notify={notify} onError={onError} />);
  await settle();
  const tab = (id: string) => m.host.querySelector(`[data-tab="${id}"]`);
  return { ...m, fake, notify, onError, onRefreshProfiles, tab, text: () => m.host.textContent ?? "" };
}

afterEach(cleanupScreens);

describe("ModsScreen", () => {
  it.each<[string, ProfileRecord, string, string]>([
    ["mods with the stack panel", fabricProfile, "mod", "Restore Quarrix Mods"],
    ["mods of a vanilla profile", { ...fabricProfile, modLoader: "vanilla" }, "mod", "Browse Modrinth"],
    ["texture packs", fabricProfile, "resourcepack", "Browse Modrinth"],
    ["shaders", fabricProfile, "shader", "Browse Modrinth"],
    ["schematics", fabricProfile, "schematic", "Upload Schematic"],
  ])("an empty list of %s names a button that is on screen", async (_n, profile, tabId, action) => {
    // A schematic mod among the mods offers the Schematics tab; the shown tab's list is empty.
    const listed = (kind: unknown) => (kind === "mod" && tabId !== "mod" ? [file("litematica-fabric-0.19.jar")] : []);
    const { host, tab } = await mount({ mods_list_installed: (a) => listed(a["kind"]) }, profile);
    await click(tab(tabId));
    await settle();
    expect(host.querySelector("[data-empty] b")!.textContent).toBe(action);
    expect([...host.querySelectorAll("button")].some((b) => b.textContent?.includes(action))).toBe(true);
  });

  it("asks for a profile when there is none", async () => {
    const { text, fake } = await mount({}, null);
    expect(text()).toBe("Select a profile first to manage mods.");
    expect(fake.calls).toEqual([]);
  });

  it("loads the mod tab, checks quietly and offers Schematics only for an enabled schematic mod", async () => {
    let mods = [file("litematica-fabric-0.19.jar.disabled"), file("sodium-fabric-0.6.jar")];
    const { fake, tab, text, render, notify } = await mount({
      mods_list_installed: (a) => (a["kind"] === "mod" ? mods : [file("house.litematic", { kind: "schematic" })]),
      launcher_preflight: () => [issue("a", "Disable")],
    });
    expect(fake.callsOf("mods_list_installed")).toEqual([{ profileId: "p1", kind: "mod" }]);
    expect(fake.callsOf("launcher_preflight")).toEqual([{ profileId: "p1" }]);
    expect(fake.callsOf("mods_detect_importers")).toEqual([{ profileId: "p1" }]);
    expect(notify).not.toHaveBeenCalled();
    expect(text()).toContain("Auto-Fix 1 Issue");
    expect(text()).toContain("Installed (2)");
    expect(tab("schematic")).toBeNull();
    mods = [file("litematica-fabric-0.19.jar")];
    await render(<ModsScreen activeProfile={{ ...fabricProfile, id: "p2" }} onRefreshProfiles={vi.fn()} notify={notify} onError={vi.fn()} />);
    await settle();
    expect(tab("schematic")).not.toBeNull();
    await click(tab("schematic"));
    await settle();
    expect(fake.callsOf("mods_list_installed").slice(-2)).toEqual([{ profileId: "p2", kind: "schematic" }, { profileId: "p2", kind: "mod" }]);
    expect(text()).not.toContain("Browse Modrinth");
    expect(fake.callsOf("mods_search")).toEqual([]);
  });

  it("the modpack tab browses at once and never shows an installed view", async () => {
    const { fake, tab, host, text } = await mount({ mods_search: () => page(0, 3) });
    await click(tab("modpack"));
    await settle();
    expect(fake.callsOf("mods_search")).toEqual([{ query: "", mcVersion: "1.21.11", loader: "fabric", projectType: "modpack", offset: 0 }]);
    expect(text()).not.toContain("Installed (");
    expect(button(host, "Browse Modpacks")).toBeTruthy();
    expect(host.querySelectorAll("[data-result]")).toHaveLength(3);
    expect(button(host.querySelector('[data-result="proj-0"]')!, "Install Pack")).toBeTruthy();
    expect(button(host, "Fabulously Optimized")).toBeTruthy();
  });

  it("pages by 20 until a short page, with the loading texts", async () => {
    const first = deferred<ModrinthProject[]>();
    const answers = [() => first.promise, () => page(20, 0)];
    const { fake, host, text } = await mount({ mods_search: () => answers.shift()!() });
    await click(button(host, "Browse Modrinth"));
    expect(text()).toContain("Searching Modrinth...");
    first.resolve(page(0, 20));
    await settle();
    expect(host.querySelectorAll("[data-result]")).toHaveLength(20);
    expect(host.querySelector("[data-page-marker]")).not.toBeNull();
    await click(button(host, "Load More (Next Page)"));
    await settle();
    expect(fake.callsOf("mods_search").map((a) => a["offset"])).toEqual([0, 20]);
    expect(text()).toContain("All results loaded (20)");
    expect(button(host, "Load More (Next Page)")).toBeUndefined();
  });

  it("draws no card for a record naming no project, yet pages by every record", async () => {
    const first = page(0, 20);
    first[7] = project(7, { projectId: "", slug: "" });
    const answers = [() => first, () => page(20, 4)];
    const { fake, host, text } = await mount({ mods_search: () => answers.shift()!() });
    await click(button(host, "Browse Modrinth"));
    await settle();
    const cards = () => [...host.querySelectorAll("[data-result]")].map((r) => r.getAttribute("data-result"));
    expect(cards()).toHaveLength(19);
    expect(cards()).not.toContain("");
    expect(text()).not.toContain("Project 7");
    expect(text()).not.toContain("All results loaded");
    await click(button(host, "Load More (Next Page)"));
    await settle();
    expect(fake.callsOf("mods_search").map((a) => a["offset"])).toEqual([0, 20]);
    expect(cards().slice(18)).toEqual(["proj-19", "proj-20", "proj-21", "proj-22", "proj-23"]);
    expect(text()).toContain("All results loaded (23)");
  });

  it("drops a page that arrives after the tab changed", async () => {
    const slow = deferred<ModrinthProject[]>();
    const { host, tab } = await mount({ mods_search: (a) => (a["projectType"] === "mod" ? slow.promise : [project(99, { slug: "shader-x" })]) });
    await click(button(host, "Browse Modrinth"));
    await click(tab("shader"));
    await settle();
    slow.resolve(page(0, 20));
    await settle();
    expect([...host.querySelectorAll("[data-result]")].map((r) => r.getAttribute("data-result"))).toEqual(["shader-x"]);
  });

  it("a failed search toasts and opens the error dialog", async () => {
    const { host, notify, onError } = await mount({ mods_search: () => { throw "connect failed"; } });
    await click(button(host, "Browse Modrinth"));
    await settle();
    expect(notify.mock.calls).toEqual([["error", "Modrinth Search Failed", "Network error"]]);
    expect(onError.mock.calls).toEqual([["Modrinth Search Failed", "Network error"]]);
  });

  it("result rows render catalogue text as text and use only https icons", async () => {
    const { host } = await mount({
      mods_search: () => [project(1, { iconUrl: "https://cdn.modrinth.com/i.png" }), project(2, { iconUrl: "http://evil.example/i.png" })],
    });
    await click(button(host, "Browse Modrinth"));
    await settle();
    const row = (slug: string) => host.querySelector(`[data-result="${slug}"]`)!;
    expect(row("proj-1").querySelector("img")!.getAttribute("src")).toBe("https://cdn.modrinth.com/i.png");
    expect(row("proj-2").querySelector("img")).toBeNull();
    expect(row("proj-2").querySelector("b")).toBeNull();
    expect(row("proj-2").textContent).toContain("by someone · 1,234,567 dl<b>not markup</b>");
    await act(async () => row("proj-1").querySelector("img")!.dispatchEvent(new Event("error")));
    expect(row("proj-1").querySelector("[data-icon-placeholder]")).not.toBeNull();
  });

  it("installs with a loud check; an installed match needs no call", async () => {
    let installed = [file("fabric-api-0.100.0+1.21.jar")];
    const { host, fake, notify, onError } = await mount({
      mods_list_installed: () => installed,
      mods_search: () => [project(1, { slug: "fabric-api", title: "Fabric API", projectId: "P9" }), project(2, { slug: "sodium", title: "Sodium" })],
      mods_install: () => {
        installed = [...installed, file("sodium-fabric-0.6.jar")];
        return { installed: ["sodium-fabric-0.6.jar", "dep.jar"], skipped: [] };
      },
      launcher_preflight: () => (installed.length > 1 ? [issue("x", "Disable")] : []),
    });
    await click(button(host, "Browse Modrinth"));
    await settle();
    expect(host.querySelector('[data-result="fabric-api"]')!.textContent).toContain(" Installed");
    await click(button(host.querySelector('[data-result="sodium"]')!, "Install"));
    await settle();
    expect(fake.callsOf("mods_install")).toEqual([{ profileId: "p1", slug: "sodium", kind: "mod" }]);
    expect(host.querySelector('[data-result="sodium"]')!.textContent).toContain(" Installed");
    expect(notify.mock.calls).toEqual([
      ["error", "Auto Compatibility Check (1 Issue)", "Issue x"],
      ["success", "Installed Sodium", "Added 2 file(s)."],
    ]);
    expect(onError).not.toHaveBeenCalled();
  });

  it("a failed featured modpack opens the dialog and frees the button", async () => {
    const { host, tab, fake, notify, onError } = await mount({ mods_install_modpack: () => { throw "no"; } });
    await click(tab("modpack"));
    await settle();
    await click(button(host, "Adrenaline"));
    await settle();
    expect(fake.callsOf("mods_install_modpack")).toEqual([{ slug: "adrenaline", title: "Adrenaline" }]);
    expect(notify.mock.calls.map((c) => c[1])).toEqual(["Installing Adrenaline...", "Modpack Install Failed"]);
    expect(onError.mock.calls).toEqual([["Modpack Install (Adrenaline)", "Incompatible version or download error."]]);
    expect(button(host, "Adrenaline")!.disabled).toBe(false);
  });

  it("refuses a .rar texture pack and stages a .jar, discarding the copy", async () => {
    const { host, tab, fake, notify, onError } = await mount({ mods_upload_file: () => "mymod.jar" });
    await choose(host.querySelector('[data-testid="upload-mod"]'), chosenFile("mymod.jar"));
    await settle();
    expect(fake.callsOf("mods_upload_file")).toEqual([{ profileId: "p1", path: "/stage/mymod.jar", kind: "mod", bytes: null }]);
    expect(fake.callsOf("upload_stage_cleanup")).toEqual([{ stagedPath: "/stage/mymod.jar" }]);
    expect(notify.mock.calls).toEqual([["success", "Mod Uploaded", "mymod.jar was added to Main."]]);
    await click(tab("resourcepack"));
    await settle();
    notify.mockClear();
    await choose(host.querySelector('[data-testid="upload-resourcepack"]'), chosenFile("faithful.rar"));
    expect(notify.mock.calls).toEqual([["error", "Upload Texture Pack Failed", "Only .zip files are supported for texture packs."]]);
    expect(fake.callsOf("upload_stage_begin")).toHaveLength(1);
    fake.on("mods_upload_file", () => {
      throw "Upload exceeds the 200 MiB limit.";
    });
    notify.mockClear();
    await choose(host.querySelector('[data-testid="upload-resourcepack"]'), chosenFile("big.zip"));
    await settle();
    expect(notify.mock.calls).toEqual([["error", "Upload Texture Pack Failed", "Upload exceeds the 200 MiB limit."]]);
    expect(onError.mock.calls).toEqual([["Upload Texture Pack Failed", "Upload exceeds the 200 MiB limit."]]);
    expect(fake.callsOf("upload_stage_cleanup")).toHaveLength(2);
  });

  it("auto-fix sends only fixable issues and says what it renamed", async () => {
    let issues = [issue("a", "Disable A"), issue("b", null, ["b.jar"]), issue("c", null)];
    const { host, fake, notify } = await mount({
      launcher_preflight: () => issues,
      launcher_preflight_fix: () => {
        issues = [];
        return { disabled: ["a.jar", "b.jar"], notDisabled: [] };
      },
    });
    await click(button(host, "Auto-Fix 3 Issues"));
    await settle();
    expect(fake.callsOf("launcher_preflight_fix")).toEqual([{ profileId: "p1", issueIds: ["a", "b"] }]);
    expect(notify.mock.calls).toEqual([["success", "Auto-Fixed Mod Issues", "a.jar · b.jar"]]);
    expect(host.textContent).toContain(" Auto-Check: Clean");
  });

  it("auto-fix that leaves a file enabled says which and why", async () => {
    const { host, notify } = await mount({
      launcher_preflight: () => [issue("a", "Disable A")],
      launcher_preflight_fix: () => ({ disabled: ["Disabled b.jar (a)"], notDisabled: ["Could not disable a.jar (a): a.jar.disabled is already in the mods folder."] }),
    });
    await click(button(host, "Auto-Fix 1 Issue"));
    await settle();
    expect(notify.mock.calls).toEqual([
      ["error", "Auto-Fix Incomplete", "Disabled b.jar (a) · Could not disable a.jar (a): a.jar.disabled is already in the mods folder."],
    ]);
  });

  it("restore toasts its outcome; a failed one opens the dialog", async () => {
    const { host, fake, notify, onError } = await mount({ mods_deploy_quarrix_pack: () => ({ installed: [], skipped: [] }) });
    await click(button(host, "Restore Quarrix Mods"));
    await settle();
    expect(notify.mock.calls).toEqual([["success", "Quarrix Mods Restored", "All compatible Quarrix and optimization mods are already installed."]]);
    fake.on("mods_deploy_quarrix_pack", () => {
      throw "x";
    });
    await click(button(host, "Restore Quarrix Mods"));
    await settle();
    expect(notify.mock.calls[1]).toEqual(["error", "Sync Failed", "Could not sync mods."]);
    expect(onError.mock.calls).toEqual([["Quarrix Mod Sync Failed", "Could not sync mods."]]);
  });

  it("filters by category, toggles and removes", async () => {
    let list = [file("quarrix-client-mod-1.0.jar", { name: "Quarrix Core" }), file("jei-19.jar", { name: "JEI", warning: "Needs 1.21.4" })];
    const { host, fake, notify, text } = await mount({
      mods_list_installed: () => list,
      mods_toggle: () => null,
      mods_remove: () => {
        list = list.slice(1);
        return null;
      },
    });
    expect(host.querySelector('[data-installed="quarrix-client-mod-1.0.jar"]')!.textContent).toContain(" Quarrix");
    expect(host.querySelector('[data-installed="jei-19.jar"]')!.textContent).toContain("Needs 1.21.4");
    await click(host.querySelector('[data-category="Visual"]'));
    expect(text()).toContain("No installed mods match the Visual category.");
    await click(host.querySelector('[data-category="Utility"]'));
    expect(host.querySelectorAll("[data-installed]")).toHaveLength(1);
    await click(host.querySelector('[data-category="All"]'));
    await click(host.querySelector('[data-installed="jei-19.jar"] [aria-label="Toggle mod"]'));
    await click(host.querySelector('[data-installed="quarrix-client-mod-1.0.jar"] [aria-label="Remove"]'));
    await settle();
    expect(fake.callsOf("mods_toggle")).toEqual([{ profileId: "p1", fileName: "jei-19.jar", kind: "mod" }]);
    expect(fake.callsOf("mods_remove")).toEqual([{ profileId: "p1", fileName: "quarrix-client-mod-1.0.jar", kind: "mod" }]);
    expect(notify.mock.calls).toEqual([["info", "Removed", "Quarrix Core"]]);
    expect(host.querySelectorAll("[data-installed]")).toHaveLength(1);
  });

  it("direct importers: a cancelled pick is quiet, an import reports its count", async () => {
    const answers: unknown[] = [null, { importerId: "lit", modName: "Litematica", targetDir: "/g/p1/schematics", files: ["a"], count: 1 }];
    const { host, fake, notify } = await mount({
      mods_detect_importers: () => [{ id: "lit", modName: "Litematica", label: "", targetRelDir: "schematics", targetAbsDir: "/g/p1/schematics", extensions: [], fileCount: 1 }],
      mods_import_direct: () => answers.shift(),
      open_folder: () => null,
    });
    expect(host.textContent).toContain("1 mod folder ready");
    expect(host.textContent).toContain("schematics/ · 1 file");
    await click(button(host, "Import"));
    await settle();
    expect(notify).not.toHaveBeenCalled();
    await click(button(host, "Import"));
    await settle();
    expect(fake.callsOf("mods_import_direct")).toEqual([{ profileId: "p1", importerId: "lit" }, { profileId: "p1", importerId: "lit" }]);
    expect(notify.mock.calls).toEqual([["success", "Litematica Imported", "Imported 1 file(s) directly into /g/p1/schematics"]]);
    await click(host.querySelector('[aria-label="Open schematics/"]'));
    expect(fake.callsOf("open_folder")).toEqual([{ dirPath: "/g/p1/schematics" }]);
  });

  it("the Recorder button sends toggle on click and settings on right click", async () => {
    const seen: string[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent<{ action: string }>).detail.action);
    window.addEventListener(RECORDER_EVENT, listener);
    const { host } = await mount({});
    const rec = button(host, "Recorder")!;
    await click(rec);
    const right = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    await act(async () => rec.dispatchEvent(right));
    window.removeEventListener(RECORDER_EVENT, listener);
    expect(seen).toEqual(["toggle", "settings"]);
    expect(right.defaultPrevented).toBe(true);
  });

  it("the search box loads the first page with the typed text", async () => {
    const { host, fake } = await mount({});
    await click(button(host, "Browse Modrinth"));
    await setValue(host.querySelector('input[placeholder="Search mods on Modrinth..."]'), " sodium ");
    await click(button(host, "Search"));
    await settle();
    expect(fake.callsOf("mods_search").at(-1)).toMatchObject({ query: " sodium ", offset: 0 });
  });
});
