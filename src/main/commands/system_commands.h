#pragma once
// Thin body of the machine snapshot the page polls.

#include "main/system_metrics.h"
#include "minecraft/launch/launcher_state.h"

namespace qx::commands {

// Never fails.
metrics::SystemStats system_metrics(const minecraft::LauncherState& launcher);

}  // namespace qx::commands
