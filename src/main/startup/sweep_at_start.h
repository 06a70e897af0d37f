#pragma once
// Start-up's sweep of what a killed run left behind (downloads/leftover_sweep.h)
// in the game folder, the data folder, the private temporary folder and the
// game folders of profiles that lie elsewhere, and of the uploads an earlier
// run left staged (main/staging_contents.h). It runs on the runtime's blocking
// pool: nothing on the way to the first paint waits for it.

#include <filesystem>
#include <vector>

#include "db/app_db.h"
#include "downloads/leftover_sweep.h"
#include "platform/runtime.h"

namespace qx::startup {

// The places swept for this store's settings.
struct SweepRoots {
  std::filesystem::path game_root;
  std::filesystem::path app_data;
  std::filesystem::path temp;  // empty when the private temporary folder is unusable
  // Stored profiles' game folders outside the three above.
  std::vector<std::filesystem::path> profile_dirs;
};
SweepRoots sweep_roots(const db::AppDb& db);

// What is swept under `roots`: their trees, and each kind of work folder in the
// folders the launcher makes it in.
downloads::SweepPlaces sweep_places(const SweepRoots& roots);

// Queues the sweep of entries changed before `started`.
void sweep_leftovers_at_start(Runtime& runtime, SweepRoots roots,
                              std::filesystem::file_time_type started);

}  // namespace qx::startup
