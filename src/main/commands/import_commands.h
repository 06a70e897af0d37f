#pragma once
// Thin bodies over the world import and the direct import of other tools'
// content. Both rows run on the blocking pool: their pickers wait for the player.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/app_db.h"
#include "downloads/work_in_progress.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/app.h"

namespace qx::commands {

// The imported world's record, or null when the player cancelled the picker.
Result<nlohmann::ordered_json> worlds_import_offline(App app, const db::AppDb& db,
                                                     std::string profile_id, std::string mode,
                                                     std::optional<std::string> path,
                                                     Runtime& runtime,
                                                     downloads::WorkInProgress& work);
// {count, files, importerId, modName, targetDir}, or null when nothing was picked.
Result<nlohmann::ordered_json> mods_import_direct(const db::AppDb& db, std::string profile_id,
                                                  std::string importer_id, Shell& shell,
                                                  Runtime& runtime,
                                                  downloads::WorkInProgress& work);

}  // namespace qx::commands
