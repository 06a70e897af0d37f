// The fixed sample each on-screen module shows in the studio's viewport.
// Every text is rendered as text, never as markup.
import type { ReactNode } from "react";
import { Logo } from "../../shared/art";
import { PAGE } from "../../shared/config";

const Pair = ({ a, b }: { a: string; b: string }) => (
  <span className="flex items-baseline gap-1.5">
    <span className="text-[9px] font-bold opacity-70">{a}</span>
    <span className="font-bold text-white">{b}</span>
  </span>
);

const Bar = ({ pct, extra }: { pct: number; extra?: number }) => (
  <span className="relative mt-1 block h-1.5 w-28 overflow-hidden rounded bg-white/10">
    <span className="absolute inset-y-0 left-0 bg-current" style={{ width: `${pct}%` }} />
    {extra !== undefined && <span className="absolute inset-y-0 bg-amber-300" style={{ left: `${pct}%`, width: `${extra}%` }} />}
  </span>
);

const Key = ({ k, on = false, wide = false }: { k: string; on?: boolean; wide?: boolean }) => (
  <span className={`flex h-5 items-center justify-center rounded text-[9px] font-bold ${wide ? "col-span-3" : ""} ${on ? "bg-white/80 text-black" : "bg-black/40 text-white"}`}>
    {k}
  </span>
);

// The modules whose sample is a label and a value.
const PAIRS: Record<string, [string, string]> = {
  fps: ["FPS", "240"],
  cps: ["CPS", "12 | 9"],
  reach: ["REACH", "2.84 b"],
  combo: ["COMBO", "4 Hits"],
  totems: ["TOTEMS", "3"],
  crystals: ["CPVP", "32C · 64O"],
  arrows: ["ARROWS", "64"],
  pearls: ["PVP", "16P · 8G"],
  speed: ["SPEED", "5.61 b/s"],
  biome: ["BIOME", "Plains"],
  "nether-coords": ["NETHER", "15, -11"],
  clock: ["CLOCK", "02:45 PM"],
  ram: ["RAM", "48%"],
};

export function HudSample({ id }: { id: string }): ReactNode {
  // Own keys only: an id such as "constructor" is not a sample.
  const pair = Object.hasOwn(PAIRS, id) ? PAIRS[id] : undefined;
  if (pair) return <Pair a={pair[0]} b={pair[1]} />;
  switch (id) {
    case "server":
      return (
        <span className="flex items-center gap-2">
          <Logo size={18} />
          <span className="flex flex-col leading-tight">
            <span className="font-bold text-white">{PAGE.serverAddress}</span>
            <span className="text-[9px] opacity-70">Port 25565 · 24ms</span>
          </span>
        </span>
      );
    case "keystrokes":
      return (
        <span className="grid w-20 grid-cols-3 gap-0.5">
          <span />
          <Key k="W" on />
          <span />
          <Key k="A" />
          <Key k="S" />
          <Key k="D" />
          <span className="col-span-3 grid grid-cols-2 gap-0.5">
            <Key k="LMB" />
            <Key k="RMB" />
          </span>
          <Key k="SPACE" wide />
        </span>
      );
    case "coords":
      return (
        <span className="flex gap-1">
          <span className="font-bold">{"XYZ "}</span>
          <span className="text-white">124 64 -310</span>
          <span className="opacity-70">(N)</span>
        </span>
      );
    case "compass":
      return (
        <span className="flex gap-3 text-[10px]">
          <span className="opacity-60">NW</span>
          <span className="font-bold text-white">N 358°</span>
          <span className="opacity-60">NE</span>
        </span>
      );
    case "health-indicator":
      return (
        <span className="flex flex-col">
          <span className="flex justify-between gap-4">
            <span className="font-bold text-white">Steve</span>
            <span className="opacity-70">2.8m</span>
          </span>
          <span className="text-[10px]">15.5 / 20 +4 ❤</span>
          <Bar pct={78} extra={20} />
        </span>
      );
    case "attack-cooldown":
      return (
        <span className="flex flex-col">
          <span className="text-[9px] font-bold">CRIT READY</span>
          <Bar pct={100} />
        </span>
      );
    case "armor":
      return (
        <span className="grid grid-cols-2 gap-x-3 text-[10px]">
          {[
            ["Helm", "100%"],
            ["Chest", "98%"],
            ["Legs", "62%"],
            ["Boots", "95%"],
          ].map(([part, pct]) => (
            <span key={part} className="contents">
              <span className="opacity-70">{part}</span>
              <span className={part === "Legs" ? "font-bold text-amber-300" : "font-bold text-white"}>{pct}</span>
            </span>
          ))}
        </span>
      );
    case "potions":
      return <span className="text-[10px] text-white">Speed II · 1:42</span>;
    case "stopwatch":
      return <span className="font-mono font-bold text-white">04:18.2</span>;
    case "session-stats":
      return <span className="text-[10px] text-white">W: 7 · K: 24</span>;
    case "crosshair":
      return <span className="text-xl leading-none font-bold">+</span>;
    case "toggle-sprint":
      return <span className="text-[10px] font-bold">[Sprinting (Toggled)]</span>;
    case "inventory":
      return (
        <span className="flex flex-col gap-0.5">
          <span className="grid grid-cols-9 gap-px">
            {Array.from({ length: 27 }, (_, i) => (
              <span key={i} className="h-3 w-3 rounded-[2px] bg-white/10" />
            ))}
          </span>
          <span className="flex gap-px">
            {["#34D399", "#22C55E", "#FBBF24", "#FB7185", "#8B5CF6"].map((c) => (
              <span key={c} className="h-3 w-3 rounded-[2px]" style={{ background: c }} />
            ))}
          </span>
          <span className="text-[9px] font-bold">Inventory Viewer</span>
        </span>
      );
    default:
      return null;
  }
}

const WITH_SAMPLE = new Set([
  "fps", "cps", "server", "keystrokes", "coords", "compass", "health-indicator", "attack-cooldown", "reach", "combo",
  "totems", "crystals", "arrows", "pearls", "speed", "biome", "nether-coords", "clock", "ram", "armor", "potions",
  "stopwatch", "session-stats", "crosshair", "toggle-sprint", "inventory",
]);

export function hasSample(id: string): boolean {
  return WITH_SAMPLE.has(id);
}
