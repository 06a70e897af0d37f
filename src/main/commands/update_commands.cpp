/*
 * Connects the update commands to the updater. Reading the state and checking for updates go
 * straight through. Installing an update and downloading a staged build first take a
 * WorkInProgress hold, kept until they return. updates_install starts from the system InstallOps,
 * overrides three hooks and then calls install_update.
 */
#include "main/commands/update_commands.h"

#include "main/startup/leftover_exe.h"
#include "platform/paths.h"
#include "updater/staged_build.h"
#include "updater/update_check.h"
#include "updater/update_install.h"

namespace qx::commands {

db::UpdateStatus updates_state(const UpdaterState& updater) {
  return updater.status();
}

db::UpdateStatus updates_check(App app, UpdaterState& updater, http::Engine& engine,
                               const SiteConfig& site, const OnlineLimits& limits) {
  return updater::check_for_updates(app, updater, engine, site, limits.update_check);
}

Result<db::UpdateStatus> updates_install(App app, UpdaterState& updater,
                                         downloads::DownloadTracker& tracker, http::Engine& engine,
                                         const SiteConfig& site, Runtime& runtime,
                                         telemetry::Telemetry& telemetry,
                                         downloads::WorkInProgress& work) {
  // A refused hold, such as while data is being cleared, ends the call before anything is
  // downloaded.
  const auto held = QX_TRY(work.begin_work());
  updater::InstallOps ops = updater::InstallOps::system();
  // The path of a leftover executable comes from the startup helper, not from the system defaults.
  ops.previous_exe = startup::leftover_exe_path;
  // Each time the install calls this hook, it records one client_download telemetry event.
  ops.record_download = [&telemetry] { telemetry.record_event("client_download"); };
  // runtime and shell are captured by reference, so the hook may only run while both still exist.
  ops.exit_after = [&runtime, &shell = app.shell()](std::chrono::milliseconds delay) {
    updater::exit_after_update(runtime, shell, delay);
  };
  return updater::install_update({app, updater, tracker, engine, site}, ops);
}

Result<std::string> system_download_staged_build(App app, downloads::DownloadTracker& tracker,
                                                 const std::string& sha, http::Engine& engine,
                                                 const SiteConfig& site,
                                                 downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  // The app data folder goes along with the app, tracker, engine and site to the staged-build
  // download.
  return updater::download_staged_build({app, tracker, engine, site, paths::app_data_dir()}, sha);
}

}  // namespace qx::commands
