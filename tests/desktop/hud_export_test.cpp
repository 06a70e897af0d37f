// The HUD studio's export in the real GTK launcher: WebKit's download lands in
// the XDG download folder, and a second export of the same name gets a new
// name instead of replacing the first file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher_harness.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

namespace stdfs = std::filesystem;

std::string read_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The finished exports in `dir` (WebKit's own part files left out), by name,
// once there are `count` and each holds a whole layout.
std::optional<std::vector<stdfs::path>> exports(const stdfs::path& dir, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::vector<stdfs::path> found;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(dir, ec))
      if (e.path().extension() == ".json") found.push_back(e.path());
    std::sort(found.begin(), found.end());
    bool whole = found.size() == count;
    for (const auto& f : found)
      whole = whole && nlohmann::json::parse(read_text(f), nullptr, false).contains("modules");
    if (whole) return found;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void click(gtk::GtkShell& shell, const std::string& selector) {
  const std::string js = "const e = document.querySelector(" + nlohmann::json(selector).dump() +
                         "); if (!e) return false; e.click(); return true;";
  ASSERT_TRUE(wait_for(shell, "main", "(() => { " + js + " })()") == true)
      << "nothing matches " << selector;
}

TEST(HudExport, TwoExportsLeaveTwoFilesAndTheFirstUntouched) {
  QX_REQUIRE_DISPLAY();
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
  ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:9");
  ScopedEnv proxy_lower("https_proxy", "http://127.0.0.1:9");
  // The player's own download folder, named in user-dirs.dirs.
  const stdfs::path downloads = home / "Heruntergeladen";
  stdfs::create_directories(home / "config");
  ASSERT_TRUE(
      fs::write_file(home / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n")
          .ok());

  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main", "!!document.querySelector('[data-testid=\"title-bar\"]')")
                     .is_null());
    click(shell, "[data-nav=\"hud\"]");
    // The export is named after the active profile: wait until the studio has it.
    ASSERT_FALSE(wait_for(shell, "main",
                          "[...document.querySelectorAll('button')].some(b => "
                          "b.textContent.includes('Save HUD') && !b.disabled)")
                     .is_null());
    click(shell, "button[title=\"Export JSON\"]");
    const auto first = exports(downloads, 1);
    ASSERT_TRUE(first) << "no export in " << downloads;
    const stdfs::path first_file = first->front();
    EXPECT_EQ(first_file.filename().string().rfind("quarrix-hud-", 0), 0u) << first_file;
    const std::string first_text = read_text(first_file);

    // Another layout under the same name.
    click(shell, "[data-preset=\"minimal\"]");
    click(shell, "button[title=\"Export JSON\"]");
    const auto both = exports(downloads, 2);
    ASSERT_TRUE(both) << "no second export in " << downloads;
    const stdfs::path second_file =
        downloads / (first_file.stem().string() + " (2)" + first_file.extension().string());
    std::vector<stdfs::path> expected{first_file, second_file};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*both, expected);
    EXPECT_EQ(read_text(first_file), first_text);
    EXPECT_TRUE(read_text(second_file) != first_text) << "the second export holds the first layout";
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx::testing
