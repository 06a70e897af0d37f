#include "main/profile_import/profile_naming.h"

#include "platform/safe_path.h"
#include "platform/text.h"

namespace qx::profile_import {

namespace {
constexpr std::size_t kMaxNameChars = 48;

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t seq_len(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}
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
  const std::string trimmed = text::trim(s);
  if (trimmed.empty()) return "Imported Profile";
  std::size_t end = 0;
  for (std::size_t chars = 0; end < trimmed.size() && chars < kMaxNameChars; ++chars)
    end += seq_len(static_cast<unsigned char>(trimmed[end]));
  return trimmed.substr(0, std::min(end, trimmed.size()));
}

}  // namespace qx::profile_import
