#pragma once
// Thin bodies of the game-version commands. Each reads the game folder from the
// store's settings and hands the work to the version code over the shared
// game-file client.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "minecraft/versions/version_list.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/app.h"

namespace qx::commands {

Result<std::vector<minecraft::VersionEntry>> versions_list(http::Engine& engine,
                                                           const db::AppDb& db,
                                                           std::optional<bool> include_snapshots);
Status versions_delete_installed(const db::AppDb& db, const std::string& version_id);
// {"customId","loaderVersion"}
Result<nlohmann::ordered_json> versions_install_fabric(
    http::Engine& engine, const db::AppDb& db, const std::string& mc_version,
    const std::optional<std::string>& loader_version, downloads::WorkInProgress& work);
// The install's result object; "fabric" when no loader is given. The Java runtime
// comes from this machine, or is installed (and tracked) when none fits.
Result<nlohmann::json> versions_download(http::Engine& engine, Runtime& runtime, App app,
                                         const db::AppDb& db, downloads::DownloadTracker& tracker,
                                         const std::string& mc_version,
                                         const std::optional<std::string>& mod_loader,
                                         downloads::WorkInProgress& work);

}  // namespace qx::commands
