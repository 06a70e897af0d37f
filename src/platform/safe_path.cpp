/*
 * Splits outside text on both '/' and '\' and checks every part before it becomes part of a
 * relative path, so that a name reads the same on any system. split_checked is the single check:
 * join_inside appends what it builds to the base, and is_safe_relative_name runs it and discards
 * the path. names_base_itself and last_name_part walk the same separators for two separate
 * questions: whether a name has no normal part at all, and what its last part is.
 */
#include "platform/safe_path.h"

#include <string>

namespace qx {

namespace {
// Appends parts to `out` one at a time and returns false at the first refused part, so on false
// `out` may already hold earlier parts; callers use it only on true. A name with no normal part,
// such as "./.", also returns false.
bool split_checked(std::string_view name, std::filesystem::path& out) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  // A leading backslash also covers a "\\server" share prefix.
  if (name[0] == '/' || name[0] == '\\') return false;
  std::size_t start = 0;
  bool any = false;
  // "<=" reads the part after the last separator too. For "a/" the last part is empty at start ==
  // size; start then becomes size + 1 and the loop stops.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      // A drive letter or "C:rel", in the first component or any later one.
      if (part.size() >= 2 && part[1] == ':') return false;
      out /= std::string(part);
      any = true;
    }
    start = end + 1;
  }
  return any;
}
}  // namespace

Result<std::filesystem::path> join_inside(const std::filesystem::path& base,
                                          std::string_view name) {
  std::filesystem::path rel;
  if (!split_checked(name, rel)) return err("Refused unsafe path \"" + std::string(name) + "\".");
  return base / rel;
}

bool is_safe_relative_name(std::string_view name) {
  std::filesystem::path rel;
  return split_checked(name, rel);
}

bool names_base_itself(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  for (const char c : name)
    if (c != '.' && c != '/' && c != '\\') return false;
  // An empty name passes, because the loop never runs and it holds no "..". "..." is refused by
  // this find.
  return name.find("..") == std::string_view::npos;
}

std::string last_name_part(std::string_view name) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // Only a ".." that comes last is refused: "a/../b" gives "b".
  return last == ".." ? std::string() : std::string(last);
}

}  // namespace qx
