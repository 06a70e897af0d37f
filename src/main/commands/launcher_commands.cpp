#include "main/commands/launcher_commands.h"

namespace qx::commands {

minecraft::LauncherStatus launcher_status(const minecraft::LauncherState& launcher) {
  return minecraft::launcher_status(launcher);
}

std::vector<std::string> launcher_logs(const minecraft::LauncherState& launcher) {
  return minecraft::launcher_logs(launcher);
}

void launcher_stop(minecraft::LauncherState& launcher) {
  minecraft::launcher_stop(launcher);
}

}  // namespace qx::commands
