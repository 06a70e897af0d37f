/*
 * Forwards the machine snapshot request to measure_machine, along with the launcher state.
 */
#include "main/commands/system_commands.h"

namespace qx::commands {

metrics::SystemStats system_metrics(const minecraft::LauncherState& launcher) {
  return metrics::measure_machine(launcher);
}

}  // namespace qx::commands
