#include "main/commands/launch_file_commands.h"

#include "minecraft/launch/hud_config.h"
#include "minecraft/launch/options_presets.h"

namespace qx::commands {

Status profiles_save_skin(const db::AppDb& db, std::string profile_id, std::string skin_name) {
  return minecraft::profiles_save_skin(db, profile_id, skin_name);
}

Result<bool> opt_restore_options(const db::AppDb& db, std::string profile_id) {
  return minecraft::opt_restore_options(db, profile_id);
}

Result<minecraft::PresetOutcome> opt_apply_preset(minecraft::ProjectInstaller install,
                                                  const db::AppDb& db, std::string profile_id,
                                                  std::string preset_id, bool install_mods) {
  return minecraft::apply_performance_preset(db, profile_id, preset_id, install_mods,
                                             minecraft::this_machine(), install);
}

}  // namespace qx::commands
