/*
 * Small text rules for content file names, shared by listing and uploading.
 */
#include "mods/content_names.h"

#include "platform/text.h"

namespace qx::mods {

std::string strip_suffixes(std::string_view name, std::string_view suffix) {
  while (!suffix.empty() && text::ends_with(name, suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string_view name_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool has_schematic_extension(std::string_view name) {
  const std::string_view ext = name_extension(name);
  for (const char* known : {"nbt", "schem", "litematic", "schematic"})
    if (text::equals_ignore_ascii_case(ext, known)) return true;
  return false;
}

}  // namespace qx::mods
