#pragma once
// Where each kind of content lives in a profile: mods, shader packs, resource
// packs and schematics each have a fixed folder directly under the profile's
// game folder. Every installer and the content folder commands go through here.

#include <filesystem>
#include <string_view>

#include "db/profile_record.h"

namespace qx::mods {

// The folder of `kind` (compared byte for byte): "mod" -> "mods", "shader" ->
// "shaderpacks", "resourcepack" -> "resourcepacks", "schematic" -> "schematics",
// anything else -> "mods". Created with its parents when missing; a failure to
// create is left for the following file operation to report.
std::filesystem::path content_dir(const db::ProfileRecord& profile, std::string_view kind);

}  // namespace qx::mods
