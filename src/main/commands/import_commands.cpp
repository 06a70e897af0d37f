/*
 * Each import first takes a work hold from the shared WorkInProgress. If begin_work fails, the
 * import never starts and its error becomes the reply.
 */
#include "main/commands/import_commands.h"

#include "recorder_and_import/imports/direct_import.h"
#include "recorder_and_import/imports/world_import_command.h"

namespace qx::commands {

Result<nlohmann::ordered_json> worlds_import_offline(App app, const db::AppDb& db,
                                                     std::string profile_id, std::string mode,
                                                     std::optional<std::string> path,
                                                     Runtime& runtime,
                                                     downloads::WorkInProgress& work) {
  // Named so that the hold lives until the function returns, covering the whole import.
  const auto held = QX_TRY(work.begin_work());
  return imports::worlds_import_offline(app, db, runtime, profile_id, mode, path);
}

Result<nlohmann::ordered_json> mods_import_direct(const db::AppDb& db, std::string profile_id,
                                                  std::string importer_id, Shell& shell,
                                                  Runtime& runtime,
                                                  downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  // The import layer takes the shell and runtime ahead of the db, unlike the order of this body's
  // parameters.
  return imports::mods_import_direct(shell, runtime, db, profile_id, importer_id);
}

}  // namespace qx::commands
