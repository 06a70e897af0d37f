#include "main/profile_import/profile_naming.h"

#include "db/value_bounds.h"
#include "platform/safe_path.h"
#include "platform/text.h"

namespace qx::profile_import {

namespace {
constexpr std::size_t kMaxNameChars = 48;
}  // namespace

std::string file_name_of(std::string_view path) {
  std::string name = last_name_part(path);
  if (name.empty() || !text::is_valid_utf8(name)) return "ImportedProfile.zip";
  return name;
}

std::string profile_name_from_file(std::string_view file_name) {
  std::string_view s = file_name;
  while (text::ends_with(s, ".zip")) s.remove_suffix(4);
  while (text::ends_with(s, ".ZIP")) s.remove_suffix(4);
  // The file name is the player's, but whatever bytes a path may hold.
  return db::outside_profile_name(s, "Imported Profile", db::NameEdges::Trim, kMaxNameChars);
}

}  // namespace qx::profile_import
