#include "main/startup/sweep_at_start.h"

#include "db/game_root.h"
#include "downloads/leftover_sweep.h"
#include "main/staging_contents.h"
#include "main/upload_staging.h"
#include "mods/modpack.h"
#include "platform/fs.h"
#include "recorder_and_import/imports/world_dir.h"

namespace qx::startup {

SweepRoots sweep_roots(const db::AppDb& db) {
  SweepRoots roots;
  roots.game_root = db::get_settings(db).minecraftRootDir;
  roots.app_data = db::app_data_dir();
  if (auto temp = fs::private_temp_dir(); temp.ok()) roots.temp = *temp;
  return roots;
}

void sweep_leftovers_at_start(Runtime& runtime, SweepRoots roots,
                              std::filesystem::file_time_type started) {
  runtime.spawn_blocking([roots = std::move(roots), started] {
    downloads::SweepPlaces places;
    for (const auto& tree : {roots.game_root, roots.app_data, roots.temp})
      if (!tree.empty()) places.trees.push_back(tree);
    places.work_prefixes = {mods::kModpackWorkPrefix, mods::kModpackBuildPrefix,
                            imports::kWorldBuildPrefix};
    (void)downloads::sweep_leftovers(places, started);
    // Uploads an earlier run left staged: its page is gone and will never use them.
    if (!roots.temp.empty())
      (void)uploads::sweep_stale_uploads(roots.temp / uploads::kStagingFolderName,
                                         started - uploads::kStagedUploadIdleLimit);
  });
}

}  // namespace qx::startup
