#pragma once
// Name rules shared by the content listing and the content upload.

#include <string>
#include <string_view>

namespace qx::mods {

inline constexpr std::string_view kDisabledSuffix = ".disabled";

// `name` without every trailing `suffix` (case-sensitive, repeated).
std::string strip_suffixes(std::string_view name, std::string_view suffix);
// The text after the last "."; empty when there is no "." or the only one is
// the name's first character (".schem" has none, "a.tar.schem" has "schem").
std::string_view name_extension(std::string_view name);
// A name that stays one entry of a folder. NUL would cut the path short on this
// system, and "" or "." would name the folder itself.
bool is_plain_file_name(std::string_view name);
// Whether the name's extension is one of the schematic formats (ASCII case ignored).
bool has_schematic_extension(std::string_view name);

}  // namespace qx::mods
