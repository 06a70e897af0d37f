#pragma once
// Thin bodies over the launcher's shared state.

#include <string>
#include <vector>

#include "minecraft/launch/launcher_state.h"

namespace qx::commands {

minecraft::LauncherStatus launcher_status(const minecraft::LauncherState& launcher);
std::vector<std::string> launcher_logs(const minecraft::LauncherState& launcher);
void launcher_stop(minecraft::LauncherState& launcher);

}  // namespace qx::commands
