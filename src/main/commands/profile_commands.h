#pragma once
// Thin bodies of the profile commands.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "db/profile_ops.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::commands {

// What the profile bodies use of the launch and content subsystems: the HUD file
// and the companion mod; the pack deployment stays empty (skipped) until it exists.
const db::ProfileServices& profile_services();

nlohmann::json profiles_list(const db::AppDb& db);
Result<nlohmann::ordered_json> profiles_create(const db::AppDb& db, const std::string& name,
                                               const std::string& mc_version,
                                               const std::string& mod_loader,
                                               const std::string& kind);
Result<nlohmann::ordered_json> profiles_import_zip(
    const db::AppDb& db, const std::string& path,
    const std::optional<std::vector<std::uint8_t>>& bytes);
Status profiles_remove(const db::AppDb& db, const std::string& id);
Result<nlohmann::ordered_json> profiles_save(const db::AppDb& db, const db::ProfileRecord& profile);
Result<nlohmann::ordered_json> profiles_save_hud(const db::AppDb& db, const std::string& profile_id,
                                                 const nlohmann::json& layout);
Status profiles_set_active(const db::AppDb& db, const std::string& id);

}  // namespace qx::commands
