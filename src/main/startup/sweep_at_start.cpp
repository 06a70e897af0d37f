#include "main/startup/sweep_at_start.h"

#include <algorithm>
#include <string>
#include <utility>

#include "db/game_root.h"
#include "db/value_bounds.h"
#include "downloads/leftover_sweep.h"
#include "main/profile_import/profile_import.h"
#include "main/staging_contents.h"
#include "main/upload_staging.h"
#include "minecraft/checks/mod_importers.h"
#include "minecraft/java/java_install_settings.h"
#include "minecraft/java/java_runtime_install.h"
#include "mods/content_dir.h"
#include "mods/content_upload.h"
#include "mods/modpack.h"
#include "platform/build_dir.h"
#include "platform/fs.h"
#include "recorder_and_import/imports/direct_import.h"
#include "recorder_and_import/imports/world_dir.h"

namespace qx::startup {

namespace {

namespace stdfs = std::filesystem;

bool lies_within(const stdfs::path& inner, const stdfs::path& outer) {
  if (outer.empty()) return false;
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

// A build folder that make_owned names with exactly `label`.
std::function<std::optional<fs::WorkName>(std::string_view)> owned_build(std::string_view label) {
  return [label](std::string_view name) -> std::optional<fs::WorkName> {
    const auto owned = fs::owned_build_name(name, fs::kBuildPrefix);
    if (!owned || owned->label != label) return std::nullopt;
    return fs::WorkName{owned->owner};
  };
}

// A runtime's build folder: labelled with the release it fetches ("java-21").
std::optional<fs::WorkName> java_build_name(std::string_view name) {
  const auto owned = fs::owned_build_name(name, fs::kBuildPrefix);
  if (!owned || !owned->label.starts_with(minecraft::kJavaBuildLabel)) return std::nullopt;
  const std::string_view release = owned->label.substr(minecraft::kJavaBuildLabel.size());
  if (release.empty() ||
      !std::all_of(release.begin(), release.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return fs::WorkName{owned->owner};
}

// The root, or a folder named through "..", stored before the bounds refused
// them: walking it would sweep the whole file system or somewhere else. Such a
// folder is left out, and its stored value stays as it is.
bool sweepable(const std::string& game_folder) {
  return db::check_game_folder("A game folder", game_folder).ok();
}

}  // namespace

SweepRoots sweep_roots(const db::AppDb& db) {
  SweepRoots roots;
  if (std::string root = db::get_settings(db).minecraftRootDir; sweepable(root))
    roots.game_root = std::move(root);
  roots.app_data = db::app_data_dir();
  if (auto temp = fs::private_temp_dir(); temp.ok()) roots.temp = *temp;
  for (const db::ProfileRecord& p : db::list_profiles(db)) {
    if (!sweepable(p.gameDir)) continue;
    const stdfs::path dir = stdfs::path(p.gameDir).lexically_normal();
    if (lies_within(dir, roots.game_root.lexically_normal()) ||
        lies_within(dir, roots.app_data.lexically_normal()) ||
        lies_within(dir, roots.temp.lexically_normal()))
      continue;
    if (std::find(roots.profile_dirs.begin(), roots.profile_dirs.end(), dir) ==
        roots.profile_dirs.end())
      roots.profile_dirs.push_back(dir);
  }
  return roots;
}

downloads::SweepPlaces sweep_places(const SweepRoots& roots) {
  using downloads::directly_in;
  using downloads::in_folders_ending;
  downloads::SweepPlaces places;
  for (const auto& tree : {roots.game_root, roots.app_data, roots.temp})
    if (!tree.empty()) places.trees.push_back(tree);
  places.shallow_trees = roots.profile_dirs;

  auto& kinds = places.work_folders;
  // A modpack's download and unpacking, in the private temporary folder.
  if (!roots.temp.empty()) kinds.push_back({&mods::modpack_work_name, directly_in(roots.temp)});
  // Profiles built beside the profiles, from a modpack or an archive.
  if (!roots.game_root.empty()) {
    const stdfs::path profiles = roots.game_root / "profiles";
    kinds.push_back({&mods::modpack_build_name, directly_in(profiles)});
    kinds.push_back({owned_build(profile_import::kProfileBuildLabel), directly_in(profiles)});
  }
  // Runtimes, in the Java root.
  if (!roots.app_data.empty())
    kinds.push_back({&java_build_name, directly_in(roots.app_data / minecraft::kJavaRootName)});
  // Below any game folder: uploads unpacked in a content folder, other tools'
  // files in their importer's folder, worlds in "saves".
  std::vector<stdfs::path> content;
  for (const char* kind : {"mod", "shader", "resourcepack", "schematic"})
    content.emplace_back(mods::content_folder_name(kind));
  kinds.push_back({owned_build(mods::kUploadBuildLabel), in_folders_ending(std::move(content))});
  std::vector<stdfs::path> importers;
  importers.reserve(minecraft::kModImporters.size());
  for (const minecraft::ModImporter& row : minecraft::kModImporters)
    importers.emplace_back(row.target_rel_dir);
  kinds.push_back(
      {owned_build(imports::kDirectImportBuildLabel), in_folders_ending(std::move(importers))});
  kinds.push_back({&imports::world_build_name, in_folders_ending({"saves"})});
  return places;
}

void sweep_leftovers_at_start(Runtime& runtime, SweepRoots roots,
                              std::filesystem::file_time_type started) {
  runtime.spawn_blocking([roots = std::move(roots), started] {
    (void)downloads::sweep_leftovers(sweep_places(roots), started);
    // Uploads an earlier run left staged: its page is gone and will never use them.
    if (!roots.temp.empty())
      (void)uploads::sweep_stale_uploads(roots.temp / uploads::kStagingFolderName,
                                         started - uploads::kStagedUploadIdleLimit);
  });
}

}  // namespace qx::startup
