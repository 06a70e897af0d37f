/*
 * Maps a content kind to its fixed folder name and builds that folder's path under a profile's
 * game folder, creating the folder on the way.
 */
#include "mods/content_dir.h"

#include "platform/fs.h"

namespace qx::mods {

std::string_view content_folder_name(std::string_view kind) {
  if (kind == "shader") return "shaderpacks";
  if (kind == "resourcepack") return "resourcepacks";
  if (kind == "schematic") return "schematics";
  return "mods";
}

std::filesystem::path content_dir(const db::ProfileRecord& profile, std::string_view kind) {
  std::filesystem::path dir = std::filesystem::path(profile.gameDir) / content_folder_name(kind);
  (void)fs::create_dirs(dir);
  return dir;
}

}  // namespace qx::mods
