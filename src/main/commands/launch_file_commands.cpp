/*
 * Forwards the skin save and the options restore straight to minecraft, and runs a performance
 * preset under a work hold with a catalogue installer built here.
 */
#include "main/commands/launch_file_commands.h"

#include "db/profile_update.h"
#include "minecraft/tuning/hud_config.h"
#include "minecraft/tuning/options_presets.h"
#include "mods/install.h"

namespace qx::commands {

Status profiles_save_skin(const db::AppDb& db, std::string profile_id, std::string skin_name) {
  return minecraft::profiles_save_skin(db, profile_id, skin_name);
}

Result<bool> opt_restore_options(const db::AppDb& db, std::string profile_id) {
  return minecraft::opt_restore_options(db, profile_id);
}

Result<minecraft::PresetOutcome> opt_apply_preset(http::Engine& engine, const db::AppDb& db,
                                                  std::string profile_id, std::string preset_id,
                                                  bool install_mods,
                                                  downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  mods::InstallOptions options;
  // The placement guard is taken once from the profile id and reused by every install the preset
  // asks for.
  options.placement = db::profile_placement_guard(db, profile_id);
  // Captures engine and options by reference, so the installer is valid only while
  // apply_performance_preset below is running.
  const minecraft::ProjectInstaller install =
      [&engine, &options](const db::ProfileRecord& profile, const std::string& slug,
                          const std::string& kind) -> Result<minecraft::ProjectInstall> {
    auto report = mods::install_modrinth_project(engine, profile, slug, kind, options);
    // A failed install answers its error; a good report is reduced to its installed and skipped
    // lists, which are moved into the preset's record.
    if (!report.ok()) return std::move(report).error();
    return minecraft::ProjectInstall{std::move(report->installed), std::move(report->skipped)};
  };
  return minecraft::apply_performance_preset(db, profile_id, preset_id, install_mods,
                                             minecraft::this_machine(), install);
}

}  // namespace qx::commands
