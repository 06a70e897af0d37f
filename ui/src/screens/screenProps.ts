// What the root hands each screen, screen by screen: every screen takes only
// the page-wide values and operations it uses. The navigation table builds
// these from the root's state; no screen reads the navigation itself.
import type { AccountRecord, LauncherStatus, ProfileRecord, UpdateStatus } from "../ipc/records";
import type { Notify } from "../shared/notify";

export type NavId = "home" | "play" | "versions" | "mods" | "hud" | "performance" | "accounts" | "settings";

// Starts the game, joining the server when one is given.
export type PlayAction = (serverAddress?: string | null) => Promise<void>;
// Reads the profile list again (the root's refreshProfiles).
export type RefreshProfiles = () => Promise<void>;

// What every screen about the active profile takes (the navigation's profileProps).
export interface ProfileScreenProps {
  activeProfile: ProfileRecord | null;
  notify: Notify;
}

// What the two screens that start the game add (the navigation's playProps).
export interface PlayScreenProps extends ProfileScreenProps {
  profiles: ProfileRecord[];
  launchStatus: LauncherStatus;
  onSelectProfile: (id: string) => Promise<void>;
  onPlay: PlayAction;
  onStop: () => Promise<void>;
}

export interface HomeProps extends PlayScreenProps {
  activeAccount: AccountRecord | null;
  updateState: UpdateStatus;
  onNav: (id: NavId) => void;
}

export interface ProfilesProps extends PlayScreenProps {
  onRefresh: RefreshProfiles;
}

export interface VersionsProps extends ProfileScreenProps {
  onPlay: PlayAction;
  onRefreshProfiles: RefreshProfiles;
}

export interface ModsProps extends ProfileScreenProps {
  onRefreshProfiles: RefreshProfiles;
  // Opens the error dialog with this context and message and the newest log lines.
  onError: (context: string, message: string) => void;
}

export interface HudProps extends ProfileScreenProps {
  // Called after every successful save.
  onSaved: RefreshProfiles;
}

export interface OptimizeProps extends ProfileScreenProps {
  onRefreshProfiles: RefreshProfiles;
}

export interface AccountsProps {
  accounts: AccountRecord[];
  activeAccountId: string | null;
  // Reads the account list again (the root's refreshAccounts).
  onChanged: () => Promise<void>;
  notify: Notify;
}

export interface SettingsProps {
  updateState: UpdateStatus;
  // The root's announced update check and install; each reports its own outcome.
  onCheckUpdates: () => Promise<void>;
  onOpenUpdates: () => void;
  onInstallUpdate: () => Promise<void>;
  notify: Notify;
}
