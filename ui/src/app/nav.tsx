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
import type { NavId, PlayAction, PlayScreenProps, ProfileScreenProps } from "../screens/screenProps";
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

// What every profile screen takes, and what the two screens that start the game add.
const profileProps = (p: PageView): ProfileScreenProps => ({ activeProfile: p.session.activeProfile, notify: p.notify });
const playProps = (p: PageView): PlayScreenProps => ({
  ...profileProps(p),
  profiles: p.session.profiles,
  launchStatus: p.launcher.launchStatus,
  onSelectProfile: p.session.selectProfile,
  onPlay: p.onPlay,
  onStop: p.onStop,
});

export const NAV_ITEMS: readonly NavItem[] = [
  {
    id: "home",
    label: "Home",
    icon: House,
    screen: (p) => <HomeScreen {...playProps(p)} activeAccount={p.session.activeAccount} updateState={p.updates.updateState} onNav={p.onNav} />,
  },
  { id: "play", label: "Profiles", icon: Play, screen: (p) => <ProfilesScreen {...playProps(p)} onRefresh={p.session.refreshProfiles} /> },
  {
    id: "versions",
    label: "Versions",
    icon: Layers,
    screen: (p) => <VersionsScreen {...profileProps(p)} onPlay={p.onPlay} onRefreshProfiles={p.session.refreshProfiles} />,
  },
  {
    id: "mods",
    label: "Mods",
    icon: Blocks,
    screen: (p) => <ModsScreen {...profileProps(p)} onRefreshProfiles={p.session.refreshProfiles} onError={p.onError} />,
  },
  { id: "hud", label: "HUD", icon: SlidersVertical, screen: (p) => <HudStudio {...profileProps(p)} onSaved={p.session.refreshProfiles} /> },
  {
    id: "performance",
    label: "Optimize",
    icon: Gauge,
    screen: (p) => <OptimizeScreen {...profileProps(p)} onRefreshProfiles={p.session.refreshProfiles} />,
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
    screen: ({ updates: u, notify }) => (
      <SettingsScreen
        updateState={u.updateState}
        onCheckUpdates={u.check}
        onOpenUpdates={() => u.setDialogOpen(true)}
        onInstallUpdate={u.install}
        notify={notify}
      />
    ),
  },
];

export function navItem(id: NavId): NavItem {
  return NAV_ITEMS.find((n) => n.id === id) ?? NAV_ITEMS[0]!;
}
