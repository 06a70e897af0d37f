/*
 * Builds the table that maps each command name the page can call to its body, the thread it runs
 * on and where each argument comes from. A row gives its reply shape, the body function, the
 * command name and a Runs mode. It then lists one argument source per parameter, in parameter
 * order: state<T> with a key for shared state, service<T>() for a shared service, app() and
 * desktop() for shell handles, and text, u32, u64, boolean, byte_list, json_value and their
 * optional_ forms for named fields sent by the page. The table is built on first use and shared
 * from then on.
 */
#include "main/commands/command_table.h"

#include "auth/ms_tokens.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "main/commands/account_commands.h"
#include "main/commands/content_commands.h"
#include "main/commands/download_commands.h"
#include "main/commands/import_commands.h"
#include "main/commands/java_commands.h"
#include "main/commands/launch_file_commands.h"
#include "main/commands/launcher_commands.h"
#include "main/commands/mods_commands.h"
#include "main/commands/online_commands.h"
#include "main/commands/open_commands.h"
#include "main/commands/preflight_commands.h"
#include "main/commands/profile_commands.h"
#include "main/commands/recorder_commands.h"
#include "main/commands/settings_commands.h"
#include "main/commands/system_commands.h"
#include "main/commands/update_commands.h"
#include "main/commands/upload_commands.h"
#include "main/commands/version_commands.h"
#include "minecraft/java/java_probe_memo.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/http/http.h"
#include "platform/runtime.h"
#include "platform/site_config.h"
#include "recorder_and_import/recorder/recorder_state.h"
#include "telemetry/telemetry.h"
#include "updater/updater_state.h"

namespace qx {

using namespace ipc;
using db::AppDb;
using downloads::DownloadTracker;
using minecraft::LauncherState;
using recorder::RecorderState;

// A command joins the table when its body exists; until then the shell answers
// "Command NAME not found", as for any unknown name. Rows are in name order.
const std::vector<CommandSpec>& command_table() {
  // Built once on the first call, under the language's guarantee for function-local statics, and
  // kept for the life of the program. In these rows Reply::Null goes with bodies that answer
  // Status or nothing, and Reply::Value with bodies that answer a value or a Result. Most rows
  // that take the HTTP engine run as Runs::Task. The imports and Java detection run as
  // Runs::BlockingTask because they wait on a picker or a child process. Field names use the
  // page's camelCase spellings, and each state type always uses the same key: db, launcher,
  // tracker, rec or updater.
  static const std::vector<CommandSpec> table = {
      command<Reply::Value, commands::accounts_add_offline>("accounts_add_offline", Runs::Main,
                                                            state<AppDb>("db"), text("username")),
      command<Reply::Value, commands::accounts_list>("accounts_list", Runs::Main,
                                                     state<AppDb>("db")),
      command<Reply::Null, commands::accounts_remove>("accounts_remove", Runs::Main,
                                                      state<AppDb>("db"), text("id"),
                                                      service<auth::MsTokenStore>()),
      command<Reply::Null, commands::accounts_set_active>("accounts_set_active", Runs::Main,
                                                          state<AppDb>("db"), text("id")),
      command<Reply::Value, commands::accounts_sign_in_microsoft>(
          "accounts_sign_in_microsoft", Runs::BlockingTask, app(), state<AppDb>("db"),
          service<http::Engine>(), service<auth::MsTokenStore>()),
      command<Reply::Value, commands::debug_report>("debug_report", Runs::Main, state<AppDb>("db"),
                                                    state<LauncherState>("launcher"),
                                                    text("profileId")),
      command<Reply::Null, commands::downloads_cancel>("downloads_cancel", Runs::Main, text("id"),
                                                       app(), state<DownloadTracker>("tracker")),
      command<Reply::Value, commands::downloads_list>("downloads_list", Runs::Main,
                                                      state<DownloadTracker>("tracker")),
      command<Reply::Value, commands::launcher_logs>("launcher_logs", Runs::Main,
                                                     state<LauncherState>("launcher")),
      command<Reply::Null, commands::launcher_play>(
          "launcher_play", Runs::Task, service<http::Engine>(), service<Runtime>(),
          service<SiteConfig>(), service<auth::MsTokenStore>(), service<minecraft::JavaProbeMemo>(),
          app(), state<AppDb>("db"), state<LauncherState>("launcher"),
          state<DownloadTracker>("tracker"), text("profileId"), optional_text("serverAddress")),
      command<Reply::Value, commands::launcher_preflight>("launcher_preflight", Runs::Main,
                                                          state<AppDb>("db"), text("profileId")),
      command<Reply::Value, commands::launcher_preflight_fix>("launcher_preflight_fix", Runs::Main,
                                                              state<AppDb>("db"), text("profileId"),
                                                              text_list("issueIds")),
      command<Reply::Null, commands::launcher_preflight_ignore>(
          "launcher_preflight_ignore", Runs::Main, state<AppDb>("db"), text_list("issueIds")),
      command<Reply::Null, commands::launcher_preflight_reset>("launcher_preflight_reset",
                                                               Runs::Main, state<AppDb>("db")),
      command<Reply::Value, commands::launcher_status>("launcher_status", Runs::Main,
                                                       state<LauncherState>("launcher")),
      command<Reply::Null, commands::launcher_stop>("launcher_stop", Runs::Main,
                                                    state<LauncherState>("launcher")),
      command<Reply::Value, commands::mods_deploy_quarrix_pack>(
          "mods_deploy_quarrix_pack", Runs::Task, service<http::Engine>(), state<AppDb>("db"),
          text("profileId"), service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::mods_detect_importers>("mods_detect_importers", Runs::Main,
                                                             state<AppDb>("db"), text("profileId")),
      command<Reply::Value, commands::mods_import_direct>(
          "mods_import_direct", Runs::BlockingTask, state<AppDb>("db"), text("profileId"),
          text("importerId"), desktop(), service<Runtime>(), service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::mods_install>(
          "mods_install", Runs::Task, service<http::Engine>(), state<AppDb>("db"),
          text("profileId"), text("slug"), optional_text("kind"),
          service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::mods_install_modpack>(
          "mods_install_modpack", Runs::Task, service<http::Engine>(), state<AppDb>("db"),
          text("slug"), text("title"), service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::mods_list_installed>("mods_list_installed", Runs::Main,
                                                           state<AppDb>("db"), text("profileId"),
                                                           optional_text("kind")),
      command<Reply::Null, commands::mods_remove>("mods_remove", Runs::Main, state<AppDb>("db"),
                                                  text("profileId"), text("fileName"),
                                                  optional_text("kind")),
      command<Reply::Value, commands::mods_search>(
          "mods_search", Runs::Task, service<http::Engine>(), service<mods::ModrinthSettings>(),
          text("query"), text("mcVersion"), text("loader"), text("projectType"),
          optional_u32("offset")),
      command<Reply::Null, commands::mods_toggle>("mods_toggle", Runs::Main, state<AppDb>("db"),
                                                  text("profileId"), text("fileName"),
                                                  optional_text("kind")),
      command<Reply::Value, commands::mods_upload_file>(
          "mods_upload_file", Runs::Main, state<AppDb>("db"), text("profileId"), text("path"),
          optional_text("kind"), optional_byte_list("bytes")),
      command<Reply::Null, commands::open_external>("open_external", Runs::Main, desktop(),
                                                    text("url")),
      command<Reply::Null, commands::open_folder>("open_folder", Runs::Main, desktop(),
                                                  text("dirPath")),
      command<Reply::Value, commands::opt_apply_preset>(
          "opt_apply_preset", Runs::Task, service<http::Engine>(), state<AppDb>("db"),
          text("profileId"), text("presetId"), boolean("installMods"),
          service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::opt_restore_options>("opt_restore_options", Runs::Main,
                                                           state<AppDb>("db"), text("profileId")),
      command<Reply::Value, commands::profiles_create>(
          "profiles_create", Runs::Main, state<AppDb>("db"), text("name"), text("mcVersion"),
          text("modLoader"), text("kind"), service<http::Engine>(), service<Runtime>(),
          service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::profiles_import_zip>("profiles_import_zip", Runs::Main,
                                                           state<AppDb>("db"), text("path"),
                                                           optional_byte_list("bytes")),
      command<Reply::Value, commands::profiles_list>("profiles_list", Runs::Main,
                                                     state<AppDb>("db")),
      command<Reply::Null, commands::profiles_remove>("profiles_remove", Runs::Main,
                                                      state<AppDb>("db"), text("id")),
      command<Reply::Value, commands::profiles_save>("profiles_save", Runs::Main,
                                                     state<AppDb>("db"), profile_record("profile")),
      command<Reply::Value, commands::profiles_save_hud>("profiles_save_hud", Runs::Main,
                                                         state<AppDb>("db"), text("profileId"),
                                                         json_value("layout")),
      command<Reply::Null, commands::profiles_save_skin>("profiles_save_skin", Runs::Main,
                                                         state<AppDb>("db"), text("profileId"),
                                                         text("skinName")),
      command<Reply::Null, commands::profiles_set_active>("profiles_set_active", Runs::Main,
                                                          state<AppDb>("db"), text("id")),
      command<Reply::Value, commands::recorder_finish_file>(
          "recorder_finish_file", Runs::Main, state<RecorderState>("rec"), text("id")),
      command<Reply::Value, commands::recorder_get_videos_dir>("recorder_get_videos_dir",
                                                               Runs::Main),
      command<Reply::Null, commands::recorder_hud_action>("recorder_hud_action", Runs::Main, app(),
                                                          text("action")),
      command<Reply::Null, commands::recorder_hud_sync>("recorder_hud_sync", Runs::Main, app(),
                                                        boolean("recording"), boolean("paused"),
                                                        u64("elapsedSec"), boolean("micOn")),
      command<Reply::Null, commands::recorder_open_videos_dir>("recorder_open_videos_dir",
                                                               Runs::Main, desktop()),
      command<Reply::Null, commands::recorder_set_floating_hud>("recorder_set_floating_hud",
                                                                Runs::Main, app(), boolean("open")),
      command<Reply::Null, commands::recorder_set_hotkeys>("recorder_set_hotkeys", Runs::Main,
                                                           app(), state<RecorderState>("rec"),
                                                           text("toggleKey"), text("pauseKey")),
      command<Reply::Value, commands::recorder_start_file>(
          "recorder_start_file", Runs::Main, state<RecorderState>("rec"), text("ext")),
      command<Reply::Value, commands::recorder_write_chunk>("recorder_write_chunk", Runs::Main,
                                                            state<RecorderState>("rec"), text("id"),
                                                            byte_list("bytes")),
      command<Reply::Null, commands::settings_clear_data>(
          "settings_clear_data", Runs::Main, state<AppDb>("db"), state<LauncherState>("launcher"),
          service<downloads::WorkInProgress>(), boolean("deleteGameFiles")),
      command<Reply::Value, commands::settings_get>("settings_get", Runs::Main, state<AppDb>("db")),
      command<Reply::Value, commands::settings_save>("settings_save", Runs::Main,
                                                     state<AppDb>("db"), json_value("patch")),
      command<Reply::Value, commands::site_news_feed>(
          "site_news_feed", Runs::Task, service<http::Engine>(), service<SiteConfig>(),
          service<OnlineLimits>()),
      command<Reply::Value, commands::system_detect_java>("system_detect_java", Runs::BlockingTask),
      command<Reply::Value, commands::system_download_staged_build>(
          "system_download_staged_build", Runs::Task, app(), state<DownloadTracker>("tracker"),
          text("sha"), service<http::Engine>(), service<SiteConfig>(),
          service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::system_install_java>(
          "system_install_java", Runs::Task, service<http::Engine>(), app(),
          state<DownloadTracker>("tracker"), u32("major"), service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::system_metrics>("system_metrics", Runs::Main,
                                                      state<LauncherState>("launcher")),
      command<Reply::Value, commands::system_server_status>(
          "system_server_status", Runs::Task, service<http::Engine>(), service<SiteConfig>(),
          service<OnlineLimits>(), text("address")),
      command<Reply::Null, commands::telemetry_report>(
          "telemetry_report", Runs::BlockingTask, service<telemetry::Telemetry>(), text("event"),
          text("platform"), text("version"), text("clientId")),
      command<Reply::Value, commands::updates_check>(
          "updates_check", Runs::Task, app(), state<UpdaterState>("updater"),
          service<http::Engine>(), service<SiteConfig>(), service<OnlineLimits>()),
      command<Reply::Value, commands::updates_install>(
          "updates_install", Runs::Task, app(), state<UpdaterState>("updater"),
          state<DownloadTracker>("tracker"), service<http::Engine>(), service<SiteConfig>(),
          service<Runtime>(), service<telemetry::Telemetry>(),
          service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::updates_state>("updates_state", Runs::Main,
                                                     state<UpdaterState>("updater")),
      command<Reply::Value, commands::upload_stage_begin>("upload_stage_begin", Runs::Main,
                                                          text("fileName")),
      command<Reply::Value, commands::upload_stage_chunk>("upload_stage_chunk", Runs::Main,
                                                          text("stagedPath"), text("chunkB64")),
      command<Reply::Null, commands::upload_stage_cleanup>("upload_stage_cleanup", Runs::Main,
                                                           text("stagedPath")),
      command<Reply::Null, commands::versions_delete_installed>(
          "versions_delete_installed", Runs::Main, state<AppDb>("db"), text("versionId")),
      command<Reply::Value, commands::versions_download>(
          "versions_download", Runs::Task, service<http::Engine>(), service<Runtime>(), app(),
          state<AppDb>("db"), state<DownloadTracker>("tracker"), text("mcVersion"),
          optional_text("modLoader"), service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::versions_install_fabric>(
          "versions_install_fabric", Runs::Task, service<http::Engine>(), state<AppDb>("db"),
          text("mcVersion"), optional_text("loaderVersion"), service<downloads::WorkInProgress>()),
      command<Reply::Value, commands::versions_list>("versions_list", Runs::Task,
                                                     service<http::Engine>(), state<AppDb>("db"),
                                                     optional_boolean("includeSnapshots")),
      command<Reply::Value, commands::worlds_import_offline>(
          "worlds_import_offline", Runs::BlockingTask, app(), state<AppDb>("db"), text("profileId"),
          text("mode"), optional_text("path"), service<Runtime>(),
          service<downloads::WorkInProgress>()),
  };
  // Callers share this one vector by reference. Nothing here checks that names are unique or that
  // rows stay in name order, so both must be kept by hand when a row is added.
  return table;
}

}  // namespace qx
