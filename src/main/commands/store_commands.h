#pragma once
// Thin bodies over the store: accounts, profiles and settings.

#include <nlohmann/json.hpp>
#include <string>

#include "db/app_db.h"
#include "db/profile_commands.h"
#include "db/profile_record.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/result.h"

namespace qx::commands {

// What the profile bodies use of the launch and content subsystems: the HUD file
// and the companion mod; the pack deployment stays empty (skipped) until it exists.
const db::ProfileServices& profile_services();

Status accounts_set_active(const db::AppDb& db, std::string id);

nlohmann::json profiles_list(const db::AppDb& db);
Result<nlohmann::ordered_json> profiles_create(const db::AppDb& db, std::string name,
                                               std::string mc_version, std::string mod_loader,
                                               std::string kind);
Status profiles_remove(const db::AppDb& db, std::string id);
Result<nlohmann::ordered_json> profiles_save(const db::AppDb& db, db::ProfileRecord profile);
Result<nlohmann::ordered_json> profiles_save_hud(const db::AppDb& db, std::string profile_id,
                                                 nlohmann::json layout);
Status profiles_set_active(const db::AppDb& db, std::string id);

nlohmann::ordered_json settings_get(const db::AppDb& db);
Result<nlohmann::ordered_json> settings_save(const db::AppDb& db, nlohmann::json patch);
Status settings_clear_data(const db::AppDb& db, const minecraft::LauncherState& launcher,
                           bool delete_game_files);

}  // namespace qx::commands
