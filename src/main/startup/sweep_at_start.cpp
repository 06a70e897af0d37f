#include "main/startup/sweep_at_start.h"

#include <algorithm>

#include "db/game_root.h"
#include "downloads/leftover_sweep.h"
#include "main/staging_contents.h"
#include "main/upload_staging.h"
#include "mods/modpack.h"
#include "platform/build_dir.h"
#include "platform/fs.h"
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

}  // namespace

SweepRoots sweep_roots(const db::AppDb& db) {
  SweepRoots roots;
  roots.game_root = db::get_settings(db).minecraftRootDir;
  roots.app_data = db::app_data_dir();
  if (auto temp = fs::private_temp_dir(); temp.ok()) roots.temp = *temp;
  for (const db::ProfileRecord& p : db::list_profiles(db)) {
    const stdfs::path dir = stdfs::path(p.gameDir).lexically_normal();
    if (!dir.is_absolute() || dir == dir.root_path()) continue;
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

void sweep_leftovers_at_start(Runtime& runtime, SweepRoots roots,
                              std::filesystem::file_time_type started) {
  runtime.spawn_blocking([roots = std::move(roots), started] {
    downloads::SweepPlaces places;
    for (const auto& tree : {roots.game_root, roots.app_data, roots.temp})
      if (!tree.empty()) places.trees.push_back(tree);
    places.shallow_trees = roots.profile_dirs;
    places.work_prefixes = {mods::kModpackWorkPrefix, fs::kBuildPrefix, imports::kWorldBuildPrefix};
    (void)downloads::sweep_leftovers(places, started);
    // Uploads an earlier run left staged: its page is gone and will never use them.
    if (!roots.temp.empty())
      (void)uploads::sweep_stale_uploads(roots.temp / uploads::kStagingFolderName,
                                         started - uploads::kStagedUploadIdleLimit);
  });
}

}  // namespace qx::startup
