#pragma once

#include <nlohmann/json.hpp>

namespace qx::db {

// The HUD layout a new profile starts with: preset "clean" and 13 modules, all off.
// Each call returns a fresh value.
nlohmann::json default_hud_layout();

}  // namespace qx::db
