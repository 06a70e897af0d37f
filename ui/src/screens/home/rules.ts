// Home's texts and states, apart from React so that tables can test them.
import type { LauncherStatus, ProfileRecord, ServerStatus, UpdateStatus } from "../../ipc/records";
import { capitalized } from "../../shared/format";
import { isSupportedVersion } from "../../shared/versions";
import { isStarting } from "../../shared/launchStates";

export const SERVER_POLL_MS = 30_000;
export const DEFAULT_MC_VERSION = "1.21.11";

type State = string;

export function isRunning(state: State): boolean {
  return state === "running";
}

export function loaderLabel(profile: ProfileRecord | null): string {
  const loader = profile?.modLoader ?? "";
  return loader === "" ? "Fabric" : capitalized(loader);
}

export function versionChip(profile: ProfileRecord | null): string {
  return `MC ${profile?.mcVersion ?? DEFAULT_MC_VERSION} · ${loaderLabel(profile)}`;
}

export function memoryChip(totalMemMb: number): string {
  return `${(totalMemMb / 1024).toFixed(1)} GB RAM`;
}

export function launchTitle(status: LauncherStatus): string {
  return isStarting(status.state) ? `LAUNCHING (${status.progress}%)` : "LAUNCH GAME";
}

export function launchSubline(profile: ProfileRecord | null): string {
  if (!profile) return "Select a profile";
  if (profile.name.toLowerCase().includes(profile.mcVersion.toLowerCase())) return `${profile.name} · Ready to Play`;
  return `${profile.name} · ${loaderLabel(profile)} ${profile.mcVersion}`;
}

export function statusText(status: LauncherStatus): string {
  if (isStarting(status.state)) return status.message;
  if (isRunning(status.state)) return "Minecraft is running";
  if (status.state === "crashed") return status.message;
  return "Ready to sync & launch";
}

export function statusBarPercent(status: LauncherStatus): number {
  if (isStarting(status.state)) return Math.max(6, status.progress);
  return isRunning(status.state) ? 100 : 0;
}

export function quickProfiles(profiles: readonly ProfileRecord[]): ProfileRecord[] {
  return profiles.filter((p) => isSupportedVersion(p.mcVersion)).slice(0, 3);
}

export function serverBadge(status: ServerStatus | null, failed: boolean): { tone: "rose" | "green"; text: string } {
  return {
    tone: failed || (status !== null && !status.online) ? "rose" : "green",
    text: status ? `${status.playersOnline} online` : "Live",
  };
}

const IMAGE_DATA_URL = /^data:image\/(png|jpeg|gif|webp);base64,/;

// The server's own icon only as an inline raster image; anything else shows the logo.
export function serverIconSrc(status: ServerStatus | null): string | null {
  const icon = status?.icon ?? null;
  return icon !== null && IMAGE_DATA_URL.test(icon) ? icon : null;
}

export function clientVersionBadge(update: UpdateStatus): string {
  return update.status === "available" || update.status === "downloaded" ? "Update Ready" : "Up to date";
}

export function clientVersionText(update: UpdateStatus, pageVersion: string): string {
  const latest = update.latestVersion ?? "";
  return `Quarrix Client v${latest !== "" ? latest : pageVersion}`;
}

// The invite link without its scheme, as the card shows it.
export function inviteShortForm(url: string): string {
  return url.replace(/^https?:\/\//, "").replace(/\/$/, "");
}
