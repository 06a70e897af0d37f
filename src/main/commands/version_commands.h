#pragma once
// Thin bodies over the game-version commands. They reach the HTTP engine and
// the runtime like shared states, through a parameter that reads no argument.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "main/ipc/command_spec.h"
#include "minecraft/versions/version_list.h"
#include "platform/http/http.h"
#include "platform/runtime.h"
#include "platform/shell/app.h"

namespace qx::commands {

struct GameNet {
  std::shared_ptr<http::Engine> engine;
  std::shared_ptr<Runtime> runtime;
};

// Not a declared parameter: it reads nothing from the call.
struct GameNetParam {
  using value_type = GameNet;
  ipc::ParamInfo info() const { return {}; }
  Result<value_type> read(const ipc::CallContext& ctx, const ipc::CommandCall&) const {
    GameNet net{ctx.states.get<http::Engine>(), ctx.states.get<Runtime>()};
    if (!net.engine || !net.runtime) return err("The download service is not running.");
    return net;
  }
};
constexpr GameNetParam game_net() {
  return {};
}

Result<std::vector<minecraft::VersionEntry>> versions_list(GameNet net, const db::AppDb& db,
                                                           std::optional<bool> include_snapshots);
Status versions_delete_installed(const db::AppDb& db, const std::string& version_id);
Result<nlohmann::ordered_json> versions_install_fabric(GameNet net, const db::AppDb& db,
                                                       const std::string& mc_version,
                                                       std::optional<std::string> loader_version);
Result<nlohmann::json> versions_download(GameNet net, App app, const db::AppDb& db,
                                         downloads::DownloadTracker& tracker,
                                         const std::string& mc_version,
                                         std::optional<std::string> mod_loader);

}  // namespace qx::commands
