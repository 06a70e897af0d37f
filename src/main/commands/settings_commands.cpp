/*
 * Connects settings reads and patch saves to the db layer, and guards data clearing with a
 * clearing hold from WorkInProgress.
 */
#include "main/commands/settings_commands.h"

#include "db/launcher_settings.h"
#include "db/settings_ops.h"

namespace qx::commands {

nlohmann::ordered_json settings_get(const db::AppDb& db) {
  return db::launcher_settings_to_json(db::get_settings(db));
}

Result<nlohmann::ordered_json> settings_save(const db::AppDb& db, const nlohmann::json& patch) {
  auto saved = QX_TRY(db::merge_settings(db, patch));
  return db::launcher_settings_to_json(saved);
}

Status settings_clear_data(const db::AppDb& db, const minecraft::LauncherState& launcher,
                           downloads::WorkInProgress& work, bool delete_game_files) {
  // begin_clearing fails while other work runs; once taken, the hold lives until return, so work
  // asked for meanwhile is refused.
  const auto clearing = QX_TRY(work.begin_clearing());
  return db::clear_data_when_idle(
      db, [&launcher] { return launcher.status().state; }, delete_game_files);
}

}  // namespace qx::commands
