// The page's contract with the back end: every command with its arguments and
// result, and every event with its payload. `invoke` and `listen` (api.ts) take
// their types from here, so a call with a misspelt command or argument name
// does not compile. COMMAND_ARGS repeats the argument names as values, in the
// back end's declared order, for the check against the back end's own table.
//
// This file holds types and plain data only: the contract check reads it
// without the rest of the page.
import type {
  AccountRecord,
  AccountsList,
  DetectedImporter,
  DirectImportResult,
  DownloadItem,
  FabricInstallResult,
  FinishedRecording,
  InstallResult,
  InstalledContentFile,
  JavaInstall,
  LauncherSettings,
  LauncherStatus,
  ModpackInstallResult,
  ModrinthProject,
  PreflightFixResult,
  PreflightIssue,
  PresetApplyResult,
  ProfileImportResult,
  ProfileRecord,
  ProfilesList,
  RecorderHotkey,
  RecorderHudAction,
  RecorderHudState,
  RecordingFile,
  ServerStatus,
  SiteFeed,
  SystemStats,
  UpdateStatus,
  VersionDownloadResult,
  VersionEntry,
  WorldImportProgress,
  WorldImportResult,
} from "./records";

// A command without arguments: any key is refused.
export type NoArgs = Record<string, never>;

interface Command<A, R> {
  args: A;
  result: R;
}

// Optional arguments accept null as well: the back end reads null as absent.
type Opt<T> = T | null;

export interface Commands {
  accounts_add_offline: Command<{ username: string }, AccountRecord>;
  accounts_list: Command<NoArgs, AccountsList>;
  accounts_remove: Command<{ id: string }, null>;
  accounts_set_active: Command<{ id: string }, null>;
  accounts_sign_in_microsoft: Command<NoArgs, AccountRecord>;
  debug_report: Command<{ profileId: string }, string>;
  downloads_cancel: Command<{ id: string }, null>;
  downloads_list: Command<NoArgs, DownloadItem[]>;
  launcher_logs: Command<NoArgs, string[]>;
  launcher_play: Command<{ profileId: string; serverAddress?: Opt<string> }, null>;
  launcher_preflight: Command<{ profileId: string }, PreflightIssue[]>;
  launcher_preflight_fix: Command<{ profileId: string; issueIds: string[] }, PreflightFixResult>;
  launcher_preflight_ignore: Command<{ issueIds: string[] }, null>;
  launcher_preflight_reset: Command<NoArgs, null>;
  launcher_status: Command<NoArgs, LauncherStatus>;
  launcher_stop: Command<NoArgs, null>;
  mods_deploy_quarrix_pack: Command<{ profileId: string }, InstallResult>;
  mods_detect_importers: Command<{ profileId: string }, DetectedImporter[]>;
  mods_import_direct: Command<{ profileId: string; importerId: string }, DirectImportResult | null>;
  mods_install: Command<{ profileId: string; slug: string; kind?: Opt<string> }, InstallResult>;
  mods_install_modpack: Command<{ slug: string; title: string }, ModpackInstallResult>;
  mods_list_installed: Command<{ profileId: string; kind?: Opt<string> }, InstalledContentFile[]>;
  mods_remove: Command<{ profileId: string; fileName: string; kind?: Opt<string> }, null>;
  mods_search: Command<
    { query: string; mcVersion: string; loader: string; projectType: string; offset?: Opt<number> },
    ModrinthProject[]
  >;
  mods_toggle: Command<{ profileId: string; fileName: string; kind?: Opt<string> }, null>;
  mods_upload_file: Command<
    { profileId: string; path: string; kind?: Opt<string>; bytes?: Opt<number[]> },
    string
  >;
  open_external: Command<{ url: string }, null>;
  open_folder: Command<{ dirPath: string }, null>;
  opt_apply_preset: Command<
    { profileId: string; presetId: string; installMods: boolean },
    PresetApplyResult
  >;
  opt_restore_options: Command<{ profileId: string }, boolean>;
  profiles_create: Command<
    { name: string; mcVersion: string; modLoader: string; kind: string },
    ProfileRecord
  >;
  profiles_import_zip: Command<{ path: string; bytes?: Opt<number[]> }, ProfileImportResult>;
  profiles_list: Command<NoArgs, ProfilesList>;
  profiles_remove: Command<{ id: string }, null>;
  profiles_save: Command<{ profile: ProfileRecord }, ProfileRecord>;
  profiles_save_hud: Command<{ profileId: string; layout: unknown }, ProfileRecord>;
  profiles_save_skin: Command<{ profileId: string; skinName: string }, null>;
  profiles_set_active: Command<{ id: string }, null>;
  recorder_finish_file: Command<{ id: string }, FinishedRecording>;
  recorder_get_videos_dir: Command<NoArgs, string>;
  recorder_hud_action: Command<{ action: string }, null>;
  recorder_hud_sync: Command<
    { recording: boolean; paused: boolean; elapsedSec: number; micOn: boolean },
    null
  >;
  recorder_open_videos_dir: Command<NoArgs, null>;
  recorder_set_floating_hud: Command<{ open: boolean }, null>;
  recorder_set_hotkeys: Command<{ toggleKey: string; pauseKey: string }, null>;
  recorder_start_file: Command<{ ext: string }, RecordingFile>;
  // A chunk goes as its bytes; the transport writes them as an array of numbers.
  recorder_write_chunk: Command<{ id: string; bytes: Uint8Array | number[] }, number>;
  settings_clear_data: Command<{ deleteGameFiles: boolean }, null>;
  settings_get: Command<NoArgs, LauncherSettings>;
  settings_save: Command<{ patch: Partial<LauncherSettings> }, LauncherSettings>;
  site_news_feed: Command<NoArgs, SiteFeed>;
  system_detect_java: Command<NoArgs, JavaInstall[]>;
  system_download_staged_build: Command<{ sha: string }, string>;
  system_install_java: Command<{ major: number }, string>;
  system_metrics: Command<NoArgs, SystemStats>;
  system_server_status: Command<{ address: string }, ServerStatus>;
  telemetry_report: Command<
    { event: string; platform: string; version: string; clientId: string },
    null
  >;
  updates_check: Command<NoArgs, UpdateStatus>;
  updates_install: Command<NoArgs, UpdateStatus>;
  updates_state: Command<NoArgs, UpdateStatus>;
  upload_stage_begin: Command<{ fileName: string }, string>;
  upload_stage_chunk: Command<{ stagedPath: string; chunkB64: string }, number>;
  upload_stage_cleanup: Command<{ stagedPath: string }, null>;
  versions_delete_installed: Command<{ versionId: string }, null>;
  versions_download: Command<
    { mcVersion: string; modLoader?: Opt<string> },
    VersionDownloadResult
  >;
  versions_install_fabric: Command<
    { mcVersion: string; loaderVersion?: Opt<string> },
    FabricInstallResult
  >;
  versions_list: Command<{ includeSnapshots?: Opt<boolean> }, VersionEntry[]>;
  worlds_import_offline: Command<
    { profileId: string; mode: string; path?: Opt<string> },
    WorldImportResult | null
  >;
}

export interface Events {
  "launcher:status": LauncherStatus;
  "launcher:log": string;
  "downloads:change": DownloadItem[];
  "updates:change": UpdateStatus;
  "world-import-progress": WorldImportProgress;
  "recorder-hotkey": RecorderHotkey;
  "recorder-hud-action": RecorderHudAction;
  "recorder-hud-state": RecorderHudState;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type ResultOf<K extends CommandName> = Commands[K]["result"];
export type EventName = keyof Events;

type ArgNames<K extends CommandName> = string extends keyof ArgsOf<K> ? never : keyof ArgsOf<K>;

// Argument names per command, in the back end's declared order.
export const COMMAND_ARGS = {
  accounts_add_offline: ["username"],
  accounts_list: [],
  accounts_remove: ["id"],
  accounts_set_active: ["id"],
  accounts_sign_in_microsoft: [],
  debug_report: ["profileId"],
  downloads_cancel: ["id"],
  downloads_list: [],
  launcher_logs: [],
  launcher_play: ["profileId", "serverAddress"],
  launcher_preflight: ["profileId"],
  launcher_preflight_fix: ["profileId", "issueIds"],
  launcher_preflight_ignore: ["issueIds"],
  launcher_preflight_reset: [],
  launcher_status: [],
  launcher_stop: [],
  mods_deploy_quarrix_pack: ["profileId"],
  mods_detect_importers: ["profileId"],
  mods_import_direct: ["profileId", "importerId"],
  mods_install: ["profileId", "slug", "kind"],
  mods_install_modpack: ["slug", "title"],
  mods_list_installed: ["profileId", "kind"],
  mods_remove: ["profileId", "fileName", "kind"],
  mods_search: ["query", "mcVersion", "loader", "projectType", "offset"],
  mods_toggle: ["profileId", "fileName", "kind"],
  mods_upload_file: ["profileId", "path", "kind", "bytes"],
  open_external: ["url"],
  open_folder: ["dirPath"],
  opt_apply_preset: ["profileId", "presetId", "installMods"],
  opt_restore_options: ["profileId"],
  profiles_create: ["name", "mcVersion", "modLoader", "kind"],
  profiles_import_zip: ["path", "bytes"],
  profiles_list: [],
  profiles_remove: ["id"],
  profiles_save: ["profile"],
  profiles_save_hud: ["profileId", "layout"],
  profiles_save_skin: ["profileId", "skinName"],
  profiles_set_active: ["id"],
  recorder_finish_file: ["id"],
  recorder_get_videos_dir: [],
  recorder_hud_action: ["action"],
  recorder_hud_sync: ["recording", "paused", "elapsedSec", "micOn"],
  recorder_open_videos_dir: [],
  recorder_set_floating_hud: ["open"],
  recorder_set_hotkeys: ["toggleKey", "pauseKey"],
  recorder_start_file: ["ext"],
  recorder_write_chunk: ["id", "bytes"],
  settings_clear_data: ["deleteGameFiles"],
  settings_get: [],
  settings_save: ["patch"],
  site_news_feed: [],
  system_detect_java: [],
  system_download_staged_build: ["sha"],
  system_install_java: ["major"],
  system_metrics: [],
  system_server_status: ["address"],
  telemetry_report: ["event", "platform", "version", "clientId"],
  updates_check: [],
  updates_install: [],
  updates_state: [],
  upload_stage_begin: ["fileName"],
  upload_stage_chunk: ["stagedPath", "chunkB64"],
  upload_stage_cleanup: ["stagedPath"],
  versions_delete_installed: ["versionId"],
  versions_download: ["mcVersion", "modLoader"],
  versions_install_fabric: ["mcVersion", "loaderVersion"],
  versions_list: ["includeSnapshots"],
  worlds_import_offline: ["profileId", "mode", "path"],
} as const satisfies { [K in CommandName]: readonly ArgNames<K>[] };

// Compile-time check that COMMAND_ARGS names every argument of the types above.
type Unlisted = {
  [K in CommandName]: Exclude<ArgNames<K>, (typeof COMMAND_ARGS)[K][number]>;
}[CommandName];
type MustBeNever<T extends never> = T;
export type CommandArgsComplete = MustBeNever<Unlisted>;

export const EVENT_NAMES: readonly EventName[] = [
  "launcher:status",
  "launcher:log",
  "downloads:change",
  "updates:change",
  "world-import-progress",
  "recorder-hotkey",
  "recorder-hud-action",
  "recorder-hud-state",
];
