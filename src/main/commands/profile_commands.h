#pragma once
// Thin bodies of the profile commands.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "db/profile_ops.h"
#include "db/profile_record.h"
#include "downloads/work_in_progress.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace qx::commands {

// What the profile bodies use of the launch and content subsystems: the HUD file
// and the companion mod. The pack deployment needs the engine and runtime of the
// call, so "profiles_create" fills it in.
const db::ProfileServices& profile_services();

nlohmann::json profiles_list(const db::AppDb& db);
// A new Fabric profile gets the optimisation pack deployed in the background.
Result<nlohmann::ordered_json> profiles_create(const db::AppDb& db, std::string name,
                                               std::string mc_version, std::string mod_loader,
                                               std::string kind,
                                               std::shared_ptr<http::Engine> engine,
                                               std::shared_ptr<Runtime> runtime,
                                               downloads::WorkInProgress& work);
// Starts the unforced pack deployment of `profile` as a detached job that
// holds its work until it ends; its report is dropped. Nothing starts while
// the launcher's data is being cleared, and nothing more is written once the
// profile is no longer stored in `db`.
void deploy_pack_task(std::shared_ptr<http::Engine> engine, Runtime& runtime,
                      downloads::WorkInProgress& work, const db::AppDb& db,
                      db::ProfileRecord profile);
Result<nlohmann::ordered_json> profiles_import_zip(
    const db::AppDb& db, const std::string& path,
    const std::optional<std::vector<std::uint8_t>>& bytes);
Status profiles_remove(const db::AppDb& db, const std::string& id);
Result<nlohmann::ordered_json> profiles_save(const db::AppDb& db, const db::ProfileRecord& profile);
Result<nlohmann::ordered_json> profiles_save_hud(const db::AppDb& db, const std::string& profile_id,
                                                 const nlohmann::json& layout);
Status profiles_set_active(const db::AppDb& db, const std::string& id);

}  // namespace qx::commands
