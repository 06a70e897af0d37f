#include "main/app_main.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "db/game_root.h"
#include "discord_rpc/discord_rpc_manager.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "main/commands/command_table.h"
#include "main/startup/big_stack_thread.h"
#include "main/startup/sweep_at_start.h"
#include "minecraft/java/java_probe_memo.h"
#include "minecraft/launch/launcher_state.h"
#include "mods/modrinth_api.h"
#include "platform/http/http.h"
#include "platform/paths.h"
#include "platform/site_config.h"
#include "platform/thread_set.h"
#include "recorder_and_import/recorder/recorder_state.h"
#include "telemetry/telemetry.h"
#include "updater/updater_state.h"

namespace qx {

StartupEnv StartupEnv::system() {
  StartupEnv env;
  env.current_exe = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
  };
  env.leftover = startup::LeftoverOps::system();
  env.open_db = [] { return db::open_app_db(); };
  env.run_on_big_stack = startup::run_on_big_stack;
  env.err = &std::cerr;
  return env;
}

namespace {

int fatal(const StartupEnv& env, std::string_view message, std::string_view cause) {
  std::ostream& out = env.err != nullptr ? *env.err : std::cerr;
  out << message << ": " << cause << std::endl;
  return kFatalExitStatus;
}

void step(const StartupEnv& env, std::string_view name) {
  if (env.on_step) env.on_step(name);
}

}  // namespace

Application::~Application() {
  shut_down_states(states);
}

void shut_down_states(const StateRegistry& states) {
  if (auto launcher = states.get<minecraft::LauncherState>()) launcher->shutdown();
  // Recordings the page never finished keep what they were handed.
  if (auto rec = states.get<recorder::RecorderState>()) rec->shutdown();
}

Status register_app_states(Shell& shell, std::shared_ptr<db::AppDb> db, Application& app,
                           const std::function<void(std::string_view step)>& on_step,
                           const std::optional<SiteConfig>& site_override,
                           const OnlineLimits& limits) {
  const auto step = [&](std::string_view name) {
    if (on_step) on_step(name);
  };
  // The maker's site, as this build was configured unless start-up was given one.
  auto site = std::make_shared<SiteConfig>(site_override.value_or(SiteConfig::from_build()));
  // The other shared states, each created once.
  step("launcher");
  auto launcher = std::make_shared<minecraft::LauncherState>();
  step("updater");
  auto updater = std::make_shared<UpdaterState>(*site);
  step("tracker");
  auto tracker = downloads::new_download_tracker();
  step("recorder");
  auto rec = std::make_shared<recorder::RecorderState>();

  // The asynchronous runtime and the one HTTP engine (commands reach it as a
  // service): the presence and the telemetry below use both.
  step("runtime");
  app.runtime = std::make_unique<Runtime>(shell);
  auto engine = std::make_shared<http::Engine>();
  // The catalogue's address and request limits, one for every catalogue call.
  auto catalogue = std::make_shared<mods::ModrinthSettings>();
  // The online requests' time limits, for the services below and the commands.
  auto online_limits = std::make_shared<OnlineLimits>(limits);

  // Discord presence: its config and worker threads start here.
  step("discord");
  discord_rpc::IpcSettings ipc;
  ipc.folders = discord_rpc::IpcSettings::default_folders();
  ipc.exchange_limit = limits.presence_exchange;
  discord_rpc::DiscordTimings presence_timings;
  presence_timings.fetch_limit = limits.presence_feed;
  // Registered as what the launch asks of it.
  std::shared_ptr<discord_rpc::Presence> presence =
      std::make_shared<discord_rpc::DiscordRpcManager>(*db, *engine, *site, std::move(ipc),
                                                       presence_timings);

  // The telemetry loop, always; it reads the setting at every flush.
  step("telemetry");
  telemetry::TelemetryTimings telemetry_timings;
  telemetry_timings.request_limit = limits.telemetry_request;
  auto telemetry =
      std::make_shared<telemetry::Telemetry>(*db, *engine, *app.runtime, *site, telemetry_timings);
  telemetry->start_flush_loop();
  // The start-up usage event, when the player allows it.
  step("client_use");
  if (db::get_settings(*db).enableTelemetry) telemetry->record_event("client_use");

  // The states and services registered in their fixed order, the store first.
  step("register");
  // The Microsoft tokens' store, shared by the sign-in, account removal and the
  // launch. Its vault is found off the main thread: the Secret Service is
  // reached over the desktop bus, which the first paint must not wait for.
  std::shared_ptr<auth::MsTokenStore> tokens = auth::open_ms_token_store(paths::app_data_dir());
  app.runtime->spawn_blocking([tokens] { (void)tokens->vault(); });
  // Background downloads queue their file work on the runtime's blocking pool.
  std::shared_ptr<Runtime> runtime(app.runtime.get(), [](Runtime*) {});
  // What the launches learnt of the Java runtimes, for the launcher's whole run.
  auto java_probes = std::make_shared<minecraft::JavaProbeMemo>();
  // The downloads and installs under way, which clearing the data waits for.
  auto work = std::make_shared<downloads::WorkInProgress>();
  for (const Status& s :
       {app.states.manage(std::move(db)), app.states.manage(launcher), app.states.manage(updater),
        app.states.manage(tracker), app.states.manage(rec), app.states.manage(presence),
        app.states.manage(engine), app.states.manage(tokens), app.states.manage(runtime),
        app.states.manage(site), app.states.manage(telemetry), app.states.manage(catalogue),
        app.states.manage(online_limits), app.states.manage(java_probes), app.states.manage(work)})
    if (!s.ok()) return s;
  return ok();
}

int run_app(Shell& shell, const StartupEnv& env, Application& app) {
  // First the data folder: nothing else starts while another launcher runs on it.
  step(env, "claim");
  auto claimed = startup::claim_data_folder(
      db::app_data_dir(), [&shell] { shell.post([&shell] { (void)shell.show_window("main"); }); },
      env.claim);
  if (!claimed.ok()) return fatal(env, "Could not claim the data folder", claimed.message());
  if (!claimed->claim) {
    std::ostream& out = env.err != nullptr ? *env.err : std::cerr;
    out << claimed->sentence << std::endl;
    return claimed->handed_over ? 0 : kFatalExitStatus;
  }
  const std::unique_ptr<startup::DataFolderClaim> claim = std::move(claimed->claim);

  // What this run writes is newer than this; the margin covers the coarse
  // clock that file times are stamped with.
  const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
  // Then the previous executable a self-update left behind, on a thread of
  // start-up's own that ends with this run.
  step(env, "leftover");
  ThreadSet startup_threads;
  if (auto s = startup::remove_leftover_exe(env.current_exe ? env.current_exe() : std::nullopt,
                                            env.leftover, startup_threads);
      !s.ok())
    return fatal(env, "failed to start the leftover cleanup thread", s.message());

  // The store.
  step(env, "store");
  auto opened = env.open_db();
  if (!opened.ok()) return fatal(env, "Failed to initialize Quarrix database", opened.message());
  auto db = std::make_shared<db::AppDb>(std::move(*opened));
  startup::SweepRoots leftovers = startup::sweep_roots(*db);

  if (auto s = register_app_states(
          shell, std::move(db), app, [&env](std::string_view name) { step(env, name); }, env.site,
          env.limits);
      !s.ok())
    return fatal(env, "failed to register a shared state", s.message());
  // What a killed run left half-written goes, off the main thread.
  startup::sweep_leftovers_at_start(*app.runtime, std::move(leftovers), started);
  // The one command handler.
  app.dispatcher =
      std::make_unique<ipc::Dispatcher>(command_table(), shell, app.states, *app.runtime);

  // The application context, built on a thread with a large stack.
  step(env, "context");
  Status context = ok();
  const Status spawned = env.run_on_big_stack(startup::kContextStackBytes, [&] {
    try {
      context = shell.prepare_context();
    } catch (const std::exception& e) {
      context = err(e.what());
    }
  });
  if (!spawned.ok()) {
    std::ostream& out = env.err != nullptr ? *env.err : std::cerr;
    out << spawned.message() << std::endl;
    return kFatalExitStatus;
  }
  if (!context.ok())
    return fatal(env, "The generated application context failed during its creation",
                 context.message());

  // The event loop, for the life of the application.
  step(env, "run");
  const Status ran = shell.run(*app.dispatcher);
  // The process ends soon after: no thread of the states may run into its exit.
  shut_down_states(app.states);
  if (!ran.ok()) return fatal(env, "Error running Quarrix Client", ran.message());
  return 0;
}

int app_main(Shell& shell) {
  // Never destroyed: see Application.
  static Application* const app = new Application();
  const int status = run_app(shell, StartupEnv::system(), *app);
  if (status != 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace qx
