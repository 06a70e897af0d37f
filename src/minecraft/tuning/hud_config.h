#pragma once
// The profile's HUD file, "config/quarrix-hud.json", which the companion mod
// reads in game and may rewrite itself. The launcher keeps it in step with the
// layout edited on the page and the chosen skin name; it never assumes it wrote
// the last version: it reads the whole file, changes only its own keys
// ("preset", "modules", the feature flags and "customSkinName" in "settings")
// and writes it whole, keeping every other key.
//
// No lock guards the file and the game may write it at any time, so writers
// replace it through a temporary file in the same folder (mode 0644): an
// interrupted write never leaves a torn file that the next save would read as
// empty, losing the mod's own keys. The store's lock is never held here.
//
// Callers: the launch pipeline (`ensure_hud_config`), "profiles_save_hud"
// (`save_hud_layout`), "profiles_list" (`read_back_hud_layout`) and
// "profiles_save_skin".

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace qx::minecraft {

inline constexpr const char* kHudFileName = "quarrix-hud.json";
// The most of the file read: the largest layout the page may save
// (value_bounds.h) takes under a megabyte in it, beside the mod's own keys. A
// longer file is not read back; a writer sets it aside before it writes anew,
// as it does one past the bounds of JSON from outside, since either may be
// whole JSON the game wrote.
inline constexpr std::uint64_t kHudFileCap = 4ull << 20;

// A HUD module whose "enabled" switch is mirrored as a boolean in "settings".
struct HudFeatureFlag {
  std::string_view module_id;
  std::string_view setting_key;
};
extern const std::array<HudFeatureFlag, 21> kHudFeatureFlags;

// gameDir/config/quarrix-hud.json
fs::Path hud_config_path(const db::ProfileRecord& profile);

// The file's text: keys in byte order at every depth, two-space indent, "{}" and
// "[]" for empty containers, no final line feed.
std::string hud_pretty(const nlohmann::json& value);

// Writes the stored layout when the file is missing; an existing file, even an
// empty or invalid one, is left alone.
Status ensure_hud_config(const db::ProfileRecord& profile);

// The two writers below start from an empty object when the file is missing
// or is no JSON object; one past what is read is set aside first, and when
// that fails the writer fails with its sentence and writes nothing.
//
// Merges the profile's `hudLayout` into the file: its "preset"; its modules
// replace the file's modules of the same id in place ("ping" counts as
// "server"), new ones are appended; the feature flags follow the modules.
Status save_hud_layout(const db::ProfileRecord& profile);

// Sets "settings"."customSkinName" to the name without surrounding white space.
Status save_custom_skin_name(const db::ProfileRecord& profile, std::string_view skin_name);

// Overlays the file's "preset" and non-empty "modules" on the profile copy's
// layout, so that changes made in game reach the page; a layout that would pass
// the bounds of one the page sends (db::check_hud_layout) only, else the
// stored one stays. Never fails.
void read_back_hud_layout(db::ProfileRecord& profile);

// "profiles_save_skin": the skin-name save for a stored profile; "Profile not
// found" (and no file) for an unknown id, a name past its bound
// (db/value_bounds.h) refused before either. The store is not changed.
Status profiles_save_skin(const db::AppDb& db, const std::string& profile_id,
                          const std::string& skin_name);

}  // namespace qx::minecraft
