/*
 * Pins default_hud_layout: its compact dump must match a fixed text byte for byte, and each call
 * must return an independent value.
 */
#include "db/hud_layout.h"

#include <gtest/gtest.h>

namespace qx::db {
namespace {

TEST(HudLayout, GoldenText) {
  // dump() without an indent emits no spaces. nlohmann::json keeps object keys sorted, so every
  // module starts with bgColor and preset follows modules, while the modules array keeps its built
  // order.
  const std::string text = default_hud_layout().dump();
  const std::string expected =
      R"j({"modules":[)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#F8FAFC","enabled":false,"id":"fps","label":"FPS Counter","opacity":0.85,"scale":1.0,"x":2,"y":3},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#F8FAFC","enabled":false,"id":"cps","label":"CPS Counter","opacity":0.85,"scale":1.0,"x":2,"y":10},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#8B5CF6","enabled":false,"id":"keystrokes","label":"Keystrokes","opacity":0.82,"scale":1.0,"x":84,"y":3},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#38BDF8","enabled":false,"id":"server","label":"Server & Ping","opacity":0.85,"scale":0.95,"x":2,"y":17},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#F8FAFC","enabled":false,"id":"coords","label":"Coordinates","opacity":0.82,"scale":0.95,"x":2,"y":24},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#F8FAFC","enabled":false,"id":"armor","label":"Armor & Durability","opacity":0.85,"scale":1.0,"x":84,"y":74},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#A855F7","enabled":false,"id":"inventory","label":"Inventory Viewer","opacity":0.88,"scale":1.0,"x":2,"y":52},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#A855F7","enabled":false,"id":"potions","label":"Potion Status","opacity":0.82,"scale":0.95,"x":2,"y":42},)j"
      R"j({"bgColor":"#0B1020","category":"hud","color":"#34D399","enabled":false,"id":"health-indicator","label":"Health Indicator","opacity":0.85,"scale":1.0,"x":38,"y":74},)j"
      R"j({"bgColor":"transparent","category":"hud","color":"#FFFFFF","enabled":false,"id":"crosshair","label":"Custom Crosshair","opacity":1.0,"scale":1.0,"x":50,"y":50},)j"
      R"j({"bgColor":"#0B1020","category":"visual","color":"#22C55E","enabled":false,"id":"toggle-sprint","label":"Toggle Sprint","opacity":0.85,"scale":0.9,"x":2,"y":92},)j"
      R"j({"bgColor":"transparent","category":"visual","color":"#F8FAFC","enabled":false,"id":"fullbright","label":"Fullbright","opacity":1.0,"scale":1.0,"x":0,"y":0},)j"
      R"j({"bgColor":"transparent","category":"visual","color":"#38BDF8","enabled":false,"id":"zoom","label":"Opti-Zoom (C Key)","opacity":1.0,"scale":1.0,"x":0,"y":0})j"
      R"j(],"preset":"clean"})j";
  // Any change to a default module, to the modules' order or to how a number prints breaks this
  // comparison, so editing the defaults means editing this text too.
  EXPECT_EQ(text, expected);
}

// Changing the first call's result must not show up in the second, so no state is shared between
// calls.
TEST(HudLayout, EachCallIsIndependent) {
  nlohmann::json a = default_hud_layout();
  a["modules"][0]["enabled"] = true;
  const nlohmann::json b = default_hud_layout();
  EXPECT_EQ(b["modules"][0]["enabled"], false);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qx::db
