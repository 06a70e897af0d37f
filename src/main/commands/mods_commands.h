#pragma once
// Thin bodies over the catalogue search and the project install.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/app_db.h"
#include "downloads/work_in_progress.h"
#include "mods/install.h"
#include "mods/modpack.h"
#include "mods/optimization_pack.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::commands {

// Up to 20 hits as `ModrinthProject` objects, in the catalogue's order.
Result<nlohmann::ordered_json> mods_search(http::Engine& engine,
                                           const mods::ModrinthSettings& catalogue,
                                           const std::string& query, const std::string& mc_version,
                                           const std::string& loader,
                                           const std::string& project_type,
                                           std::optional<std::uint32_t> offset);
// Installs one project (with its required dependencies, for a mod) into the
// profile's content folder of `kind` ("mod" when absent).
Result<mods::InstallReport> mods_install(http::Engine& engine, const db::AppDb& db,
                                         const std::string& profile_id, const std::string& slug,
                                         std::optional<std::string> kind,
                                         downloads::WorkInProgress& work);

// Deploys the optimisation pack again (marker ignored) into the profile.
Result<mods::InstallReport> mods_deploy_quarrix_pack(http::Engine& engine, const db::AppDb& db,
                                                     const std::string& profile_id,
                                                     downloads::WorkInProgress& work);
// Installs a catalogue modpack as a new profile and makes it the active one:
// {"modsInstalled", "overridesExtracted", "profile"}. Nothing is stored on failure.
Result<nlohmann::ordered_json> mods_install_modpack(http::Engine& engine, const db::AppDb& db,
                                                    const std::string& slug,
                                                    const std::string& title,
                                                    downloads::WorkInProgress& work);
// The same with the install's settings given (tests point it at their folders).
Result<nlohmann::ordered_json> install_modpack_profile(http::Engine& engine, const db::AppDb& db,
                                                       const std::string& slug,
                                                       const std::string& title,
                                                       const mods::ModpackOptions& options);
// The new profile of an installed modpack; `id_ms` names it.
db::ProfileRecord modpack_profile(const mods::ModpackInstall& pack,
                                  const db::LauncherSettings& settings, std::int64_t id_ms);

}  // namespace qx::commands
