#include "main/commands/update_commands.h"

#include "updater/update_check.h"

namespace qx::commands {

db::UpdateStatus updates_state(const UpdaterState& updater) {
  return updater.status();
}

db::UpdateStatus updates_check(App app, UpdaterState& updater, http::Engine& engine,
                               const SiteConfig& site) {
  return updater::check_for_updates(app, updater, engine, site);
}

}  // namespace qx::commands
