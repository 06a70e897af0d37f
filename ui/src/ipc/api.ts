// The page's gateway to the back end: `pageApi` is the only way a screen calls
// a command, listens to an event or moves its window. Nothing outside this
// folder touches the transport.
import type { ArgsOf, CommandName, EventName, Events, ResultOf } from "./commands";
import type { ProfileRecord } from "./records";
import { transport } from "./transport";

type InvokeArgs<K extends CommandName> = {} extends ArgsOf<K>
  ? [args?: ArgsOf<K>]
  : [args: ArgsOf<K>];

export function invoke<K extends CommandName>(
  cmd: K,
  ...args: InvokeArgs<K>
): Promise<ResultOf<K>> {
  return transport().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<
    ResultOf<K>
  >;
}

// Subscribes `handler` to `event`. The returned function may be called before
// the subscription has settled: no listener is then left behind and nothing
// reaches the handler after it. A failed subscription stays silent.
export function listen<K extends EventName>(
  event: K,
  handler: (payload: Events[K]) => void,
): () => void {
  let active = true;
  let unlisten: (() => void) | null = null;
  const settled = transport()
    .listen(event, (payload) => {
      if (active) handler(payload as Events[K]);
    })
    .then(
      (fn) => {
        if (active) unlisten = fn;
        else fn();
      },
      () => undefined,
    );
  return () => {
    active = false;
    void settled.then(() => {
      unlisten?.();
      unlisten = null;
    });
  };
}

export const listenEvent = listen;

// The text shown for a failure: the back end's sentence, an error's message, or the fallback.
export function errorText(failure: unknown, fallback: string): string {
  if (typeof failure === "string") return failure.trim() !== "" ? failure.trim() : fallback;
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message.trim();
  if (failure !== null && typeof failure === "object") {
    for (const key of ["message", "error"] as const) {
      const v = (failure as Record<string, unknown>)[key];
      if (typeof v === "string" && v.trim() !== "") return v.trim();
    }
  }
  return fallback;
}

// ---- staging client ----

export const STAGE_SLICE_BYTES = 2 * 1024 * 1024;
const TEXT_PIECE_BYTES = 32768;
export const INLINE_ZIP_LIMIT = 4 * 1024 * 1024;

// Standard base64 of the whole array. The bytes become text in 32,768-byte
// pieces (a larger spread overflows the call stack) and the text is encoded
// once, so "=" padding only ever appears at the very end.
export function toBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let i = 0; i < bytes.length; i += TEXT_PIECE_BYTES)
    pieces.push(String.fromCharCode(...bytes.subarray(i, i + TEXT_PIECE_BYTES)));
  return btoa(pieces.join(""));
}

// What the staging client reads: a file chosen in the page.
export interface StageableFile {
  readonly name: string;
  readonly size: number;
  slice(start: number, end: number): Blob;
}

async function readSlice(file: StageableFile, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

// Copies the file into the back end's staging folder in 2 MiB slices, one call
// at a time and in order; answers the staged path. A failed slice removes the
// staged file before the failure reaches the caller.
export async function stageUpload(file: StageableFile): Promise<string> {
  const stagedPath = await invoke("upload_stage_begin", { fileName: file.name });
  try {
    for (let offset = 0; offset < file.size; offset += STAGE_SLICE_BYTES) {
      const bytes = await readSlice(file, offset, Math.min(offset + STAGE_SLICE_BYTES, file.size));
      await invoke("upload_stage_chunk", { stagedPath, chunkB64: toBase64(bytes) });
    }
  } catch (failure) {
    await invoke("upload_stage_cleanup", { stagedPath }).catch(() => undefined);
    throw failure;
  }
  return stagedPath;
}

export function discardStagedUpload(stagedPath: string): Promise<void> {
  return invoke("upload_stage_cleanup", { stagedPath }).then(
    () => undefined,
    () => undefined,
  );
}

// Runs `use` with a path the back end can read for a file chosen in the page:
// the file's own path where the web view gives one, else a staged copy, which
// is discarded afterwards (not awaited) whether `use` succeeded or not.
export async function withUploadPath<T>(
  file: StageableFile & { path?: unknown },
  use: (path: string) => Promise<T>,
): Promise<T> {
  if (typeof file.path === "string" && file.path !== "") return use(file.path);
  const staged = await stageUpload(file);
  try {
    return await use(staged);
  } finally {
    void discardStagedUpload(staged);
  }
}

// ---- operations ----

// Leaves out the keys whose value is undefined: the back end treats a missing
// optional argument by its own default.
type Defined<T> = { [K in keyof T as undefined extends T[K] ? never : K]: T[K] } & {
  [K in keyof T as undefined extends T[K] ? K : never]?: Exclude<T[K], undefined>;
};
function defined<T extends Record<string, unknown>>(obj: T): Defined<T> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(obj)) if (v !== undefined) out[k] = v;
  return out as Defined<T>;
}

type Bytes = Uint8Array | readonly number[];
const byteArray = (bytes: Bytes): number[] => Array.from(bytes);

export interface NewProfile {
  name: string;
  mcVersion: string;
  modLoader: string;
  kind: string;
}

export interface ModSearch {
  query: string;
  mcVersion: string;
  loader: string;
  projectType: string;
  offset?: number;
}

export const pageApi = {
  window: {
    minimize: () => transport().windowAction("minimize"),
    maximize: () => transport().windowAction("toggle_maximize"),
    close: () => transport().windowAction("close"),
    startDragging: () => transport().windowAction("start_dragging"),
    toggleMaximizeFromDrag: () => transport().windowAction("internal_toggle_maximize"),
    openExternal: (url: string) => invoke("open_external", { url }),
    openFolder: (dirPath: string) => invoke("open_folder", { dirPath }),
  },
  accounts: {
    list: () => invoke("accounts_list"),
    signInMicrosoft: () => invoke("accounts_sign_in_microsoft"),
    addOffline: (username: string) => invoke("accounts_add_offline", { username }),
    setActive: (id: string) => invoke("accounts_set_active", { id }),
    remove: (id: string) => invoke("accounts_remove", { id }),
  },
  profiles: {
    list: () => invoke("profiles_list"),
    save: (profile: ProfileRecord) => invoke("profiles_save", { profile }),
    create: (p: NewProfile) =>
      invoke(
        "profiles_create",
        defined({ name: p.name, mcVersion: p.mcVersion, modLoader: p.modLoader, kind: p.kind }),
      ),
    importZip: (path: string, bytes?: Bytes) =>
      invoke("profiles_import_zip", {
        path,
        bytes: bytes !== undefined && bytes.length <= INLINE_ZIP_LIMIT ? byteArray(bytes) : null,
      }),
    remove: (id: string) => invoke("profiles_remove", { id }),
    setActive: (id: string) => invoke("profiles_set_active", { id }),
    saveHud: (profileId: string, layout: unknown) =>
      invoke("profiles_save_hud", { profileId, layout }),
    saveSkin: (profileId: string, skinName: string) =>
      invoke("profiles_save_skin", { profileId, skinName }),
  },
  versions: {
    list: (includeSnapshots?: boolean) => invoke("versions_list", defined({ includeSnapshots })),
    installFabric: (mcVersion: string, loaderVersion?: string) =>
      invoke("versions_install_fabric", defined({ mcVersion, loaderVersion })),
    download: (mcVersion: string, modLoader?: string) =>
      invoke("versions_download", { mcVersion, modLoader: modLoader ?? "fabric" }),
    deleteInstalled: (versionId: string) => invoke("versions_delete_installed", { versionId }),
  },
  mods: {
    search: (q: ModSearch) =>
      invoke(
        "mods_search",
        defined({
          query: q.query,
          mcVersion: q.mcVersion,
          loader: q.loader,
          projectType: q.projectType,
          offset: q.offset ?? 0,
        }),
      ),
    install: (profileId: string, slug: string, kind?: string) =>
      invoke("mods_install", defined({ profileId, slug, kind })),
    installModpack: (slug: string, title: string) =>
      invoke("mods_install_modpack", { slug, title }),
    uploadFile: (profileId: string, path: string, kind?: string, bytes?: Bytes) =>
      invoke(
        "mods_upload_file",
        defined({ profileId, path, kind, bytes: bytes !== undefined ? byteArray(bytes) : null }),
      ),
    listInstalled: (profileId: string, kind?: string) =>
      invoke("mods_list_installed", defined({ profileId, kind })),
    toggle: (profileId: string, fileName: string, kind?: string) =>
      invoke("mods_toggle", defined({ profileId, fileName, kind })),
    remove: (profileId: string, fileName: string, kind?: string) =>
      invoke("mods_remove", defined({ profileId, fileName, kind })),
    deployQuarrixPack: (profileId: string) => invoke("mods_deploy_quarrix_pack", { profileId }),
  },
  optimization: {
    applyPreset: (profileId: string, presetId: string, installMods: boolean) =>
      invoke("opt_apply_preset", { profileId, presetId, installMods }),
    restoreOptions: (profileId: string) => invoke("opt_restore_options", { profileId }),
  },
  launcher: {
    play: (profileId: string, serverAddress?: string | null) =>
      invoke("launcher_play", { profileId, serverAddress: serverAddress ?? null }),
    stop: () => invoke("launcher_stop"),
    getStatus: () => invoke("launcher_status"),
    getLogs: () => invoke("launcher_logs"),
    preflight: (profileId: string) => invoke("launcher_preflight", { profileId }),
    preflightFix: (profileId: string, issueIds: string[]) =>
      invoke("launcher_preflight_fix", { profileId, issueIds }),
    preflightIgnore: (issueIds: string[]) => invoke("launcher_preflight_ignore", { issueIds }),
    preflightReset: () => invoke("launcher_preflight_reset"),
    onStatus: (handler: (status: Events["launcher:status"]) => void) =>
      listen("launcher:status", handler),
    onLog: (handler: (line: string) => void) => listen("launcher:log", handler),
  },
  debug: {
    report: (profileId: string) => invoke("debug_report", { profileId }),
  },
  downloads: {
    list: () => invoke("downloads_list"),
    cancel: (id: string) => invoke("downloads_cancel", { id }),
    onChange: (handler: (items: Events["downloads:change"]) => void) =>
      listen("downloads:change", handler),
  },
  system: {
    detectJava: () => invoke("system_detect_java"),
    installJava: (major: number) => invoke("system_install_java", { major }),
    metrics: () => invoke("system_metrics"),
    serverStatus: (address: string) => invoke("system_server_status", { address }),
    downloadStagedBuild: (sha: string) => invoke("system_download_staged_build", { sha }),
  },
  site: {
    feed: () => invoke("site_news_feed"),
  },
  settings: {
    get: () => invoke("settings_get"),
    save: (patch: ArgsOf<"settings_save">["patch"]) => invoke("settings_save", { patch }),
    clearData: (deleteGameFiles: boolean) => invoke("settings_clear_data", { deleteGameFiles }),
  },
  updates: {
    getState: () => invoke("updates_state"),
    check: () => invoke("updates_check"),
    install: () => invoke("updates_install"),
    onChange: (handler: (status: Events["updates:change"]) => void) =>
      listen("updates:change", handler),
  },
  worlds: {
    importOffline: (profileId: string, mode: string, path?: string) =>
      invoke("worlds_import_offline", { profileId, mode, path: path ?? null }),
    onProgress: (handler: (p: Events["world-import-progress"]) => void) =>
      listen("world-import-progress", handler),
  },
  modImporters: {
    detect: (profileId: string) => invoke("mods_detect_importers", { profileId }),
    importDirect: (profileId: string, importerId: string) =>
      invoke("mods_import_direct", { profileId, importerId }),
  },
  recorder: {
    getVideosDir: () => invoke("recorder_get_videos_dir"),
    openVideosDir: () => invoke("recorder_open_videos_dir"),
    startFile: (ext: string) => invoke("recorder_start_file", { ext }),
    writeChunk: (id: string, bytes: Bytes) =>
      invoke("recorder_write_chunk", {
        id,
        bytes: bytes instanceof Uint8Array ? bytes : byteArray(bytes),
      }),
    finishFile: (id: string) => invoke("recorder_finish_file", { id }),
    setHotkeys: (toggleKey: string, pauseKey: string) =>
      invoke("recorder_set_hotkeys", { toggleKey, pauseKey }),
    setFloatingHud: (open: boolean) => invoke("recorder_set_floating_hud", { open }),
    hudAction: (action: string) => invoke("recorder_hud_action", { action }),
    hudSync: (recording: boolean, paused: boolean, elapsedSec: number, micOn: boolean) =>
      invoke("recorder_hud_sync", { recording, paused, elapsedSec, micOn }),
    onHotkey: (handler: (p: Events["recorder-hotkey"]) => void) =>
      listen("recorder-hotkey", handler),
    onHudAction: (handler: (p: Events["recorder-hud-action"]) => void) =>
      listen("recorder-hud-action", handler),
    onHudState: (handler: (p: Events["recorder-hud-state"]) => void) =>
      listen("recorder-hud-state", handler),
  },
};
