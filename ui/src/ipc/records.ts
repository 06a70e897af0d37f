// The records the back end sends: command results and event payloads. Every key
// the back end writes is here; an optional value arrives as null, never absent.

export interface AccountRecord {
  id: string;
  type: string; // "microsoft" or "offline"
  username: string;
  uuid: string;
  skinUrl: string | null;
  hasMinecraftEntitlement: boolean;
  lastUsedAt: string;
  createdAt: string;
}

export interface AccountsList {
  accounts: AccountRecord[];
  activeAccountId: string | null;
}

export interface ProfileRecord {
  id: string;
  name: string;
  kind: string;
  mcVersion: string;
  modLoader: string;
  loaderVersion: string | null;
  ramMb: number;
  javaPath: string | null;
  jvmArgs: string;
  optimizationPreset: string;
  renderer: string | null;
  hudLayout: unknown;
  gameDir: string;
  resolutionWidth: number;
  resolutionHeight: number;
  fullscreen: boolean;
  lastPlayedAt: string | null;
  playTimeSeconds: number;
  createdAt: string;
}

export interface ProfilesList {
  activeProfileId: string | null;
  profiles: ProfileRecord[];
}

export interface LauncherSettings {
  minecraftRootDir: string;
  defaultJavaPath: string | null;
  defaultRamMb: number;
  renderScale: number;
  closeLauncherOnStart: boolean;
  keepLogsOpen: boolean;
  checkUpdatesOnStartup: boolean;
  autoDownloadUpdates: boolean;
  enableTelemetry: boolean;
  allowOfflineAccounts: boolean;
  accentColor: string;
  microsoftClientId: string;
}

export type LaunchState =
  | "idle"
  | "preparing"
  | "downloading"
  | "running"
  | "exited"
  | "stopped"
  | "crashed";

export interface LauncherStatus {
  state: LaunchState;
  profileId: string | null;
  message: string;
  progress: number;
  pid: number | null;
  startedAt: number | null;
  exitCode: number | null;
  serverAddress?: string | null;
}

export type DownloadStatus =
  | "queued"
  | "downloading"
  | "verifying"
  | "completed"
  | "failed"
  | "cancelled";

export interface DownloadItem {
  id: string;
  label: string;
  bytesDownloaded: number;
  totalBytes: number | null;
  percent: number | null;
  status: DownloadStatus | string;
  error: string | null;
}

export interface VersionEntry {
  id: string;
  type: string;
  releaseTime: string;
  url: string;
  installed: boolean;
}

export interface ModrinthProject {
  projectId: string;
  slug: string;
  title: string;
  description: string;
  iconUrl: string | null;
  downloads: number;
  categories: string[];
  versions: string[];
  author: string;
  projectType: string;
}

export interface InstalledContentFile {
  fileName: string;
  name: string;
  projectId: string | null;
  version: string | null;
  enabled: boolean;
  sizeBytes: number;
  sha256: string;
  kind: string;
  compatible: boolean;
  warning: string | null;
}

export interface JavaInstall {
  path: string;
  version: string;
  major: number;
  vendor: string;
  isDefault: boolean;
}

export interface ChangeItem {
  category: string;
  text: string;
}

export interface ReleaseInfo {
  version: string;
  date: string;
  title: string;
  summary: string;
  platform: string;
  fileName: string;
  downloadUrl: string;
  sizeBytes: number;
  sha256: string | null;
  binaryUrl: string | null;
  binarySha256: string | null;
  binarySizeBytes: number | null;
  optional: boolean;
  mcVersions: string[];
  changes: ChangeItem[];
}

export type UpdatePhase =
  | "idle"
  | "checking"
  | "available"
  | "up-to-date"
  | "downloading"
  | "applying"
  | "error"
  | string;

// The page starts from a partial status (Part of the start-up state); the back
// end always sends every key.
export interface UpdateStatus {
  status: UpdatePhase;
  currentVersion: string;
  latestVersion?: string | null;
  optional?: boolean;
  progress?: number | null;
  downloadedBytes?: number | null;
  totalBytes?: number | null;
  releaseDate?: string | null;
  releaseTitle?: string | null;
  releaseNotes?: string | null;
  downloadUrl?: string | null;
  fileName?: string | null;
  sizeBytes?: number | null;
  sha256?: string | null;
  binaryUrl?: string | null;
  binarySha256?: string | null;
  binarySizeBytes?: number | null;
  changes?: ChangeItem[];
  releases?: ReleaseInfo[];
  updatesPageUrl: string;
  downloadPageUrl: string;
  installerPath?: string | null;
  checkedAt?: string | null;
  error?: string | null;
}

export interface SystemStats {
  totalMemMb: number;
  freeMemMb: number;
  usedMemMb: number;
  cpuUsagePct: number;
  gameRunning: boolean;
  gamePid: number | null;
  gameMemMb: number | null;
  sessionSeconds: number;
  diskFreeGb: number | null;
}

export interface ServerStatus {
  address: string;
  online: boolean;
  playersOnline: number;
  playersMax: number;
  version: string | null;
  motd: string | null;
  latencyMs: number | null;
  icon: string | null;
  checkedAt: string;
  error: string | null;
}

export interface DetectedImporter {
  id: string;
  modName: string;
  label: string;
  targetRelDir: string;
  targetAbsDir: string;
  extensions: string[];
  fileCount: number;
}

// What a preflight fix did: one sentence per file disabled, and one per file it
// left enabled, with the reason.
export interface PreflightFixResult {
  disabled: string[];
  notDisabled: string[];
}

export interface PreflightIssue {
  id: string;
  severity: string;
  title: string;
  message: string;
  suggestions: string[];
  fixLabel: string | null;
  disableFiles: string[];
}

export interface WorldImportResult {
  worldName: string;
  destination: string;
  filesCopied: number;
  totalBytes: number;
  elapsedMs: number;
}

export interface DirectImportResult {
  importerId: string;
  modName: string;
  targetDir: string;
  files: string[];
  count: number;
}

export interface InstallResult {
  installed: string[];
  skipped: string[];
}

export interface ProfileImportResult {
  profile: ProfileRecord;
  filesExtracted: number;
  modsCount: number;
  resourcePacksCount: number;
}

export interface ModpackInstallResult {
  profile: ProfileRecord;
  modsInstalled: number;
  overridesExtracted: number;
}

export interface VersionDownloadResult {
  mcVersion: string;
  javaMajor: number;
  javaPath: string;
  librariesDownloaded: number;
  fabricId: string | null;
}

export interface FabricInstallResult {
  customId: string;
  loaderVersion: string;
}

export interface PresetApplyResult {
  // How many options.txt settings the preset wrote.
  appliedSettings: number;
  installedMods: string[];
  skippedMods: string[];
  warnings: string[];
}

export interface RecordingFile {
  id: string;
  path: string;
}

export interface FinishedRecording {
  bytes: number;
  folder: string;
  path: string;
}

export interface FeedNewsItem {
  [key: string]: unknown;
}

export interface SiteFeed {
  connected: boolean;
  news: FeedNewsItem[];
  [key: string]: unknown;
}

// Event payloads that are not records of their own.
export interface WorldImportProgress {
  worldName: string;
  percent: number;
  bytesCopied: number;
  totalBytes: number;
  stage: string;
}

export interface RecorderHotkey {
  action: "toggle" | "pause";
}

export interface RecorderHudAction {
  action: string;
}

export interface RecorderHudState {
  recording: boolean;
  paused: boolean;
  elapsedSec: number;
  micOn: boolean;
}
