#include "mods/content_dir.h"

#include "platform/fs.h"

namespace qx::mods {

namespace {

const char* folder_of(std::string_view kind) {
  if (kind == "shader") return "shaderpacks";
  if (kind == "resourcepack") return "resourcepacks";
  if (kind == "schematic") return "schematics";
  return "mods";
}

}  // namespace

std::filesystem::path content_dir(const db::ProfileRecord& profile, std::string_view kind) {
  const std::filesystem::path dir = std::filesystem::path(profile.gameDir) / folder_of(kind);
  (void)fs::create_dirs(dir);
  return dir;
}

}  // namespace qx::mods
