#pragma once
// Thin bodies over the catalogue search and the project install.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/app_db.h"
#include "mods/install.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::commands {

// Up to 20 hits as `ModrinthProject` objects, in the catalogue's order.
Result<nlohmann::ordered_json> mods_search(http::Engine& engine, const std::string& query,
                                           const std::string& mc_version, const std::string& loader,
                                           const std::string& project_type,
                                           std::optional<std::uint32_t> offset);
// Installs one project (with its required dependencies, for a mod) into the
// profile's content folder of `kind` ("mod" when absent).
Result<mods::InstallReport> mods_install(http::Engine& engine, const db::AppDb& db,
                                         const std::string& profile_id, const std::string& slug,
                                         std::optional<std::string> kind);

}  // namespace qx::commands
