#pragma once
// Thin bodies over the launch files of a profile's folder: the HUD file's skin
// name, the options presets and the options backup.

#include <string>

#include "db/app_db.h"
#include "downloads/work_in_progress.h"
#include "minecraft/tuning/performance_preset.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::commands {

Status profiles_save_skin(const db::AppDb& db, std::string profile_id, std::string skin_name);
Result<bool> opt_restore_options(const db::AppDb& db, std::string profile_id);
// Reads this machine's memory and processor count for the preset's sizes; the
// preset's mods come from the catalogue, one install after another.
Result<minecraft::PresetOutcome> opt_apply_preset(http::Engine& engine, const db::AppDb& db,
                                                  std::string profile_id, std::string preset_id,
                                                  bool install_mods,
                                                  downloads::WorkInProgress& work);

}  // namespace qx::commands
