#pragma once
// The launcher as the player starts it: app_main in the GTK shell with the
// embedded page, while a driver thread works the page. Needs a display (the
// test command starts Xvfb).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "main/app_main.h"
#include "platform/shell/embedded_page.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "shell/gtk/shell_harness.h"  // wait_for, post_ipc, QX_REQUIRE_DISPLAY
#include "support/temp_dir.h"

namespace qx::testing {

// A home of the test's own where nothing is reachable: the data folder and the
// home in a fresh folder, and every request failing at once on a closed
// loopback port.
struct OfflineHome {
  TempDir home;
  ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv proxy{"HTTPS_PROXY", "http://127.0.0.1:9"};
  ScopedEnv proxy_lower{"https_proxy", "http://127.0.0.1:9"};
};

// Runs the launcher on this thread and `drive` on another once the main page has
// loaded; the launcher ends when `drive` returns. Gives the start-up's exit status.
// Each run gets its own Application (app_main keeps one per process), so several
// launchers may run one after the other in a test binary.
inline int run_launcher(const std::function<void(gtk::GtkShell&)>& drive) {
  AssetSource assets(embedded_page_assets());
  std::promise<void> loaded;
  std::once_flag once;
  gtk::GtkShellOptions options;
  options.on_page_loaded = [&](const std::string& label) {
    if (label == "main") std::call_once(once, [&] { loaded.set_value(); });
  };
  // Both leaked like the product's: detached threads and tasks may still use them.
  auto* shell = new gtk::GtkShell(assets, options);
  auto* app = new Application();
  std::thread driver([&] {
    if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      ADD_FAILURE() << "the page did not load";
    else
      drive(*shell);
    shell->exit_app();
  });
  const int status = run_app(*shell, StartupEnv::system(), *app);
  driver.join();
  return status;
}

}  // namespace qx::testing
