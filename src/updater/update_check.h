#pragma once
// The update check: asks the product site for its manifest and stores the
// outcome in the update status, which it also returns. Never a failure: every
// problem ends as status "error" with a sentence. Publishes "checking" first,
// then the outcome; a status of "downloading" or "applying" is returned as it
// is, with no request and no event.

#include <chrono>

#include "db/result_records.h"
#include "platform/events.h"
#include "platform/http/http.h"
#include "platform/site_config.h"
#include "updater/updater_state.h"

namespace qx::updater {

// The whole manifest request.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{10000};

// Stores `status` in place of the current record, then emits "updates:change".
void publish_update_status(EventSink& app, UpdaterState& updater, const db::UpdateStatus& status);

db::UpdateStatus check_for_updates(EventSink& app, UpdaterState& updater, http::Engine& engine,
                                   const SiteConfig& site,
                                   std::chrono::milliseconds limit = kUpdateCheckLimit);

}  // namespace qx::updater
