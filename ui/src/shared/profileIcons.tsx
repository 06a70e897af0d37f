// The profile icons: small pixel drawings on an 8 x 8 grid that Home and
// Profiles show beside a profile. The player's choice is kept per profile in
// local storage; without one the profile's kind picks the icon.
import { profileIconKey, readStored, writeStored } from "./storage";

// x, y, width, height, colour; later rectangles paint over earlier ones.
export type IconRect = readonly [number, number, number, number, string];

export interface ProfileIconDef {
  id: string;
  label: string;
  rects: readonly IconRect[];
}

export const PROFILE_ICONS: readonly ProfileIconDef[] = [
  {
    id: "grass",
    label: "Terrain Block",
    rects: [
      [0, 0, 8, 8, "#7C4D2B"],
      [1, 4, 2, 2, "#6B3F21"],
      [5, 5, 2, 2, "#5D361B"],
      [0, 0, 8, 2, "#4ADE80"],
      [0, 2, 2, 1, "#22C55E"],
      [3, 2, 2, 2, "#22C55E"],
      [6, 2, 2, 1, "#16A34A"],
    ],
  },
  {
    id: "sword",
    label: "Crystal Blade",
    rects: [
      [6, 0, 2, 2, "#67E8F9"],
      [5, 1, 2, 2, "#22D3EE"],
      [4, 2, 2, 2, "#06B6D4"],
      [3, 3, 2, 2, "#0891B2"],
      [1, 4, 3, 1, "#F59E0B"],
      [3, 5, 1, 2, "#F59E0B"],
      [1, 6, 2, 1, "#92400E"],
      [0, 7, 2, 1, "#78350F"],
    ],
  },
  {
    id: "obsidian",
    label: "Obsidian",
    rects: [
      [0, 0, 8, 8, "#1E1B2E"],
      [1, 1, 2, 2, "#3B0764"],
      [5, 2, 2, 2, "#581C87"],
      [2, 5, 3, 2, "#4C1D95"],
      [6, 6, 1, 1, "#A855F7"],
      [2, 2, 1, 1, "#C084FC"],
    ],
  },
  {
    id: "pearl",
    label: "Ender Sphere",
    rects: [
      [2, 1, 4, 6, "#0F766E"],
      [1, 2, 6, 4, "#14B8A6"],
      [2, 2, 4, 4, "#2DD4BF"],
      [3, 3, 2, 2, "#042F2E"],
      [2, 2, 1, 1, "#CCFBF1"],
    ],
  },
  {
    id: "quarrix",
    label: "Quarrix Core",
    rects: [
      [0, 0, 8, 8, "#0F172A"],
      [2, 1, 4, 6, "#6366F1"],
      [1, 2, 6, 4, "#8B5CF6"],
      [3, 2, 2, 4, "#A78BFA"],
      [3, 3, 2, 2, "#E0E7FF"],
    ],
  },
  {
    id: "command",
    label: "Logic Core",
    rects: [
      [0, 0, 8, 8, "#C27849"],
      [1, 1, 6, 6, "#A15D35"],
      [2, 2, 4, 4, "#1E293B"],
      [3, 2, 2, 1, "#38BDF8"],
      [2, 3, 1, 2, "#22C55E"],
      [5, 3, 1, 2, "#EF4444"],
      [3, 5, 2, 1, "#FACC15"],
    ],
  },
  {
    id: "redstone",
    label: "Redstone",
    rects: [
      [0, 0, 8, 8, "#991B1B"],
      [1, 1, 6, 6, "#DC2626"],
      [2, 2, 2, 2, "#F87171"],
      [5, 4, 2, 2, "#EF4444"],
    ],
  },
  {
    id: "tnt",
    label: "Blaster Block",
    rects: [
      [0, 0, 8, 8, "#DC2626"],
      [0, 2, 8, 4, "#F8FAFC"],
      [1, 3, 1, 2, "#0F172A"],
      [3, 3, 2, 2, "#0F172A"],
      [6, 3, 1, 2, "#0F172A"],
    ],
  },
  {
    id: "star",
    label: "Astral Star",
    rects: [
      [3, 0, 2, 8, "#E0E7FF"],
      [0, 3, 8, 2, "#E0E7FF"],
      [2, 2, 4, 4, "#C4B5FD"],
      [3, 3, 2, 2, "#FFFFFF"],
    ],
  },
];

const KIND_DEFAULT: Readonly<Record<string, string>> = { pvp: "sword", modded: "obsidian", performance: "pearl" };

function iconDef(id: string): ProfileIconDef {
  return PROFILE_ICONS.find((i) => i.id === id) ?? PROFILE_ICONS[0]!;
}

// The stored choice when it names one of the icons, else the kind's default.
export function profileIconFor(profileId: string, kind: string): string {
  const stored = readStored(profileIconKey(profileId));
  if (stored !== null && PROFILE_ICONS.some((i) => i.id === stored)) return stored;
  return KIND_DEFAULT[kind] ?? "grass";
}

export function setProfileIcon(profileId: string, iconId: string): void {
  writeStored(profileIconKey(profileId), iconId);
}

// The picker's caption: the label's first word.
export function iconShortLabel(def: ProfileIconDef): string {
  return def.label.split(" ")[0] ?? def.label;
}

export function ProfileIcon({ icon, size = 28, className = "" }: { icon: string; size?: number; className?: string }) {
  const def = iconDef(icon);
  return (
    <svg
      data-profile-icon={def.id}
      width={size}
      height={size}
      viewBox="0 0 8 8"
      shapeRendering="crispEdges"
      aria-hidden="true"
      className={`box-border shrink-0 rounded-md border border-[#243047] bg-[#0B1020] p-[2px] ${className}`}
    >
      {def.rects.map(([x, y, w, h, fill], i) => (
        <rect key={i} x={x} y={y} width={w} height={h} fill={fill} />
      ))}
    </svg>
  );
}
