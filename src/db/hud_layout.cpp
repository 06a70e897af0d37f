/*
 * Builds the starting HUD layout from a fixed table of module defaults. Each table row becomes one
 * JSON object, the rows keep table order, and the layout carries the preset "clean".
 */
#include "db/hud_layout.h"

#include <cstdint>

namespace qx::db {

namespace {

// One row per module: its id, label, category, position, scale, opacity and two colours, copied
// field for field into that module's object.
struct ModuleDefault {
  const char* id;
  const char* label;
  const char* category;
  std::uint64_t x;
  std::uint64_t y;
  double scale;
  double opacity;
  const char* color;
  const char* bg_color;
};

// Row order becomes the order of the "modules" array; the ids are distinct, while several rows
// share a position.
constexpr ModuleDefault kModules[] = {
    {"fps", "FPS Counter", "hud", 2, 3, 1.0, 0.85, "#F8FAFC", "#0B1020"},
    {"cps", "CPS Counter", "hud", 2, 10, 1.0, 0.85, "#F8FAFC", "#0B1020"},
    {"keystrokes", "Keystrokes", "hud", 84, 3, 1.0, 0.82, "#8B5CF6", "#0B1020"},
    {"server", "Server & Ping", "hud", 2, 17, 0.95, 0.85, "#38BDF8", "#0B1020"},
    {"coords", "Coordinates", "hud", 2, 24, 0.95, 0.82, "#F8FAFC", "#0B1020"},
    {"armor", "Armor & Durability", "hud", 84, 74, 1.0, 0.85, "#F8FAFC", "#0B1020"},
    {"inventory", "Inventory Viewer", "hud", 2, 52, 1.0, 0.88, "#A855F7", "#0B1020"},
    {"potions", "Potion Status", "hud", 2, 42, 0.95, 0.82, "#A855F7", "#0B1020"},
    {"health-indicator", "Health Indicator", "hud", 38, 74, 1.0, 0.85, "#34D399", "#0B1020"},
    {"crosshair", "Custom Crosshair", "hud", 50, 50, 1.0, 1.0, "#FFFFFF", "transparent"},
    {"toggle-sprint", "Toggle Sprint", "visual", 2, 92, 0.9, 0.85, "#22C55E", "#0B1020"},
    {"fullbright", "Fullbright", "visual", 0, 0, 1.0, 1.0, "#F8FAFC", "transparent"},
    {"zoom", "Opti-Zoom (C Key)", "visual", 0, 0, 1.0, 1.0, "#38BDF8", "transparent"},
};

}  // namespace

nlohmann::json default_hud_layout() {
  nlohmann::json modules = nlohmann::json::array();
  for (const ModuleDefault& m : kModules) {
    nlohmann::json o = nlohmann::json::object();
    o["id"] = m.id;
    o["label"] = m.label;
    o["category"] = m.category;
    // Every module starts off, since the table holds no enabled flag.
    o["enabled"] = false;
    // The unsigned positions are written as JSON integers.
    o["x"] = m.x;
    o["y"] = m.y;
    // Doubles even where whole: the page and the mod expect 1.0, not 1.
    o["scale"] = m.scale;
    o["opacity"] = m.opacity;
    o["color"] = m.color;
    o["bgColor"] = m.bg_color;
    modules.push_back(std::move(o));
  }
  // nlohmann::json keeps object keys sorted, so when written out "modules" comes before "preset"
  // whatever the insert order.
  nlohmann::json layout = nlohmann::json::object();
  layout["preset"] = "clean";
  layout["modules"] = std::move(modules);
  return layout;
}

}  // namespace qx::db
