import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend, type FakeBackend } from "../../../testing/fakeBackend";
import { isPng, sanitizeSkinName, skinNameOf, customSkinOf, skinSources, storeSkinName } from "./skin";

// A stand-in for the WebGL viewer: it records how it was built, what it was
// asked to load and whether it was let go.
interface Built {
  options: Record<string, unknown>;
  skins: string[];
  capes: string[];
  animation: { whichArm: string; speed: number } | null;
  autoRotate: boolean;
  controls: { enableRotate: boolean; enableZoom: boolean; enablePan: boolean };
  rotationY: number;
  disposed: boolean;
  // The viewer's calls that let GPU objects go, in order.
  released: string[];
  canvas: HTMLCanvasElement;
  // Its own 2D canvases for the skin, cape and ears.
  textures: HTMLCanvasElement[];
  stateReset: boolean;
  // A flipped or premultiplied upload setting left on in the context when it was built.
  builtOnDirtyUploads: boolean;
  // Mouse presses its listener on the canvas heard.
  presses: number;
}
const built: Built[] = [];
let failingSkins = new Set<string>();
let contextsLost = 0;
// What the engine offers: WebGL, none at all, or a context it refuses to the viewer.
let webgl: "ok" | "none" | "refused" = "ok";
// The shared context's upload settings, as WebGL numbers them.
const UNPACK_FLIP_Y_WEBGL = 0x9240;
const UNPACK_PREMULTIPLY_ALPHA_WEBGL = 0x9241;
const unpack = new Map<number, boolean>();
const gl = {
  UNPACK_FLIP_Y_WEBGL,
  UNPACK_PREMULTIPLY_ALPHA_WEBGL,
  getExtension: (name: string) => (name === "WEBGL_lose_context" ? { loseContext: () => contextsLost++ } : null),
  pixelStorei: (name: number, value: boolean) => unpack.set(name, value),
};

vi.mock("skinview3d", () => {
  class WaveAnimation {
    speed = 1;
    constructor(public whichArm: string) {}
  }
  class SkinViewer {
    record: Built;
    playerObject = { rotation: { y: 9 } };
    controls = { enableRotate: false, enableZoom: true, enablePan: true };
    renderer = {
      getContext: () => gl,
      resetState: () => {
        this.record.stateReset = true;
      },
    };
    composer = { dispose: () => this.record.released.push("composer") };
    fxaaPass = { dispose: () => this.record.released.push("fxaa") };
    scene = { traverse: () => this.record.released.push("scene") };
    renderPaused = false;
    autoRotate = true;
    skinCanvas = document.createElement("canvas");
    capeCanvas = document.createElement("canvas");
    earsCanvas = document.createElement("canvas");
    constructor(options: Record<string, unknown>) {
      if (webgl === "refused") throw new Error("Error creating WebGL context.");
      const canvas = options["canvas"] as HTMLCanvasElement;
      const textures = [this.skinCanvas, this.capeCanvas, this.earsCanvas];
      this.record = { options, skins: [], capes: [], animation: null, autoRotate: true, controls: this.controls, rotationY: 9, disposed: false, released: [], canvas, textures, stateReset: false, presses: 0, builtOnDirtyUploads: [...unpack.values()].some(Boolean) };
      // Like the real viewer, a listener that dispose does not take off.
      canvas.addEventListener("mousedown", () => this.record.presses++, false);
      built.push(this.record);
    }
    resetSkin() {
      this.record.released.push("skin");
    }
    resetCape() {
      this.record.released.push("cape");
    }
    resetEars() {
      this.record.released.push("ears");
    }
    set animation(a: { whichArm: string; speed: number }) {
      this.record.animation = a;
    }
    get disposed() {
      return this.record.disposed;
    }
    loadSkin(src: string) {
      // Skin textures upload flipped, and the renderer leaves the setting on.
      unpack.set(UNPACK_FLIP_Y_WEBGL, true);
      this.record.skins.push(src);
      this.record.autoRotate = this.autoRotate;
      this.record.rotationY = this.playerObject.rotation.y;
      return failingSkins.has(src) ? Promise.reject(new Error("404")) : Promise.resolve();
    }
    loadCape(src: string) {
      this.record.capes.push(src);
      return Promise.resolve();
    }
    dispose() {
      this.record.released.push("dispose");
      this.record.disposed = true;
    }
  }
  return { SkinViewer, WaveAnimation };
});

vi.mock("./webgl", () => ({ webglAvailable: () => webgl !== "none" }));

const { SkinPreview } = await import("./SkinPreview");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("skin choices", () => {
  it.each([
    ["  Notch  ", "Notch"],
    ["jeb_ 2024!", "jeb_2024"],
    ["<img src=x>", "imgsrcx"],
    ["Ünïcødé-name", "ncdname"],
    ["abcdefghijklmnopqrstu", "abcdefghijklmnop"],
    [" !?# ", ""],
  ])("name %j keeps %j", (typed, want) => expect(sanitizeSkinName(typed)).toBe(want));

  it.each<[string, string | null, string, string, string[]]>([
    ["an upload alone", "data:image/png;base64,AA==", "Notch", "Alex", ["data:image/png;base64,AA=="]],
    ["the skin name first", null, "Notch", "Alex", ["https://mc-heads.net/skin/Notch", "https://minotar.net/skin/Notch", "https://mc-heads.net/skin/Steve"]],
    ["else the username, encoded", null, "", "a b/c", ["https://mc-heads.net/skin/a%20b%2Fc", "https://minotar.net/skin/a%20b%2Fc", "https://mc-heads.net/skin/Steve"]],
    ["else Steve", null, "", "", ["https://mc-heads.net/skin/Steve", "https://minotar.net/skin/Steve", "https://mc-heads.net/skin/Steve"]],
  ])("skin sources: %s", (_n, custom, name, user, want) => expect(skinSources(custom, name, user)).toEqual(want));

  it.each<[string, number[], boolean]>([
    ["a PNG", [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0], true],
    ["a JPEG named .png", [0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0], false],
    ["a cut signature", [0x89, 0x50, 0x4e, 0x47], false],
    ["markup", [...new TextEncoder().encode("<svg onload=x>")], false],
  ])("upload check: %s", (_n, bytes, ok) => expect(isPng(new Uint8Array(bytes))).toBe(ok));

  it("stores the name per lower-cased user, an empty one removes it, and drops the upload", () => {
    localStorage.setItem("quarrix_custom_skins_v1", JSON.stringify({ alex: "data:image/png;base64,AA==", bob: "data:image/png;base64,BB==" }));
    storeSkinName("Alex", "Notch");
    expect(skinNameOf("ALEX")).toBe("Notch");
    expect(customSkinOf("alex")).toBeNull();
    expect(customSkinOf("Bob")).toBe("data:image/png;base64,BB==");
    storeSkinName("alex", "");
    expect(JSON.parse(localStorage.getItem("quarrix_custom_skin_names_v1")!)).toEqual({});
  });

  it.each(["{not json", "[1,2]", "null", '"text"'])("an unreadable map %j counts as empty", (text) => {
    localStorage.setItem("quarrix_custom_skin_names_v1", text);
    expect(skinNameOf("alex")).toBe("");
    storeSkinName("alex", "Notch");
    expect(JSON.parse(localStorage.getItem("quarrix_custom_skin_names_v1")!)).toEqual({ alex: "Notch" });
  });
});

let host: HTMLElement;
let root: Root | undefined;
let fake: FakeBackend;
beforeEach(() => {
  built.length = 0;
  unpack.clear();
  contextsLost = 0;
  failingSkins = new Set();
  webgl = "ok";
  fake = installFakeBackend({ profiles_save_skin: () => null });
  // jsdom draws nothing: the cape is left off, as without a drawing surface.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  localStorage.clear();
  removeFakeBackend();
  vi.restoreAllMocks();
});

type PreviewProps = Parameters<typeof SkinPreview>[0];
async function mount(p: PreviewProps) {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<SkinPreview {...p} />));
}
const rerender = (p: PreviewProps) => act(async () => root!.render(<SkinPreview {...p} />));
const byTitle = (title: string) => host.querySelector<HTMLButtonElement>(`button[title="${title}"]`)!;
const press = (el: Element | null) => act(async () => el!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const live = () => built.filter((b) => !b.disposed);
const pausedText = "3D preview paused while in-game";

describe("SkinPreview", () => {
  it.each(["none", "refused"] as const)("without WebGL (%s) shows the player's head and says why", async (offered) => {
    webgl = offered;
    await mount({ username: "Alex" });
    expect(live()).toHaveLength(0);
    expect(host.querySelector("[data-skin-preview]")!.getAttribute("data-skin-preview")).toBe("unavailable");
    expect(host.querySelector("img")!.getAttribute("src")).toBe("https://mc-heads.net/avatar/Alex/96");
    expect(host.textContent).toContain("3D preview unavailable: this machine offers no WebGL");
  });

  it("builds one viewer as the preview asks: pixel ratio capped, fixed camera, turn only, left wave", async () => {
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(3);
    await mount({ username: "Alex", width: 236, height: 252 });
    expect(built).toHaveLength(1);
    const v = built[0]!;
    expect(v.options).toMatchObject({ width: 236, height: 252, pixelRatio: 1.5, fov: 38, zoom: 0.88 });
    expect([v.autoRotate, v.rotationY, v.controls]).toEqual([false, 0, { enableRotate: true, enableZoom: false, enablePan: false }]);
    expect(v.animation).toMatchObject({ whichArm: "left", speed: 0.72 });
    expect(v.skins).toEqual(["https://mc-heads.net/skin/Alex"]);
  });

  it("walks the skin chain on failures and stops at the last", async () => {
    failingSkins = new Set(["https://mc-heads.net/skin/Ghost", "https://minotar.net/skin/Ghost", "https://mc-heads.net/skin/Steve"]);
    await mount({ username: "Ghost" });
    expect(built[0]!.skins).toEqual([...failingSkins]);
  });

  it("runs the chain again when the host of a failed source is allowed, until it loads or is let go", async () => {
    const chain = ["https://mc-heads.net/skin/Ghost", "https://minotar.net/skin/Ghost", "https://mc-heads.net/skin/Steve"];
    const allow = (name: string) => act(async () => window.dispatchEvent(new CustomEvent("quarrix:host-allowed", { detail: name })));
    failingSkins = new Set(chain);
    await mount({ username: "Ghost" });
    await allow("cdn.modrinth.com");
    expect(built[0]!.skins).toEqual(chain);
    await allow("mc-heads.net");
    expect(built[0]!.skins).toEqual([...chain, ...chain]);
    failingSkins.clear();
    await allow("minotar.net");
    expect(built[0]!.skins).toEqual([...chain, ...chain, chain[0]]);
    await allow("mc-heads.net");
    expect(built[0]!.skins).toHaveLength(7);

    failingSkins = new Set(chain);
    await rerender({ username: "Ghost", paused: true });
    await rerender({ username: "Ghost" });
    await rerender({ username: "Ghost", paused: true });
    const letGo = built.slice(1);
    expect(letGo.map((b) => [b.disposed, b.skins])).toEqual([[true, chain]]);
    await allow("mc-heads.net");
    expect(letGo[0]!.skins).toEqual(chain);
  });

  it("rebuilds on each input change, and pauses with no viewer on the prop, blur or a hidden page", async () => {
    await mount({ username: "Alex" });
    await press(byTitle("Switch 3D character pose (Walk / Wave / Idle)"));
    expect(localStorage.getItem("quarrix_preview_pose_v1")).toBe("wave");
    await press(byTitle("Preview Quarrix 3D Cape"));
    expect(byTitle("Preview Quarrix 3D Cape").textContent).toBe("Cape: Cyber");
    expect(localStorage.getItem("quarrix_preview_cape_v1")).toBe("cyber_cape");
    await rerender({ username: "Bob" });
    expect(built.map((b) => b.disposed)).toEqual([true, true, true, false]);
    expect(live()[0]!.skins).toEqual(["https://mc-heads.net/skin/Bob"]);

    const paused = async (why: () => Promise<unknown>, back: () => Promise<unknown>) => {
      await why();
      expect(live()).toHaveLength(0);
      expect(host.textContent).toContain(pausedText);
      expect(host.querySelector("img")!.getAttribute("src")).toBe("https://mc-heads.net/avatar/Bob/96");
      await back();
      expect(live()).toHaveLength(1);
      expect(host.textContent).not.toContain(pausedText);
    };
    await paused(
      () => rerender({ username: "Bob", paused: true }),
      () => rerender({ username: "Bob", paused: false }),
    );
    await paused(
      () => act(async () => window.dispatchEvent(new Event("blur"))),
      () => act(async () => window.dispatchEvent(new Event("focus"))),
    );
    let visibility: DocumentVisibilityState = "hidden";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    await paused(
      () => act(async () => document.dispatchEvent(new Event("visibilitychange"))),
      async () => {
        visibility = "visible";
        await act(async () => document.dispatchEvent(new Event("visibilitychange")));
      },
    );
    // One canvas and context serve every viewer; a disposed viewer no longer
    // hears it, and each new one starts from a reset context.
    const canvas = built[0]!.canvas;
    expect(built.every((b) => b.canvas === canvas)).toBe(true);
    expect(built.every((b) => b.stateReset)).toBe(true);
    expect(built.filter((b) => b.builtOnDirtyUploads)).toEqual([]);
    await act(async () => canvas.dispatchEvent(new MouseEvent("mousedown")));
    expect(built.map((b) => b.presses)).toEqual(built.map((b) => (b.disposed ? 0 : 1)));
    expect(contextsLost).toBe(0);
    act(() => root!.unmount());
    root = undefined;
    expect(live()).toHaveLength(0);
    // Each viewer gave its GPU objects back before its renderer forgot them and
    // emptied its own canvases; the context went with the preview.
    expect(new Set(built.map((b) => b.released.join()))).toEqual(new Set(["skin,cape,ears,scene,fxaa,composer,dispose"]));
    expect(built.flatMap((b) => b.textures).every((c) => c.width === 0 && c.height === 0)).toBe(true);
    expect([canvas.isConnected, canvas.width, contextsLost]).toEqual([false, 0, 1]);
  });

  it("stored pose and cape are read back; unknown values give the defaults", async () => {
    localStorage.setItem("quarrix_preview_pose_v1", "idle");
    localStorage.setItem("quarrix_preview_cape_v1", "gold_cape");
    await mount({ username: "Alex" });
    expect(byTitle("Switch 3D character pose (Walk / Wave / Idle)").textContent).toBe("Idle");
    expect(byTitle("Preview Quarrix 3D Cape").textContent).toBe("Cape: Nebula");
  });

  const typeName = async (text: string, key: "Enter" | "Escape" = "Enter") => {
    await press(byTitle("Set skin by Minecraft player name"));
    const input = host.querySelector("input:not([type=file])") as HTMLInputElement;
    expect(input.placeholder).toBe("MC username...");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
  };

  it("the name editor cleans the name, stores it, tells the back end, and an empty one clears it", async () => {
    localStorage.setItem("quarrix_custom_skins_v1", JSON.stringify({ alex: "data:image/png;base64,AA==" }));
    await mount({ username: "Alex", profileId: "p1" });
    expect(live()[0]!.skins).toEqual(["data:image/png;base64,AA=="]);
    await typeName(" Dream Team! ");
    expect(byTitle("Set skin by Minecraft player name").textContent).toBe("DreamTeam");
    expect(live()[0]!.skins).toEqual(["https://mc-heads.net/skin/DreamTeam"]);
    expect(customSkinOf("alex")).toBeNull();
    await typeName("??");
    expect(byTitle("Set skin by Minecraft player name").textContent).toBe("Skin");
    expect(fake.callsOf("profiles_save_skin")).toEqual([
      { profileId: "p1", skinName: "DreamTeam" },
      { profileId: "p1", skinName: "" },
    ]);
    // Escape leaves everything as it was.
    await typeName("Other", "Escape");
    expect(skinNameOf("alex")).toBe("");
    expect(fake.callsOf("profiles_save_skin")).toHaveLength(2);
  });

  it("keeps an upload only when it is a PNG", async () => {
    await mount({ username: "Alex" });
    const input = host.querySelector<HTMLInputElement>("input[type=file]")!;
    expect(input.accept).toBe("image/png");
    const upload = async (bytes: number[]) => {
      const file = new File([new Uint8Array(bytes)], "skin.png", { type: "image/png" });
      Object.defineProperty(input, "files", { value: [file], configurable: true });
      await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    };
    // Files are read in order: once the PNG is in, the markup before it was seen and dropped.
    await upload([0x3c, 0x73, 0x76, 0x67]);
    await upload([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1]);
    await act(() => vi.waitFor(() => expect(customSkinOf("alex")).toBe("data:image/png;base64,iVBORw0KGgoB"), { timeout: 30_000 }));
    expect(built).toHaveLength(2);
    expect(live()[0]!.skins).toEqual(["data:image/png;base64,iVBORw0KGgoB"]);
  });
});
