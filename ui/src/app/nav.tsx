// The sidebar's navigation: one table from id to label, icon and screen. Each
// entry hands its screen the properties that screen takes, from the page-wide
// state by domain.
import type { ReactElement } from "react";
import { Blocks, Gauge, House, Layers, Play, Settings, SlidersVertical, Users, type LucideIcon } from "lucide-react";
import { HomeScreen } from "../screens/home/HomeScreen";
import { OptimizeScreen } from "../screens/optimize/OptimizeScreen";
import { AccountsScreen } from "../screens/accounts/AccountsScreen";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { ProfilesScreen } from "../screens/profiles/ProfilesScreen";
import { VersionsScreen } from "../screens/versions/VersionsScreen";
import { ModsScreen } from "../screens/mods/ModsScreen";
import { HudStudio } from "../screens/hud/HudStudio";
import type { NavId, PlayAction } from "../screens/screenProps";
import type { Notify } from "../shared/notify";
import type { LauncherFeed } from "./state/useLauncherFeed";
import type { Session } from "./state/useSession";
import type { Updates } from "./state/useUpdates";

// What the root offers the screens: its state by domain and its operations.
export interface PageView {
  session: Session;
  launcher: Pick<LauncherFeed, "launchStatus">;
  updates: Pick<Updates, "updateState" | "check" | "install" | "setDialogOpen">;
  onNav: (id: NavId) => void;
  onPlay: PlayAction;
  onStop: () => Promise<void>;
  // Opens the error dialog with the newest log lines.
  onError: (context: string, message: string) => void;
  notify: Notify;
}

export interface NavItem {
  id: NavId;
  label: string;
  icon: LucideIcon;
  screen: (page: PageView) => ReactElement;
}

export const NAV_ITEMS: readonly NavItem[] = [
  {
    id: "home",
    label: "Home",
    icon: House,
    screen: ({ session: s, launcher, updates, onNav, onPlay, onStop, notify }) => (
      <HomeScreen
        activeAccount={s.activeAccount}
        profiles={s.profiles}
        activeProfile={s.activeProfile}
        launchStatus={launcher.launchStatus}
        updateState={updates.updateState}
        onSelectProfile={s.selectProfile}
        onPlay={onPlay}
        onStop={onStop}
        onNav={onNav}
        notify={notify}
      />
    ),
  },
  {
    id: "play",
    label: "Profiles",
    icon: Play,
    screen: ({ session: s, launcher, onPlay, onStop, notify }) => (
      <ProfilesScreen
        profiles={s.profiles}
        activeProfile={s.activeProfile}
        launchStatus={launcher.launchStatus}
        onRefresh={s.refreshProfiles}
        onSelectProfile={s.selectProfile}
        onPlay={onPlay}
        onStop={onStop}
        notify={notify}
      />
    ),
  },
  {
    id: "versions",
    label: "Versions",
    icon: Layers,
    screen: ({ session: s, onPlay, notify }) => (
      <VersionsScreen activeProfile={s.activeProfile} onPlay={onPlay} onRefreshProfiles={s.refreshProfiles} notify={notify} />
    ),
  },
  {
    id: "mods",
    label: "Mods",
    icon: Blocks,
    screen: ({ session: s, onError, notify }) => (
      <ModsScreen activeProfile={s.activeProfile} onRefreshProfiles={s.refreshProfiles} onError={onError} notify={notify} />
    ),
  },
  {
    id: "hud",
    label: "HUD",
    icon: SlidersVertical,
    screen: ({ session: s, notify }) => <HudStudio activeProfile={s.activeProfile} onSaved={s.refreshProfiles} notify={notify} />,
  },
  {
    id: "performance",
    label: "Optimize",
    icon: Gauge,
    screen: ({ session: s, notify }) => <OptimizeScreen activeProfile={s.activeProfile} onRefreshProfiles={s.refreshProfiles} notify={notify} />,
  },
  {
    id: "accounts",
    label: "Accounts",
    icon: Users,
    screen: ({ session: s, notify }) => (
      <AccountsScreen accounts={s.accounts} activeAccountId={s.activeAccountId} onChanged={s.refreshAccounts} notify={notify} />
    ),
  },
  {
    id: "settings",
    label: "Settings",
    icon: Settings,
    screen: ({ updates, notify }) => (
      <SettingsScreen
        updateState={updates.updateState}
        onCheckUpdates={updates.check}
        onOpenUpdates={() => updates.setDialogOpen(true)}
        onInstallUpdate={updates.install}
        notify={notify}
      />
    ),
  },
];

export function navItem(id: NavId): NavItem {
  return NAV_ITEMS.find((n) => n.id === id) ?? NAV_ITEMS[0]!;
}
