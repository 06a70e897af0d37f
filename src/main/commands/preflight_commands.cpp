/*
 * Connects the preflight commands to the checks. Each command that takes a profile id first looks
 * the profile up, runs the check and turns its result into JSON. Ignoring and resetting write to
 * the database without any profile. The debug report reads both the database and the launcher
 * state.
 */
#include "main/commands/preflight_commands.h"

#include "db/find_profile.h"
#include "db/preflight_filter.h"
#include "db/result_records.h"
#include "minecraft/checks/debug_report.h"
#include "minecraft/checks/importer_detect.h"
#include "minecraft/checks/preflight.h"

namespace qx::commands {

Result<nlohmann::ordered_json> launcher_preflight(const db::AppDb& db, std::string profile_id) {
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  // The analysis runs in full, and the stored ignore list then removes the ignored warnings from
  // its result.
  return db::to_json_list(db::drop_ignored_issues(db, minecraft::analyze_preflight(profile)));
}

Result<nlohmann::ordered_json> launcher_preflight_fix(const db::AppDb& db, std::string profile_id,
                                                      std::vector<std::string> issue_ids) {
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  // The fix results are shaped into the disabled/notDisabled object by preflight_fix_value.
  return minecraft::preflight_fix_value(minecraft::fix_preflight_issues(profile, issue_ids));
}

Status launcher_preflight_ignore(const db::AppDb& db, std::vector<std::string> issue_ids) {
  // The ids are passed on as given; no profile is looked up or checked here.
  return minecraft::ignore_preflight_issues(db, issue_ids);
}

void launcher_preflight_reset(const db::AppDb& db) {
  minecraft::reset_preflight_ignores(db);
}

Result<std::string> debug_report(const db::AppDb& db, const minecraft::LauncherState& launcher,
                                 std::string profile_id) {
  return minecraft::debug_report(db, launcher, profile_id);
}

Result<nlohmann::ordered_json> mods_detect_importers(const db::AppDb& db, std::string profile_id) {
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  // The detected importers are listed in the order detect_importers returns them.
  return db::to_json_list(minecraft::detect_importers(profile));
}

}  // namespace qx::commands
