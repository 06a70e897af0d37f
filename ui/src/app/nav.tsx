// The sidebar's navigation: one table from id to label, icon and screen.
import type { ComponentType } from "react";
import { Blocks, Gauge, House, Layers, Play, Settings, SlidersVertical, Users, type LucideIcon } from "lucide-react";
import type { AccountRecord, LauncherStatus, ProfileRecord, UpdateStatus } from "../ipc/records";
import { HomeScreen } from "../screens/home/HomeScreen";
import { OptimizeScreen } from "../screens/optimize/OptimizeScreen";
import { AccountsScreen } from "../screens/accounts/AccountsScreen";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { ProfilesScreen } from "../screens/profiles/ProfilesScreen";
import { VersionsScreen } from "../screens/versions/VersionsScreen";
import { ModsScreen } from "../screens/mods/ModsScreen";
import { HudScreen } from "../screens/hud/HudStudio";
import type { Notify } from "./rules";

export type NavId = "home" | "play" | "versions" | "mods" | "hud" | "performance" | "accounts" | "settings";

export interface NavItem {
  id: NavId;
  label: string;
  icon: LucideIcon;
  screen: ComponentType<ScreenProps>;
}

// What the root hands the active screen; each screen takes the part it needs.
export interface ScreenProps {
  accounts: AccountRecord[];
  activeAccountId: string | null;
  activeAccount: AccountRecord | null;
  profiles: ProfileRecord[];
  activeProfile: ProfileRecord | null;
  launchStatus: LauncherStatus;
  logs: string[];
  updateState: UpdateStatus;
  onSelectProfile: (id: string) => Promise<void>;
  onStop: () => Promise<void>;
  onNav: (id: NavId) => void;
  onRefresh: () => Promise<void>;
  onChanged: () => Promise<void>;
  onError: (context: string, message: string) => void;
  onOpenUpdates: () => void;
  // The root's announced update check and install; each reports its own outcome.
  onCheckUpdates: () => Promise<void>;
  onInstallUpdate: () => Promise<void>;
  // Starts the game, joining the server when one is given.
  onPlay: (serverAddress?: string | null) => Promise<void>;
  notify: Notify;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: "home", label: "Home", icon: House, screen: HomeScreen },
  { id: "play", label: "Profiles", icon: Play, screen: ProfilesScreen },
  { id: "versions", label: "Versions", icon: Layers, screen: VersionsScreen },
  { id: "mods", label: "Mods", icon: Blocks, screen: ModsScreen },
  { id: "hud", label: "HUD", icon: SlidersVertical, screen: HudScreen },
  { id: "performance", label: "Optimize", icon: Gauge, screen: OptimizeScreen },
  { id: "accounts", label: "Accounts", icon: Users, screen: AccountsScreen },
  { id: "settings", label: "Settings", icon: Settings, screen: SettingsScreen },
];

export function navItem(id: NavId): NavItem {
  return NAV_ITEMS.find((n) => n.id === id) ?? NAV_ITEMS[0]!;
}
