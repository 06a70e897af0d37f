import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";
import { installFakeBackend, removeFakeBackend, type FakeBackend } from "../../../testing/fakeBackend";
import type { ProfileRecord } from "../../ipc/records";
import { HudStudio } from "./HudStudio";
import { HudSample, hasSample } from "./samples";
import { HUD_MODULES, HUD_PRESETS, hudExportName, normalizeHudLayout, nudge, snapPosition, type HudLayout } from "./layout";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const enabledIds = (l: HudLayout) => l.modules.filter((m) => m.enabled).map((m) => m.id);

describe("normalizeHudLayout", () => {
  it("reads ping as server and takes the rest from the catalogue", () => {
    const l = normalizeHudLayout({ preset: "custom", modules: [{ id: "ping", enabled: true, x: 9 }] });
    expect(l.modules.map((m) => m.id)).toEqual(HUD_MODULES.map((m) => m.id));
    expect(enabledIds(l)).toEqual(["server"]);
    expect(l.modules[2]).toEqual({ ...HUD_MODULES[2], enabled: true, x: 9 });
  });

  it.each([
    ["first duplicate wins, unknown ids dropped, catalogue order", [{ id: "cps", x: 1 }, { id: "nope", enabled: true }, { id: "fps", x: 5 }, { id: "cps", x: 2 }], { fps: { x: 5 }, cps: { x: 1 } }],
    ["empty label and foreign category take the catalogue's", [{ id: "fps", label: "", category: "overlay" }], { fps: { label: "FPS Counter", category: "hud" } }],
    ["own label and a valid category stay", [{ id: "zoom", label: "<b>Zoom</b>", category: "hud" }], { zoom: { label: "<b>Zoom</b>", category: "hud" } }],
    ["extra module fields and settings are carried", [{ id: "crosshair", settings: { style: "dot" }, note: 1 }], { crosshair: { settings: { style: "dot" }, note: 1 } }],
    ["entries that are no records are skipped", [null, 7, "fps", { id: "fps", enabled: true }], { fps: { enabled: true } }],
  ])("%s", (_name, modules, want: Record<string, object>) => {
    const l = normalizeHudLayout({ preset: "custom", modules, theme: "dark" });
    expect(l.modules).toHaveLength(42);
    expect(l).toMatchObject({ preset: "custom", theme: "dark" });
    for (const [id, fields] of Object.entries(want)) expect(l.modules.find((m) => m.id === id)).toMatchObject(fields);
    const untouched = l.modules.filter((m) => !(m.id in want));
    expect(untouched).toEqual(HUD_MODULES.filter((m) => !(m.id in want)).map((m) => ({ ...m, enabled: false })));
  });

  it("a layout whose modules is no array gives the catalogue, everything off", () => {
    expect(enabledIds(normalizeHudLayout({ preset: "clean", modules: { fps: {} } }))).toEqual([]);
  });
});

describe("samples", () => {
  it("every module with a sample draws one; other ids, inherited names too, draw nothing", () => {
    const withSample = HUD_MODULES.filter((m) => hasSample(m.id));
    expect(withSample.length).toBeGreaterThan(0);
    for (const m of withSample) expect(renderToStaticMarkup(<HudSample id={m.id} />), m.id).not.toBe("");
    expect(renderToStaticMarkup(<HudSample id="fps" />)).toContain("240");
    for (const id of ["nope", "constructor", "toString", "__proto__"]) expect(renderToStaticMarkup(<HudSample id={id} />), id).toBe("");
  });
});

describe("presets", () => {
  it.each([
    ["minimal", 7, ["fps", "server", "coords", "crosshair", "toggle-sprint", "fullbright", "zoom"], null],
    ["competitive", 40, null, null],
    ["clean", 9, ["fps", "cps", "server", "armor", "crosshair", "toggle-sprint", "fullbright", "zoom", "potions"], 0.65],
  ] as const)("%s", (name, count, ids, opacity) => {
    const l = HUD_PRESETS[name]();
    expect(l.preset).toBe(name);
    expect(l.modules).toHaveLength(42);
    expect(enabledIds(l)).toHaveLength(count);
    if (ids) expect(new Set(enabledIds(l))).toEqual(new Set(ids));
    if (name === "competitive") expect(l.modules.filter((m) => !m.enabled).map((m) => m.id)).toEqual(["stopwatch", "session-stats"]);
    if (opacity !== null) expect(new Set(l.modules.map((m) => m.opacity))).toEqual(new Set([opacity]));
  });

  it("every preset is a fresh copy", () => {
    const a = HUD_PRESETS.competitive();
    a.modules[24]!.settings!["gap"] = 9;
    expect(HUD_PRESETS.competitive().modules[24]!.settings).toEqual({ style: "cross", gap: 3, size: 6, thickness: 2 });
    expect(HUD_MODULES[24]!.settings).toEqual({ style: "cross", gap: 3, size: 6, thickness: 2 });
  });
});

describe("positions", () => {
  it.each([
    [47.1, true, 46],
    [44.8, true, 46],
    [47.3, true, 47.5],
    [47.25, true, 47.5],
    [44.7, true, 44.5],
    [47.3, false, 47.25],
    [46.1, false, 46],
    [120, true, 92],
    [-8, true, 0.5],
    [-8, false, 0.5],
  ])("raw %d, Snap %s → %d", (raw, snap, want) => expect(snapPosition(raw, snap)).toBe(want));

  it.each([
    ["ArrowLeft", true, { x: 2, y: 10 }, { field: "x", value: 0 }],
    ["ArrowDown", false, { x: 2, y: 91.5 }, { field: "y", value: 92 }],
    ["ArrowRight", false, { x: 2, y: 10 }, { field: "x", value: 3 }],
    ["ArrowUp", true, { x: 2, y: 10 }, { field: "y", value: 6 }],
    ["Enter", false, { x: 2, y: 10 }, null],
  ])("%s (Shift %s)", (key, shift, m, want) => expect(nudge(key, shift, m)).toEqual(want));

  it.each([
    ["Crystal PvP Main", "quarrix-hud-crystal-pvp-main.json"],
    ["  Two\t Spaces ", "quarrix-hud--two-spaces-.json"],
    [null, "quarrix-hud-layout.json"],
  ])("export name for %j", (name, want) => expect(hudExportName(name)).toBe(want));
});

// ---- the screen ----

let host: HTMLElement;
let root: Root | undefined;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  removeFakeBackend();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const profile = (over: Partial<ProfileRecord> = {}) =>
  ({ id: "p1", name: "Crystal PvP Main", hudLayout: { preset: "custom", modules: [{ id: "fps", enabled: true, x: 2, y: 91.5 }] }, ...over }) as ProfileRecord;

async function mount(p: ProfileRecord | null = profile(), handlers: Parameters<typeof installFakeBackend>[0] = {}) {
  const backend = installFakeBackend({ profiles_save_hud: ({ profileId }) => ({ id: profileId }), ...handlers });
  const notify = vi.fn();
  const onSaved = vi.fn(() => Promise.resolve());
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  const render = (next: ProfileRecord | null) => act(async () => root!.render(<HudStudio activeProfile={next} onSaved={onSaved} notify={notify} />));
  await render(p);
  return { backend, notify, onSaved, render };
}

const q = (sel: string) => host.querySelector(sel);
const click = (el: Element | null) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const key = (k: string, shiftKey = false, target: EventTarget = document.body) =>
  act(async () => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true }));
  });
const inspectorLine = () => q('[data-testid="hud-inspector"] p')?.textContent;
const saves = (b: FakeBackend) => b.callsOf("profiles_save_hud") as { profileId: string; layout: HudLayout }[];
const later = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

describe("HudStudio", () => {
  it("nudges the selected module by 1 or 4 within 0..92, never from a form field, without a save", async () => {
    vi.useFakeTimers();
    const { backend } = await mount();
    expect(inspectorLine()).toBe("hud · X 2% · Y 91.5%");
    await key("ArrowLeft", true);
    await key("ArrowDown");
    expect(inspectorLine()).toBe("hud · X 0% · Y 92%");
    await key("ArrowRight", false, q('input[aria-label="Scale"]')!);
    expect(inspectorLine()).toBe("hud · X 0% · Y 92%");
    await later(2000);
    expect(saves(backend)).toEqual([]);
  });

  it("saves 500 ms after the last edit once the mark is on; a preset alone is not saved", async () => {
    vi.useFakeTimers();
    const { backend, onSaved, render } = await mount();
    await click(q('[data-preset="minimal"]'));
    await later(2000);
    expect(saves(backend)).toEqual([]);

    await click(q('input[aria-label="Enable Compass"]'));
    await later(300);
    await click(q('input[aria-label="Enable Reach Display"]'));
    await later(499);
    expect(saves(backend)).toEqual([]);
    await later(1);
    expect(saves(backend)).toHaveLength(1);
    const sent = saves(backend)[0]!;
    expect(sent.profileId).toBe("p1");
    expect(sent.layout.preset).toBe("custom");
    expect(enabledIds(sent.layout)).toEqual(["fps", "server", "coords", "compass", "reach", "crosshair", "toggle-sprint", "fullbright", "zoom"]);
    expect(onSaved).toHaveBeenCalledTimes(1);

    // With the mark on, a preset choice is saved too.
    await click(q('[data-preset="clean"]'));
    await later(500);
    expect(saves(backend).at(-1)!.layout.preset).toBe("clean");

    // Another profile clears the mark and shows its own layout.
    await render(profile({ id: "p2", name: "Other", hudLayout: HUD_PRESETS.minimal() }));
    await key("ArrowUp");
    await later(1000);
    expect(saves(backend).map((s) => s.profileId)).toEqual(["p1", "p1"]);
  });

  it("drags with at most one frame outstanding, snaps to the centre and saves at the drag's end", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => {
      if (id > 0) frames[id - 1] = () => undefined;
    });
    const { backend, onSaved } = await mount();
    const vp = q('[data-testid="hud-viewport"]') as HTMLElement;
    vp.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON: () => "" });
    const mod = q('[data-module="fps"]') as HTMLElement;
    mod.getBoundingClientRect = () => ({ left: 20, top: 457.5, width: 60, height: 20, right: 80, bottom: 477.5, x: 20, y: 457.5, toJSON: () => "" });
    const pointer = (type: string, el: Element, x: number, y: number) =>
      act(async () => {
        el.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
      });
    await pointer("pointerdown", mod, 30, 460); // 10 px right of and 2.5 px below its corner
    await pointer("pointermove", vp, 400, 100);
    await pointer("pointermove", vp, 481, 102.5); // x 47.1, y 20
    expect(frames).toHaveLength(1);
    await act(async () => frames[0]!(0));
    expect(q('[data-testid="drag-readout"]')?.textContent).toBe("FPS Counter · X 46.0% · Y 20.0%");
    expect(q('[data-testid="guide-v"]')).toBeTruthy();
    expect(q('[data-testid="guide-h"]')).toBeNull();
    await pointer("pointermove", vp, 483, 102.5); // x 47.3: pending, then applied at the end
    expect(frames).toHaveLength(2);
    await pointer("pointerup", vp, 483, 102.5);
    expect(q('[data-testid="drag-readout"]')).toBeNull();
    expect(saves(backend)).toHaveLength(1);
    expect(saves(backend)[0]!.layout.modules[0]).toMatchObject({ id: "fps", x: 47.5, y: 20 });
    await act(async () => frames[1]!(0)); // cancelled
    expect(inspectorLine()).toBe("hud · X 47.5% · Y 20%");
    expect(onSaved).toHaveBeenCalled();
  });

  it("Save HUD reports success and a failure without the back end's sentence", async () => {
    const { notify, backend, onSaved } = await mount();
    const saveButton = () => [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Save HUD"))!;
    await click(saveButton());
    expect(saves(backend)).toHaveLength(1);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenLastCalledWith("success", "HUD Saved", "Synced to Crystal PvP Main/config/quarrix-hud.json (Press Right Shift in-game to edit live).");
    backend.on("profiles_save_hud", () => {
      throw "Profile not found";
    });
    await click(saveButton());
    expect(notify).toHaveBeenLastCalledWith("error", "Save Failed", "Error");
  });

  it("Save HUD is disabled without a profile, which starts on the competitive preset", async () => {
    await mount(null);
    const saveButton = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Save HUD"))!;
    expect(saveButton.disabled).toBe(true);
    expect(q('[data-preset="competitive"]')?.getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    ["a layout", JSON.stringify({ preset: "custom", modules: [{ id: "ping", enabled: true, label: "<img src=x onerror=alert(1)>" }] }), "success", "HUD Imported", "hud.json"],
    ["modules as an object", JSON.stringify({ modules: { fps: {} } }), "error", "Import Failed", "Invalid HUD layout file."],
    ["null", "null", "error", "Import Failed", "Invalid HUD layout file."],
  ])("importing %s", async (_name, text, kind, title, detail) => {
    vi.useFakeTimers();
    const { notify, backend } = await mount();
    const input = q('[data-testid="hud-import"]') as HTMLInputElement;
    // The web view's File reads itself as text; jsdom's does not.
    const file = Object.assign(new File([text], "hud.json", { type: "application/json" }), { text: () => Promise.resolve(text) });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(async () => {
      await vi.waitFor(() => expect(notify).toHaveBeenCalled(), { timeout: 30_000 });
    });
    expect(notify).toHaveBeenCalledWith(kind, title, detail);
    if (kind === "success") {
      await click(q('[data-row="server"]'));
      expect(q('[data-testid="hud-inspector"] h2')?.textContent).toBe("<img src=x onerror=alert(1)>");
      expect(host.querySelector("img")).toBeNull();
    }
    await later(1000);
    expect(saves(backend)).toEqual([]);
  });

  it("exports the layout as a JSON download named after the profile", async () => {
    const urls: Blob[] = [];
    vi.stubGlobal("URL", Object.assign(Object.create(URL), { createObjectURL: (b: Blob) => (urls.push(b), "blob:hud"), revokeObjectURL: () => undefined }));
    const names: string[] = [];
    const spy = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await mount();
    await click(q('button[title="Export JSON"]'));
    expect(names).toEqual(["quarrix-hud-crystal-pvp-main.json"]);
    expect(urls[0]!.type).toBe("application/json");
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(urls[0]!);
    });
    expect(text.split("\n")[1]).toBe('  "preset": "custom",');
    expect(JSON.parse(text).modules).toHaveLength(42);
    spy.mockRestore();
  });
});
