#pragma once
// Thin bodies over the launch files of a profile's folder: the HUD file's skin
// name, the options presets and the options backup.

#include <string>

#include "db/app_db.h"
#include "main/ipc/command_spec.h"
#include "minecraft/launch/performance_preset.h"
#include "platform/result.h"

namespace qx::commands {

inline constexpr const char* kModInstallsUnavailable =
    "Mod installs are not available in this build.";

// The catalogue project installer handed to "opt_apply_preset". Not a declared
// parameter: it reads nothing from the call. Until the catalogue install is
// wired here, every install fails with kModInstallsUnavailable, which the
// preset reports as one warning per project.
struct ModInstallerParam {
  using value_type = minecraft::ProjectInstaller;
  ipc::ParamInfo info() const { return {}; }
  Result<value_type> read(const ipc::CallContext&, const ipc::CommandCall&) const {
    return value_type([](const db::ProfileRecord&, const std::string&,
                         const std::string&) -> Result<minecraft::ProjectInstall> {
      return err(kModInstallsUnavailable);
    });
  }
};
constexpr ModInstallerParam mod_installer() {
  return {};
}

Status profiles_save_skin(const db::AppDb& db, std::string profile_id, std::string skin_name);
Result<bool> opt_restore_options(const db::AppDb& db, std::string profile_id);
// Reads this machine's memory and processor count for the preset's sizes.
Result<minecraft::PresetOutcome> opt_apply_preset(minecraft::ProjectInstaller install,
                                                  const db::AppDb& db, std::string profile_id,
                                                  std::string preset_id, bool install_mods);

}  // namespace qx::commands
