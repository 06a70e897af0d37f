#pragma once
// The bodies of the version commands: the store gives the game folder, the
// owning code does the work.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "minecraft/versions/java_choice.h"
#include "minecraft/versions/version_list.h"
#include "platform/events.h"
#include "platform/http/http.h"
#include "platform/runtime.h"

namespace qx::minecraft {

// What the version download needs beyond the store and the tracker.
struct GameServices {
  http::Engine& engine;
  Runtime& runtime;
  JavaRuntimes& java;
};

Result<std::vector<VersionEntry>> versions_list(http::Engine& engine, const db::AppDb& db,
                                                std::optional<bool> include_snapshots);
Status versions_delete_installed(const db::AppDb& db, const std::string& version_id);
// {"customId","loaderVersion"}
Result<nlohmann::ordered_json> versions_install_fabric(
    http::Engine& engine, const db::AppDb& db, const std::string& mc_version,
    const std::optional<std::string>& loader_version);
// The install's result object; "fabric" when no loader is given.
Result<nlohmann::json> versions_download(GameServices& services, EventSink& app,
                                         const db::AppDb& db, downloads::DownloadTracker& tracker,
                                         const std::string& mc_version,
                                         const std::optional<std::string>& mod_loader);

}  // namespace qx::minecraft
