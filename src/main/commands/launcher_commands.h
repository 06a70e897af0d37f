/*
 * Declares the launcher commands. Status and logs read a shared LauncherState, and stop changes
 * it. Play starts a profile, optionally joining a server, using the HTTP engine, runtime, site
 * settings, token store, Java probe memo, database, download tracker and a shared pointer to that
 * same state.
 */
#pragma once
// Thin bodies over the launcher's shared state.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "minecraft/java/java_probe_memo.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/http/http.h"
#include "platform/runtime.h"
#include "platform/shell/app.h"
#include "platform/site_config.h"

namespace qx::commands {

// Status and logs only read the state through a const reference, while stop needs it mutable.
minecraft::LauncherStatus launcher_status(const minecraft::LauncherState& launcher);
minecraft::LogSnapshot launcher_logs(const minecraft::LauncherState& launcher);
void launcher_stop(minecraft::LauncherState& launcher);
Status launcher_play(http::Engine& engine, Runtime& runtime, const SiteConfig& site,
                     auth::MsTokenStore& tokens, minecraft::JavaProbeMemo& java_probes, App app,
                     const db::AppDb& db, std::shared_ptr<minecraft::LauncherState> launcher,
                     downloads::DownloadTracker& tracker, const std::string& profile_id,
                     std::optional<std::string> server_address);

}  // namespace qx::commands
