#pragma once
// The one checked way to turn outside text (archive entry names, service JSON,
// page arguments) into a path inside a base folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qx {

// Accepts relative names made of normal components separated by '/' or '\'.
// Refuses: empty names, NUL, absolute paths, drive ("C:") or share ("\\") prefixes,
// and ".." components. "." and empty components are skipped.
Result<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view name);
// Whether `name` would pass join_inside.
bool is_safe_relative_name(std::string_view name);
// Whether `name` names the base folder itself: only "." parts and separators
// ("./", "", "."), nothing rooted and no "..". Archive tools write such
// entries for the folder they packed.
bool names_base_itself(std::string_view name);
// The last part of `name` split the same way ('/' and '\' both separate; empty
// and "." parts skipped), as a file name picked on any system; empty when there
// is none or it is "..".
std::string last_name_part(std::string_view name);

}  // namespace qx
