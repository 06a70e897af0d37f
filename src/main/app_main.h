#pragma once
// The program's start-up: brings the back end up in a fixed order and hands the
// main thread to the shell's event loop.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "db/app_db.h"
#include "main/ipc/dispatcher.h"
#include "main/online_limits.h"
#include "main/startup/data_folder_claim.h"
#include "main/startup/leftover_exe.h"
#include "platform/runtime.h"
#include "platform/shell/shell.h"
#include "platform/shell/state_registry.h"
#include "platform/site_config.h"

namespace qx {

inline constexpr int kFatalExitStatus = 101;

// What start-up reaches outside the process, replaceable in tests.
struct StartupEnv {
  // The running executable's path; nullopt when the system cannot tell.
  std::function<std::optional<std::filesystem::path>()> current_exe;
  startup::LeftoverOps leftover;
  // Opens the store (read, seeded and migrated).
  std::function<Result<db::AppDb>()> open_db;
  // Runs `fn` on a new thread with the given stack and waits for it.
  std::function<Status(std::size_t stack_bytes, std::function<void()> fn)> run_on_big_stack;
  std::ostream* err = nullptr;
  // Told the name of each start-up step as it begins (tests follow the order).
  std::function<void(std::string_view step)> on_step;
  // The maker's site; nothing means the one this build was configured with.
  std::optional<SiteConfig> site;
  // The online requests' time limits.
  OnlineLimits limits;
  // One launcher per data folder: the hand-over's limits.
  startup::ClaimOptions claim;

  static StartupEnv system();
};

// Everything start-up builds. In the product it lives until the process ends:
// tasks may use the shared states up to the last moment. Destroying it shuts
// the states down first (shut_down_states), while their threads may still use
// the registry.
struct Application {
  StateRegistry states;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<ipc::Dispatcher> dispatcher;

  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();
};

// The application closes: the shared states end and join the threads they own
// (the launcher's game watching, the recorder's hotkeys; a running game goes
// on) and the recordings still open are closed. Idempotent.
void shut_down_states(const StateRegistry& states);

// Start-up between the store and the application context: the shared states, the runtime (kept
// in `app`) and the process-wide services, created once each and registered in
// their fixed order (the store first). `on_step` is told each step as it begins;
// `site` replaces the build's site when given; `limits` bound the online
// requests. Tests build the running app with it, as start-up does.
Status register_app_states(Shell& shell, std::shared_ptr<db::AppDb> db, Application& app,
                           const std::function<void(std::string_view step)>& on_step = {},
                           const std::optional<SiteConfig>& site = std::nullopt,
                           const OnlineLimits& limits = {});

// Start-up, the event loop, and the fatal stops. Returns 0 when the loop ended
// without error, otherwise kFatalExitStatus after writing the message and its
// cause to `env.err`. Either way, no thread that start-up or the states
// started runs on once it has returned. Another launcher running on the data
// folder is asked to present its main window instead, and start-up ends at once
// with one sentence on `env.err`: status 0 when it was asked, kFatalExitStatus
// when it did not answer. The data folder stays claimed until run_app returns.
int run_app(Shell& shell, const StartupEnv& env, Application& app);

// The entry point for a real shell: the system environment and an Application
// that is never destroyed. A fatal stop ends the process with status 101;
// otherwise it returns 0 once the shell's loop has ended.
int app_main(Shell& shell);

}  // namespace qx
