// The launcher starting on a fresh data folder: the page's start-up reads the
// store through the bridge and ends on the shell.

#include <gtest/gtest.h>

#include <cairo.h>

#include "launcher_harness.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

TEST(Desktop, StartsThroughTheBridgeToTheShell) {
  QX_REQUIRE_DISPLAY();
  OfflineHome offline;

  auto started = std::chrono::steady_clock::now();
  int status = run_launcher([&](gtk::GtkShell& shell) {
    auto uri = shell.page_uri("main");
    EXPECT_EQ(uri.ok() ? *uri : "", "quarrix://app/index.html");
    // The splash goes once the start-up's reads through the bridge have answered.
    auto text =
        wait_for(shell, "main",
                 "!document.querySelector('[data-testid=splash]') && "
                 "document.querySelector('[data-testid=title-bar]') && document.body.innerText");
    auto painted = std::chrono::steady_clock::now() - started;
    std::printf("start to shell painted: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(painted).count()));
    ASSERT_TRUE(text.is_string()) << text;
    EXPECT_NE(text.get<std::string>().find("Sign in"), std::string::npos) << text;
    // A fresh store is seeded with profiles, read through the same bridge.
    const auto listed = post_ipc(shell, "main", "profiles_list", nlohmann::json::object());
    ASSERT_EQ(listed["ok"], true) << listed;
    EXPECT_FALSE(listed["value"]["profiles"].empty());

    TempDir shots;
    std::string png = (shots / "main.png").string();
    ASSERT_TRUE(shell.snapshot_png("main", png).ok());
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 1280);
    EXPECT_EQ(cairo_image_surface_get_height(s), 800);
    cairo_surface_destroy(s);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx::testing
