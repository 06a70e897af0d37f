#include "main/commands/update_commands.h"

namespace qx::commands {

db::UpdateStatus updates_state(const UpdaterState& updater) {
  return updater.status();
}

}  // namespace qx::commands
