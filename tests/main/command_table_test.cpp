/*
 * Checks the bound command table against a fixed list of every command the page may call. Each
 * kCommands row is a pipe-separated string of name, where it runs, reply form and parameters.
 * describe() renders a CommandSpec from command_table() in the same form, so each bound command
 * compares to its row as a string. One test checks the list's own counts. The other requires each
 * bound command to appear once and match its row; rows with no bound command go unchecked there.
 */
#include "main/commands/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qx {
namespace {

// Every command the page may call: name, where it runs (a "blocking task" is a
// task on the blocking pool: it waits for the player or for child processes),
// its result form (null
// or a value) and its parameters in declared order: shared states by key,
// process-wide services as service<TYPE>, the `app` and `desktop` handles, and
// the page's arguments with their types. A row joins command_table()
// when its body exists; whatever has joined must match this list exactly.
const char* const kCommands[] = {
    "accounts_add_offline|main|value|db; username text",
    "accounts_list|main|value|db",
    "accounts_remove|main|null|db; id text; service<auth::MsTokenStore>",
    "accounts_set_active|main|null|db; id text",
    "accounts_sign_in_microsoft|blocking task|value|app; db; service<http::Engine>; "
    "service<auth::MsTokenStore>",
    "debug_report|main|value|db; launcher; profileId text",
    "downloads_cancel|main|null|id text; app; tracker",
    "downloads_list|main|value|tracker",
    "launcher_logs|main|value|launcher",
    "launcher_play|task|null|service<http::Engine>; service<Runtime>; service<SiteConfig>; "
    "service<auth::MsTokenStore>; service<minecraft::JavaProbeMemo>; app; db; launcher; tracker; "
    "profileId text; serverAddress optional text",
    "launcher_preflight|main|value|db; profileId text",
    "launcher_preflight_fix|main|value|db; profileId text; issueIds list of text",
    "launcher_preflight_ignore|main|null|db; issueIds list of text",
    "launcher_preflight_reset|main|null|db",
    "launcher_status|main|value|launcher",
    "launcher_stop|main|null|launcher",
    "mods_deploy_quarrix_pack|task|value|service<http::Engine>; db; profileId text; "
    "service<downloads::WorkInProgress>",
    "mods_detect_importers|main|value|db; profileId text",
    "mods_import_direct|blocking task|value|db; profileId text; importerId text; desktop; "
    "service<Runtime>; service<downloads::WorkInProgress>",
    "mods_install|task|value|service<http::Engine>; db; profileId text; slug text; kind optional "
    "text; service<downloads::WorkInProgress>",
    "mods_install_modpack|task|value|service<http::Engine>; db; slug text; title text; "
    "service<downloads::WorkInProgress>",
    "mods_list_installed|main|value|db; profileId text; kind optional text",
    "mods_remove|main|null|db; profileId text; fileName text; kind optional text",
    "mods_search|task|value|service<http::Engine>; service<mods::ModrinthSettings>; query text; "
    "mcVersion text; loader text; projectType text; offset optional unsigned 32-bit",
    "mods_toggle|main|null|db; profileId text; fileName text; kind optional text",
    "mods_upload_file|main|value|db; profileId text; path text; kind optional text; bytes optional "
    "byte list",
    "open_external|main|null|desktop; url text",
    "open_folder|main|null|desktop; dirPath text",
    "opt_apply_preset|task|value|service<http::Engine>; db; profileId text; presetId text; "
    "installMods boolean; service<downloads::WorkInProgress>",
    "opt_restore_options|main|value|db; profileId text",
    "profiles_create|main|value|db; name text; mcVersion text; modLoader text; kind text; "
    "service<http::Engine>; service<Runtime>; service<downloads::WorkInProgress>",
    "profiles_import_zip|main|value|db; path text; bytes optional byte list",
    "profiles_list|main|value|db",
    "profiles_remove|main|null|db; id text",
    "profiles_save|main|value|db; profile ProfileRecord",
    "profiles_save_hud|main|value|db; profileId text; layout JSON value",
    "profiles_save_skin|main|null|db; profileId text; skinName text",
    "profiles_set_active|main|null|db; id text",
    "recorder_finish_file|main|value|rec; id text",
    "recorder_get_videos_dir|main|value|",
    "recorder_hud_action|main|null|app; action text",
    "recorder_hud_sync|main|null|app; recording boolean; paused boolean; elapsedSec unsigned "
    "64-bit; micOn boolean",
    "recorder_open_videos_dir|main|null|desktop",
    "recorder_set_floating_hud|main|null|app; open boolean",
    "recorder_set_hotkeys|main|null|app; rec; toggleKey text; pauseKey text",
    "recorder_start_file|main|value|rec; ext text",
    "recorder_write_chunk|main|value|rec; id text; bytes byte list",
    "settings_clear_data|main|null|db; launcher; service<downloads::WorkInProgress>; "
    "deleteGameFiles boolean",
    "settings_get|main|value|db",
    "settings_save|main|value|db; patch JSON value",
    "site_news_feed|task|value|service<http::Engine>; service<SiteConfig>; service<OnlineLimits>",
    "system_detect_java|blocking task|value|",
    "system_download_staged_build|task|value|app; tracker; sha text; service<http::Engine>; "
    "service<SiteConfig>; service<downloads::WorkInProgress>",
    "system_install_java|task|value|service<http::Engine>; app; tracker; major unsigned 32-bit; "
    "service<downloads::WorkInProgress>",
    "system_metrics|main|value|launcher",
    "system_server_status|task|value|service<http::Engine>; service<SiteConfig>; "
    "service<OnlineLimits>; address text",
    "telemetry_report|blocking task|null|service<telemetry::Telemetry>; event text; platform "
    "text; version text; clientId text",
    "updates_check|task|value|app; updater; service<http::Engine>; service<SiteConfig>; "
    "service<OnlineLimits>",
    "updates_install|task|value|app; updater; tracker; service<http::Engine>; "
    "service<SiteConfig>; service<Runtime>; service<telemetry::Telemetry>; "
    "service<downloads::WorkInProgress>",
    "updates_state|main|value|updater",
    "upload_stage_begin|main|value|fileName text",
    "upload_stage_chunk|main|value|stagedPath text; chunkB64 text",
    "upload_stage_cleanup|main|null|stagedPath text",
    "versions_delete_installed|main|null|db; versionId text",
    "versions_download|task|value|service<http::Engine>; service<Runtime>; app; db; tracker; "
    "mcVersion text; modLoader optional text; service<downloads::WorkInProgress>",
    "versions_install_fabric|task|value|service<http::Engine>; db; mcVersion text; loaderVersion "
    "optional text; service<downloads::WorkInProgress>",
    "versions_list|task|value|service<http::Engine>; db; includeSnapshots optional boolean",
    "worlds_import_offline|blocking task|value|app; db; profileId text; mode text; path optional "
    "text; service<Runtime>; service<downloads::WorkInProgress>",
};

std::string describe(const ipc::CommandSpec& spec) {
  // Parameters are joined by "; ", and a key is followed by a space and its type only when the
  // type is non-empty. For example, key profileId with type text prints "profileId text", while db
  // prints as a bare key. A command with no parameters ends in "|", as in recorder_get_videos_dir.
  std::string params;
  for (const auto& p : spec.params) {
    if (!params.empty()) params += "; ";
    params += std::string(p.key);
    if (!p.type.empty()) params += " " + std::string(p.type);
  }
  // Any value other than Main or Task prints as "blocking task".
  const char* runs = spec.runs == ipc::Runs::Main   ? "main"
                     : spec.runs == ipc::Runs::Task ? "task"
                                                    : "blocking task";
  // Null prints "null" and every other reply form prints "value".
  return std::string(spec.name) + "|" + runs + "|" +
         (spec.reply == ipc::Reply::Null ? "null" : "value") + "|" + params;
}

TEST(CommandTable, TheFinishedTableHas48MainAnd20TaskCommands) {
  int main = 0, task = 0;
  std::set<std::string> names;
  // A row counts as main only if it contains "|main|". Task and blocking-task rows both count as
  // task, so 48 + 20 covers all 68 rows, and 68 distinct names means no name repeats.
  for (const std::string row : kCommands) {
    names.insert(row.substr(0, row.find('|')));
    (row.find("|main|") != std::string::npos ? main : task)++;
  }
  EXPECT_EQ(names.size(), 68u);
  EXPECT_EQ(main, 48);
  EXPECT_EQ(task, 20);
}

TEST(CommandTable, EveryBoundRowMatchesItsDeclaration) {
  std::map<std::string, std::string> expected;
  // Indexes rows by the text before the first '|', which is the command name.
  for (const std::string row : kCommands) expected[row.substr(0, row.find('|'))] = row;
  std::set<std::string_view> seen;
  for (const auto& spec : command_table()) {
    SCOPED_TRACE(std::string(spec.name));
    // insert's second member is false for a name already seen, which catches a command bound
    // twice.
    EXPECT_TRUE(seen.insert(spec.name).second) << "bound twice";
    // A name missing from the list is fatal and ends the test.
    ASSERT_TRUE(expected.count(std::string(spec.name))) << "not a command";
    // The rendered spec must equal the declared row exactly, including parameter order.
    EXPECT_EQ(describe(spec), expected[std::string(spec.name)]);
  }
}

}  // namespace
}  // namespace qx
