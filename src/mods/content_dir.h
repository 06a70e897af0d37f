#pragma once
// The fixed folder of each content kind under a profile's game folder. The kind
// only selects one of these names; it never becomes part of a path itself.

#include <filesystem>
#include <string_view>

#include "db/profile_record.h"

namespace qx::mods {

// "mods", "shaderpacks", "resourcepacks" or "schematics"; kinds are compared
// byte for byte and every other text (the empty one included) means "mods".
std::string_view content_folder_name(std::string_view kind);
// <gameDir>/<folder>, created with its parents. A failure to create is left to
// the file operation that follows, which reports its own error.
std::filesystem::path content_dir(const db::ProfileRecord& profile, std::string_view kind);

}  // namespace qx::mods
