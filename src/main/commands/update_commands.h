#pragma once
// Thin bodies over the self-updater's state.

#include "db/result_records.h"
#include "platform/http/http.h"
#include "platform/shell/app.h"
#include "platform/site_config.h"
#include "updater/updater_state.h"

namespace qx::commands {

// A copy of the current status.
db::UpdateStatus updates_state(const UpdaterState& updater);
// Never a failure: a failed check is status "error" with its sentence.
db::UpdateStatus updates_check(App app, UpdaterState& updater, http::Engine& engine,
                               const SiteConfig& site);

}  // namespace qx::commands
