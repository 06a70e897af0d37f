/*
 * Lists the profile's mods folder once, keeping the lower-cased ".jar" names, and tests every
 * importer table row against them by substring. Each matching row becomes a record holding its
 * target folder's full path, its extensions as strings and a count of the regular files there.
 * With no jar names at all, no rows are tested and the result is empty.
 */
#include "minecraft/checks/importer_detect.h"

#include <sys/stat.h>

#include <algorithm>

#include "minecraft/checks/dir_names.h"
#include "minecraft/checks/mod_importers.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::minecraft {
namespace {

// Regular files directly in `dir`, links followed; a folder that cannot be read holds none.
std::uint64_t count_regular_files(const fs::Path& dir) {
  std::uint64_t count = 0;
  for_each_dir_entry(dir, [&](int dir_fd, std::string_view name) {
    struct stat st {};
    // Flags of 0 make fstatat follow links, so a link to a file counts; an entry that cannot be
    // stat'ed counts as nothing.
    if (::fstatat(dir_fd, std::string(name).c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) ++count;
  });
  return count;
}

bool matches(const ModImporter& row, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::any_of(row.keywords.begin(), row.keywords.end(),
                       [&](std::string_view k) { return name.find(k) != std::string::npos; });
  });
}

std::vector<std::string> to_strings(std::span<const std::string_view> items) {
  return {items.begin(), items.end()};
}

}  // namespace

std::vector<db::DetectedImporter> detect_importers(const db::ProfileRecord& profile) {
  std::vector<db::DetectedImporter> found;
  const fs::Path game_dir(profile.gameDir);
  std::vector<std::string> names;
  for (const std::string& raw :
       list_dir_names(game_dir / "mods").value_or(std::vector<std::string>{})) {
    // The name is lower-cased before the suffix test, so "Axiom-1.2.JAR" is kept and matches
    // "axiom", while "x.jar.disabled" is left out.
    std::string lower = text::to_lower_ascii(text::lossy_utf8(raw));
    if (text::ends_with(lower, ".jar")) names.push_back(std::move(lower));
  }
  if (names.empty()) return found;
  for (const ModImporter& row : kModImporters) {
    if (!matches(row, names)) continue;
    const fs::Path target = game_dir / row.target_rel_dir;
    found.push_back({std::string(row.id), std::string(row.mod_name), std::string(row.label),
                     std::string(row.target_rel_dir), text::lossy_utf8(target.native()),
                     to_strings(row.extensions), count_regular_files(target)});
  }
  return found;
}

}  // namespace qx::minecraft
