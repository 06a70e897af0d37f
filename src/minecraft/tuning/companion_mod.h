#pragma once
// The companion mod: the launcher carries one build per supported game version
// (embedded jars, see companion/companion_payloads.h) and copies the one that
// matches a Fabric profile into its "mods" folder. Called by every Fabric
// launch, by the optimisation pack and when a Fabric profile is created.
//
// Runs in the caller's thread or task and holds no lock; two callers for the
// same profile write the same bytes. The jar is written through a temporary
// file in the same folder and renamed (mode 0644), so the game never loads a
// half-written jar and a link in "mods" is replaced rather than written through.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "db/profile_record.h"

namespace qx::minecraft {

// One supported game version (exact text) and the jar written for it.
struct CompanionModBuild {
  std::string_view mc_version;
  std::string_view file_name;
};
extern const std::array<CompanionModBuild, 3> kCompanionModBuilds;

// The embedded jar's bytes for a file name of kCompanionModBuilds.
std::optional<std::string_view> companion_mod_bytes(std::string_view file_name);

// For a profile whose loader is exactly "fabric" and whose game version has a
// build: writes the jar into gameDir/mods, replacing whatever file has its name,
// and answers the file name. Nothing is written, and nothing answered, when the
// player switched the mod off (the name with ".disabled" is present) or when any
// step fails.
std::optional<std::string> deploy_companion_mod(const db::ProfileRecord& profile);

}  // namespace qx::minecraft
