#pragma once
// The store's settings operations: merging a patch and clearing all launcher data.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "db/app_db.h"
#include "db/launcher_settings.h"
#include "platform/result.h"

namespace qx::db {

// A shallow merge of `patch` (when it is an object) into the stored record;
// what it changes must lie within the bounds of value_bounds.h.
Result<LauncherSettings> merge_settings(const AppDb& db, const nlohmann::json& patch);

// Reads the launcher's current status state ("idle", "running", ...), taking
// and releasing the launcher's own lock.
using LauncherStateReader = std::function<std::string()>;

// Refuses while a launch is under way, then `clear_all_data`.
Status clear_data_when_idle(const AppDb& db, const LauncherStateReader& launcher_state,
                            bool delete_game_files);
// Empties the store, deletes its file (and the game folder when asked and when it
// is plainly the launcher's own), then seeds a fresh store.
Status clear_all_data(const AppDb& db, bool delete_game_files);

}  // namespace qx::db
