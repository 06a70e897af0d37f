// The world import's archive picker in the real GTK launcher: a native dialog
// with the import's title; Escape cancels it and the call answers null.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "launcher_harness.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

// The X window id of the top-level window titled exactly `title`, or empty.
std::string window_titled(const std::string& title) {
  std::string out;
  if (FILE* p = ::popen("xwininfo -root -tree 2>/dev/null", "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
      const std::string line = buf;
      if (line.find("\"" + title + "\"") == std::string::npos) continue;
      const std::size_t at = line.find("0x");
      if (at != std::string::npos && out.empty()) out = line.substr(at, line.find(' ', at) - at);
    }
    ::pclose(p);
  }
  return out;
}

TEST(WorldPicker, ArchivePickerShowsItsTitleAndEscapeCancels) {
  QX_REQUIRE_DISPLAY();
  OfflineHome offline;

  const int status = run_launcher([&](gtk::GtkShell& shell) {
    const auto listed = post_ipc(shell, "main", "profiles_list", nlohmann::json::object());
    ASSERT_EQ(listed["ok"], true) << listed;
    const auto profile = listed["value"]["profiles"][0];
    const std::filesystem::path saves =
        std::filesystem::path(profile["gameDir"].get<std::string>()) / "saves";
    // The call runs on a thread of its own, which can only end when the
    // picker closes: joined once it has answered, left behind when a check
    // below fails first (a future from std::async would wait for it).
    auto answer = std::make_shared<std::promise<nlohmann::json>>();
    const std::shared_future<nlohmann::json> reply = answer->get_future().share();
    std::thread call([&shell, answer, id = profile["id"]] {
      answer->set_value(post_ipc(shell, "main", "worlds_import_offline",
                                 {{"profileId", id}, {"mode", "zip"}, {"path", nullptr}}));
    });
    const auto check = [&] {
      const std::string title = "Select Minecraft World Archive (.zip / .mcworld)";
      std::string id;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((id = window_titled(title)).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_FALSE(id.empty()) << "no window titled " << title;
      EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
          << "answered while the picker is open";
      // The dialog takes the focus on its own only with a window manager. It can
      // be listed before it is mapped, when X refuses the focus, and xdotool's
      // --sync then waits for a focus that never comes: bound each try, and press
      // again until the call answers.
      const std::string key =
          "timeout 5 xdotool windowfocus --sync " + id + " key Escape 2>/dev/null";
      for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
           std::chrono::steady_clock::now() < until &&
           reply.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;) {
        if (std::system(key.c_str()) == 0) reply.wait_for(std::chrono::seconds(5));
      }
      ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << "the picker did not close on Escape";
      EXPECT_EQ(reply.get().dump(), R"({"ok":true,"value":null})");
      EXPECT_FALSE(std::filesystem::exists(saves));
    };
    check();
    if (reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      call.join();
    else
      call.detach();
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx::testing
