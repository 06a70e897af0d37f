// The fixed tables the Optimize screen shows.
export interface OptimizationPreset {
  id: string;
  name: string;
  summary: string;
  recommendedRamMb: number;
}

export const OPTIMIZATION_PRESETS: readonly OptimizationPreset[] = [
  {
    id: "low-end",
    name: "Low-End Mode",
    summary:
      "Conservative RAM usage, reduced particles, FPS cap raised to 260 (vanilla max), VSync off, and full culling for older GPUs and laptops.",
    recommendedRamMb: 2048,
  },
  {
    id: "balanced",
    name: "Balanced Mode",
    summary:
      "Smooth frame pacing with crisp visuals, FPS cap raised to 260 (vanilla max) with VSync off, and proven core optimization mods.",
    recommendedRamMb: 3072,
  },
  {
    id: "competitive",
    name: "Competitive Mode",
    summary:
      "Prioritizes input responsiveness and visual clarity for PvP: FPS cap raised to 260 (vanilla max), VSync off, clean particles, and low visual clutter.",
    recommendedRamMb: 4096,
  },
];

export interface PerformanceMod {
  slug: string;
  name: string;
  loaders: readonly string[];
  description: string;
}

export const PERFORMANCE_MODS: readonly PerformanceMod[] = [
  { slug: "sodium", name: "Sodium", loaders: ["fabric", "neoforge"], description: "Modern OpenGL rendering engine that dramatically reduces frame times and stutter." },
  { slug: "lithium", name: "Lithium", loaders: ["fabric", "neoforge"], description: "Optimizes game physics, mob AI, and chunk ticking without altering vanilla mechanics." },
  { slug: "ferrite-core", name: "FerriteCore", loaders: ["fabric", "forge", "neoforge"], description: "Reduces Minecraft memory (RAM) footprint across blockstates and models." },
  { slug: "immediatelyfast", name: "ImmediatelyFast", loaders: ["fabric", "forge", "neoforge"], description: "Batches immediate-mode rendering for entities, HUD, text, and block entities." },
  { slug: "entityculling", name: "EntityCulling", loaders: ["fabric", "forge", "neoforge"], description: "Skips rendering entities and block entities hidden behind solid walls." },
  { slug: "modernfix", name: "ModernFix", loaders: ["fabric", "forge", "neoforge"], description: "All-in-one memory, startup speed, and model caching optimization suite." },
  { slug: "moreculling", name: "MoreCulling", loaders: ["fabric"], description: "Additional culling for leaves, item frames, paintings, and block faces." },
  { slug: "ebe", name: "Enhanced Block Entities", loaders: ["fabric"], description: "Converts chests, signs, beds, and shulkers to fast baked chunk models." },
];
