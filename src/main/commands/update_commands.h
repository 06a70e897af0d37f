#pragma once
// Thin bodies over the self-updater's state.

#include <string>

#include "db/result_records.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "main/online_limits.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/app.h"
#include "platform/site_config.h"
#include "telemetry/telemetry.h"
#include "updater/updater_state.h"

namespace qx::commands {

// A copy of the current status.
db::UpdateStatus updates_state(const UpdaterState& updater);
// Never a failure: a failed check is status "error" with its sentence.
db::UpdateStatus updates_check(App app, UpdaterState& updater, http::Engine& engine,
                               const SiteConfig& site, const OnlineLimits& limits);
// Downloads the release the status names and swaps the running executable for
// it; the application ends shortly after a successful answer.
Result<db::UpdateStatus> updates_install(App app, UpdaterState& updater,
                                         downloads::DownloadTracker& tracker, http::Engine& engine,
                                         const SiteConfig& site, Runtime& runtime,
                                         telemetry::Telemetry& telemetry,
                                         downloads::WorkInProgress& work);
// The saved path of the staged build with this SHA-256.
Result<std::string> system_download_staged_build(App app, downloads::DownloadTracker& tracker,
                                                 const std::string& sha, http::Engine& engine,
                                                 const SiteConfig& site,
                                                 downloads::WorkInProgress& work);

}  // namespace qx::commands
