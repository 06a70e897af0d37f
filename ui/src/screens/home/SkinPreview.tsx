// The player's skin in 3D with the page's capes. The viewer holds a WebGL
// context and renders every frame, so it exists only while the preview is
// shown and the player is not in the game or in another window; any change of
// its inputs builds a new one rather than patching the old.
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { SkinViewer, WaveAnimation } from "skinview3d";
import type { Mesh } from "three";
import { Upload, User, Wind } from "lucide-react";
import { pageApi } from "../../ipc/api";
import { allowanceOf, allowedSince } from "../../ipc/hostAllowance";
import { Avatar } from "../../shared/Avatar";
import {
  CAPES,
  POSES,
  capeLabel,
  capeTexture,
  customSkinOf,
  isPng,
  nextInCycle,
  pngDataUrl,
  poseLabel,
  sanitizeSkinName,
  skinNameOf,
  skinSources,
  storeCape,
  storeCustomSkin,
  storePose,
  storeSkinName,
  storedCape,
  storedPose,
} from "./skin";
import { webglAvailable } from "./webgl";
import { ignore } from "../../shared/ignore";

export const PREVIEW_FOV = 38;
export const PREVIEW_ZOOM = 0.88;
export const WAVE_SPEED = 0.72;
export const MAX_PIXEL_RATIO = 1.5;

export interface SkinPreviewProps {
  username: string;
  profileId?: string | null;
  paused?: boolean;
  width?: number;
  height?: number;
}

// Follows window focus and page visibility: a hidden or background launcher draws nothing.
function useWindowActive(): boolean {
  const [active, setActive] = useState(true);
  useEffect(() => {
    const onBlur = () => setActive(false);
    const onFocus = () => setActive(true);
    const onVisibility = () => setActive(document.visibilityState === "visible");
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
  return active;
}

// Every GPU object the viewer made goes back while its renderer still tracks it:
// the renderer's own dispose forgets what it tracked, and what is released after
// it stays in the context until the engine collects the canvas.
function releaseViewer(viewer: SkinViewer): void {
  viewer.renderPaused = true;
  viewer.resetSkin();
  viewer.resetCape();
  viewer.resetEars();
  viewer.scene.traverse((node) => {
    const mesh = node as Partial<Mesh>;
    mesh.geometry?.dispose();
    const material = mesh.material;
    if (Array.isArray(material)) for (const m of material) m.dispose();
    else material?.dispose();
  });
  viewer.fxaaPass.dispose();
  viewer.composer.dispose();
  viewer.dispose();
  // The viewer's own 2D canvases keep their pixel buffers until the collector
  // finds them, and it rarely looks at objects that lived through a collection.
  for (const c of [viewer.skinCanvas, viewer.capeCanvas, viewer.earsCanvas]) {
    c.width = 0;
    c.height = 0;
  }
}

// Records the listeners a viewer adds to the shared canvas while it is built;
// the viewer leaves some of them behind when disposed.
function trackListeners(canvas: HTMLCanvasElement): { stopTracking: () => void; release: () => void } {
  const added: [string, EventListenerOrEventListenerObject, boolean | AddEventListenerOptions | undefined][] = [];
  canvas.addEventListener = (type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | AddEventListenerOptions) => {
    if (!listener) return;
    added.push([type, listener, options]);
    HTMLCanvasElement.prototype.addEventListener.call(canvas, type, listener, options);
  };
  return {
    stopTracking: () => {
      delete (canvas as Partial<HTMLCanvasElement>).addEventListener;
    },
    release: () => {
      for (const [type, listener, options] of added.splice(0)) canvas.removeEventListener(type, listener, options);
    },
  };
}

function readBytes(file: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsArrayBuffer(file);
  });
}

export function SkinPreview({ username, profileId = null, paused = false, width = 236, height = 258 }: SkinPreviewProps) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const fileRef = useRef<HTMLInputElement | null>(null);
  const windowActive = useWindowActive();
  const [customSkin, setCustomSkin] = useState<string | null>(() => customSkinOf(username));
  const [skinName, setSkinName] = useState(() => skinNameOf(username));
  const [cape, setCape] = useState(storedCape);
  const [pose, setPose] = useState(storedPose);
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState("");
  const [seenUser, setSeenUser] = useState(username);

  // Another player's stored skin choices.
  if (seenUser !== username) {
    setSeenUser(username);
    setCustomSkin(customSkinOf(username));
    setSkinName(skinNameOf(username));
  }

  const stopped = paused || !windowActive;
  // Without WebGL (a software-only machine, or the engine refuses a context) the
  // preview shows the player's head instead of an empty frame.
  const [noWebgl, setNoWebgl] = useState(() => !webglAvailable());

  // One canvas and WebGL context serve every viewer this preview builds. The
  // engine frees a context only when the collector takes its canvas, and it
  // rarely looks at a canvas that outlived one collection, so a context per
  // viewer piles up buffers on every pause or change.
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const contextRef = useRef<WebGLRenderingContext | WebGL2RenderingContext | null>(null);

  useEffect(() => {
    const host = hostRef.current;
    if (stopped || noWebgl || !host) return;
    let canvas = canvasRef.current;
    if (!canvas) {
      canvas = document.createElement("canvas");
      canvas.dataset["testid"] = "skin-canvas";
      canvas.className = "cursor-grab active:cursor-grabbing";
      canvasRef.current = canvas;
    }
    host.appendChild(canvas);
    const listeners = trackListeners(canvas);
    let viewer: SkinViewer;
    try {
      viewer = new SkinViewer({
        canvas,
        width,
        height,
        pixelRatio: Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO),
        fov: PREVIEW_FOV,
        zoom: PREVIEW_ZOOM,
        enableControls: true,
      });
    } catch {
      listeners.release();
      canvas.remove();
      setNoWebgl(true);
      return;
    } finally {
      listeners.stopTracking();
    }
    contextRef.current = viewer.renderer.getContext();
    // The previous viewer's renderer left its settings in the shared context,
    // while this one's cache assumes a fresh one.
    viewer.renderer.resetState();
    viewer.autoRotate = false;
    viewer.playerObject.rotation.y = 0;
    viewer.controls.enableRotate = true;
    viewer.controls.enableZoom = false;
    viewer.controls.enablePan = false;
    const wave = new WaveAnimation("left");
    wave.speed = WAVE_SPEED;
    viewer.animation = wave;

    // When every source failed, the chain runs again once the host of one of
    // them is allowed after its try began (behind a proxy with its own authority).
    const ended = new AbortController();
    const loadSkin = async () => {
      const sources = skinSources(customSkin, skinName, username);
      const seen: number[] = [];
      do {
        for (const [i, source] of sources.entries()) {
          if (viewer.disposed) return;
          seen[i] = allowanceOf(source);
          try {
            await viewer.loadSkin(source);
            return;
          } catch {
            // The next source.
          }
        }
      } while (await allowedSince(sources, seen, ended.signal));
    };
    void loadSkin();
    try {
      const texture = capeTexture(cape);
      if (texture !== undefined) void viewer.loadCape(texture).catch(ignore);
    } catch {
      // A cape that cannot be drawn is left off.
    }
    const shown = canvas;
    return () => {
      ended.abort();
      releaseViewer(viewer);
      // The next renderer makes its empty 3D textures before it resets the context,
      // and WebGL refuses them while the skin's flipped upload setting is still on.
      const gl = viewer.renderer.getContext();
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      // The viewer's own listeners on the canvas would keep it alive as long as the canvas.
      listeners.release();
      // A zero-sized canvas keeps no drawing buffers while it waits for the next viewer.
      shown.width = 0;
      shown.height = 0;
      shown.remove();
    };
  }, [stopped, noWebgl, username, skinName, customSkin, cape, pose, width, height]);

  // Declared after the viewer so that its clean-up runs after the last viewer's.
  useEffect(
    () => () => {
      const gl = contextRef.current;
      contextRef.current = null;
      canvasRef.current = null;
      gl?.getExtension("WEBGL_lose_context")?.loseContext();
    },
    [],
  );

  const cyclePose = () => {
    const next = nextInCycle(POSES, pose).id;
    setPose(next);
    storePose(next);
  };
  const cycleCape = () => {
    const next = nextInCycle(CAPES, cape).id;
    setCape(next);
    storeCape(next);
  };
  const openEditor = () => {
    setTyped(skinName !== "" ? skinName : username);
    setEditing(true);
  };
  const applyName = () => {
    const name = sanitizeSkinName(typed);
    try {
      storeSkinName(username, name);
    } catch {
      // A full storage keeps the previous choice.
      return;
    }
    setCustomSkin(null);
    setSkinName(name);
    setEditing(false);
    if (profileId) pageApi.profiles.saveSkin(profileId, name).catch(ignore);
  };
  const onEditorKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") applyName();
    else if (e.key === "Escape") setEditing(false);
  };
  const onUpload = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    let bytes: Uint8Array;
    try {
      bytes = await readBytes(file);
    } catch {
      return;
    }
    if (!isPng(bytes)) return;
    const url = pngDataUrl(bytes);
    try {
      storeCustomSkin(username, url);
    } catch {
      return;
    }
    setCustomSkin(url);
  };

  const button =
    "flex items-center gap-1 rounded-lg border border-white/10 bg-[#0B1020]/80 px-2 py-1 text-[11px] font-semibold text-slate-200 opacity-80 transition hover:opacity-100";

  return (
    <div className="flex flex-col items-center gap-2" data-skin-preview={noWebgl ? "unavailable" : stopped ? "paused" : "live"}>
      <div className="relative flex items-center justify-center" style={{ width, height }}>
        {(stopped || noWebgl) && (
          <div className="flex flex-col items-center gap-3 text-center">
            <Avatar name={username} size={96} className="!rounded-xl shadow-lg" />
            <span className="text-xs font-medium text-slate-400">
              {noWebgl ? "3D preview unavailable: this machine offers no WebGL" : "3D preview paused while in-game"}
            </span>
          </div>
        )}
        <div ref={hostRef} hidden={stopped || noWebgl} />
      </div>
      {editing ? (
        <div className="flex items-center gap-1.5">
          <input
            autoFocus
            value={typed}
            maxLength={16}
            placeholder="MC username..."
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={onEditorKey}
            className="w-36 rounded-lg border border-white/10 bg-[#0B1020] px-2 py-1 font-mono text-xs text-white outline-none focus:border-violet-400"
          />
          <button type="button" onClick={applyName} className="rounded-lg bg-violet-600 px-2.5 py-1 text-xs font-semibold text-white hover:bg-violet-500">
            Apply
          </button>
        </div>
      ) : (
        <div className="flex flex-wrap items-center justify-center gap-1.5">
          <button type="button" className={button} title="Switch 3D character pose (Walk / Wave / Idle)" onClick={cyclePose}>
            <Wind size={12} />
            {poseLabel(pose)}
          </button>
          <button type="button" className={button} title="Preview Quarrix 3D Cape" onClick={cycleCape}>
            {`Cape: ${capeLabel(cape)}`}
          </button>
          <button type="button" className={button} title="Set skin by Minecraft player name" onClick={openEditor}>
            <User size={12} />
            {skinName !== "" ? skinName : "Skin"}
          </button>
          <button type="button" className={button} title="Upload custom Minecraft skin PNG" onClick={() => fileRef.current?.click()}>
            <Upload size={12} />
          </button>
          <input ref={fileRef} type="file" accept="image/png" className="hidden" onChange={(e) => void onUpload(e)} />
        </div>
      )}
    </div>
  );
}
