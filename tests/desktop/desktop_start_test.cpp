// The launcher as the player starts it: app_main in the GTK shell with the
// embedded page, on a fresh data folder. Needs a display (the test command
// starts Xvfb).

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "main/app_main.h"
#include "platform/shell/embedded_page.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

nlohmann::json wait_for(gtk::GtkShell& shell, const std::string& expr) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  for (;;) {
    auto r = shell.call_in_page("main", "return (" + expr + ") || null;");
    if (r.ok() && !r->is_null()) return *r;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(Desktop, StartsAndListsTheSeededProfilesThroughTheBridge) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs DISPLAY (the test command starts Xvfb)";
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
  ScopedEnv h("HOME", home.path().string());
  // Nothing may reach out: any request fails at once on a closed loopback port.
  ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:9");
  ScopedEnv proxy_lower("https_proxy", "http://127.0.0.1:9");

  auto started = std::chrono::steady_clock::now();
  AssetSource assets(embedded_page_assets());
  std::promise<void> loaded;
  std::once_flag once;
  gtk::GtkShellOptions options;
  options.on_page_loaded = [&](const std::string& label) {
    if (label == "main") std::call_once(once, [&] { loaded.set_value(); });
  };
  // Leaked like the product's: detached start-up threads may still use it.
  auto* shell = new gtk::GtkShell(assets, options);

  std::thread driver([&] {
    if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the page did not load";
      shell->exit_app();
      return;
    }
    auto uri = shell->page_uri("main");
    EXPECT_EQ(uri.ok() ? *uri : "", "quarrix://app/index.html");
    auto text = wait_for(
        *shell, "document.querySelector('[data-testid=profiles]') && document.body.innerText");
    auto painted = std::chrono::steady_clock::now() - started;
    std::printf("start to profiles painted: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(painted).count()));
    ASSERT_TRUE(text.is_string()) << text;
    // The names the back end holds, asked through the same bridge.
    auto listed = shell->call_in_page(
        "main",
        "return JSON.parse(await window.webkit.messageHandlers.qxIpc.postMessage("
        "JSON.stringify({cmd: 'profiles_list', args: {}})));");
    ASSERT_TRUE(listed.ok()) << listed.message();
    ASSERT_EQ((*listed)["ok"], true) << *listed;
    const auto& profiles = (*listed)["value"]["profiles"];
    ASSERT_FALSE(profiles.empty()) << "a fresh store is seeded with profiles";
    for (const auto& p : profiles) {
      std::string name = p["name"].get<std::string>();
      EXPECT_NE(text.get<std::string>().find(name), std::string::npos) << name;
    }

    TempDir shots;
    std::string png = (shots / "main.png").string();
    ASSERT_TRUE(shell->snapshot_png("main", png).ok());
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 1280);
    EXPECT_EQ(cairo_image_surface_get_height(s), 800);
    cairo_surface_destroy(s);
    shell->exit_app();
  });
  int status = app_main(*shell);
  driver.join();
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx::testing
