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

export interface HomeProps {
  activeAccount: AccountRecord | null;
  profiles: ProfileRecord[];
  activeProfile: ProfileRecord | null;
  launchStatus: LauncherStatus;
  updateState: UpdateStatus;
  onSelectProfile: (id: string) => Promise<void>;
  onPlay: PlayAction;
  onStop: () => Promise<void>;
  onNav: (id: NavId) => void;
  notify: Notify;
}

export interface ProfilesProps {
  profiles: ProfileRecord[];
  activeProfile: ProfileRecord | null;
  launchStatus: LauncherStatus;
  onRefresh: RefreshProfiles;
  onSelectProfile: (id: string) => Promise<void>;
  onPlay: PlayAction;
  onStop: () => Promise<void>;
  notify: Notify;
}

export interface VersionsProps {
  activeProfile: ProfileRecord | null;
  onPlay: PlayAction;
  onRefreshProfiles: RefreshProfiles;
  notify: Notify;
}

export interface ModsProps {
  activeProfile: ProfileRecord | null;
  onRefreshProfiles: RefreshProfiles;
  // Opens the error dialog with this context and message and the newest log lines.
  onError: (context: string, message: string) => void;
  notify: Notify;
}

export interface HudProps {
  activeProfile: ProfileRecord | null;
  // Called after every successful save.
  onSaved: RefreshProfiles;
  notify: Notify;
}

export interface OptimizeProps {
  activeProfile: ProfileRecord | null;
  onRefreshProfiles: RefreshProfiles;
  notify: Notify;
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
