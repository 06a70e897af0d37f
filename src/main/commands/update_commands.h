#pragma once
// Thin bodies over the self-updater's state.

#include "db/result_records.h"
#include "updater/updater_state.h"

namespace qx::commands {

// A copy of the current status.
db::UpdateStatus updates_state(const UpdaterState& updater);

}  // namespace qx::commands
