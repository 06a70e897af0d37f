// The floating recorder window and the hotkeys in the real GTK launcher under a
// display: one fixed-size window at the top centre that keeps above others and
// never takes the focus, the relays between it and the main page, and F9
// pressed through XTest reaching the main page.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher_harness.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> windows_titled(const std::string& title) {
  std::vector<std::string> ids;
  std::istringstream tree(run("xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    if (line.find("\"" + title + "\"") == std::string::npos) continue;
    const std::size_t at = line.find("0x");
    if (at != std::string::npos) ids.push_back(line.substr(at, line.find(' ', at) - at));
  }
  return ids;
}

// Whether the X input focus is on `window` or inside it. Other tests open
// windows on the same display at the same time, so the focus may move
// elsewhere meanwhile; what must never happen is that it lands on the HUD.
bool focus_inside(const std::string& window) {
  const unsigned long hud = std::stoul(window, nullptr, 0);
  std::string id = run("xdotool getwindowfocus 2>&1");
  for (int depth = 0; depth < 16; ++depth) {
    unsigned long current = 0;
    try {
      current = std::stoul(id, nullptr, 0);
    } catch (const std::exception&) {
      return false;  // no focus window, or it went away meanwhile
    }
    if (current == hud) return true;
    // Past the root the parent is 0, and "xwininfo -id 0" would wait for a click.
    if (current == 0) return false;
    std::smatch m;
    const std::string tree = run("xwininfo -tree -id " + std::to_string(current) + " 2>&1");
    if (!std::regex_search(tree, m, std::regex("Parent window id: (0x[0-9a-f]+)"))) return false;
    id = m[1].str();
  }
  return false;
}

int info_value(const std::string& info, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(info, m, std::regex(key + ":\\s+(-?\\d+)"))) return -1;
  return std::stoi(m[1]);
}

// The page's root as the window shows it, for failure messages.
std::string page_root(gtk::GtkShell& shell, const std::string& label) {
  const auto r = shell.call_in_page(
      label, "return location.href + ' ' + document.getElementById('root')?.innerHTML;");
  return r.ok() ? r->dump() : r.message();
}

// Installs a recorder of events on a page; `window.__got` collects them.
void record_events(gtk::GtkShell& shell, const std::string& label) {
  auto r = shell.call_in_page(label, R"(
      window.__got = [];
      const before = window.__qxDispatch;
      window.__qxDispatch = (event, payload) => {
        window.__got.push([event, JSON.parse(payload)]);
        if (before) before(event, payload);
      };
      return true;)");
  ASSERT_TRUE(r.ok()) << r.message();
}

TEST(RecorderHud, OneFloatingWindowThatNeverTakesTheFocus) {
  QX_REQUIRE_DISPLAY();
  OfflineHome offline;

  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main", "document.readyState === 'complete'").is_null());
    for (int i = 0; i < 2; ++i) {
      const auto r = post_ipc(shell, "main", "recorder_set_floating_hud", {{"open", true}});
      ASSERT_EQ(r.dump(), R"({"ok":true,"value":null})");
    }
    // A new view reports readyState "complete" for its initial empty document before our
    // page commits, and the page's root still holds the splash backdrop until React mounts:
    // the window is ready once the widget is drawn and listens for the main window's state.
    ASSERT_FALSE(wait_for(shell, "recorder-hud",
                          "document.querySelector('[data-testid=hud-clock]') && "
                          "typeof window.__qxDispatch === 'function'")
                     .is_null())
        << page_root(shell, "recorder-hud");
    std::vector<std::string> ids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ids = windows_titled("Quarrix Recorder")).empty() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ids.size(), 1u);
    const std::string root = run("xwininfo -root");
    const std::string info = run("xwininfo -id " + ids[0]);
    EXPECT_EQ(info_value(info, "Width"), 258) << info;
    EXPECT_EQ(info_value(info, "Height"), 48) << info;
    EXPECT_EQ(info_value(info, "Absolute upper-left X"), (info_value(root, "Width") - 258) / 2)
        << info;
    EXPECT_EQ(info_value(info, "Absolute upper-left Y"), 14) << info;
    const std::string state = run("xprop -id " + ids[0] + " _NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    // GDK keeps the user time on the window, or on a helper window it names.
    std::string user_time = run("xprop -id " + ids[0] + " _NET_WM_USER_TIME");
    std::smatch m;
    const std::string helper = run("xprop -id " + ids[0] + " _NET_WM_USER_TIME_WINDOW");
    if (user_time.find("not found") != std::string::npos &&
        std::regex_search(helper, m, std::regex("window id # (0x[0-9a-f]+)")))
      user_time = run("xprop -id " + m[1].str() + " _NET_WM_USER_TIME");
    EXPECT_NE(user_time.find("_NET_WM_USER_TIME(CARDINAL) = 0\n"), std::string::npos) << user_time;
    EXPECT_FALSE(focus_inside(ids[0])) << "the HUD took the input focus";

    // Relays: main → HUD page, HUD page → main.
    record_events(shell, "recorder-hud");
    record_events(shell, "main");
    EXPECT_EQ(
        post_ipc(shell, "main", "recorder_hud_sync",
                 {{"recording", true}, {"paused", false}, {"elapsedSec", 75}, {"micOn", true}})
            .dump(),
        R"({"ok":true,"value":null})");
    auto got =
        wait_for(shell, "recorder-hud", "window.__got.find(e => e[0] === 'recorder-hud-state')");
    ASSERT_TRUE(got.is_array()) << got;
    EXPECT_EQ(got[1].dump(), R"({"elapsedSec":75,"micOn":true,"paused":false,"recording":true})");
    // The widget itself: its clock shows the time sent beside its two buttons, and the
    // window on the display is drawn rather than left a blank backdrop.
    const auto shown =
        wait_for(shell, "recorder-hud",
                 "document.querySelector('[data-testid=hud-clock]')?.textContent"
                 " === '01:15' && document.querySelector('[data-testid=hud-mic-on]')"
                 " && [...document.querySelectorAll('button')].map(b => b.textContent)");
    ASSERT_TRUE(shown.is_array()) << page_root(shell, "recorder-hud");
    EXPECT_EQ(shown.dump(), R"(["Pause","Stop"])");
    int colours = 0;
    for (const auto drawn_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         colours < 8 && std::chrono::steady_clock::now() < drawn_by;) {
      const std::string count = run("import -window " + ids[0] + " -format %k info: 2>/dev/null");
      colours = std::atoi(count.c_str());
      if (colours < 8) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(colours, 8) << "the floating window shows no widget";
    EXPECT_EQ(post_ipc(shell, "recorder-hud", "recorder_hud_action", {{"action", "stop"}})["ok"],
              true);
    got = wait_for(shell, "main", "window.__got.find(e => e[0] === 'recorder-hud-action')");
    ASSERT_TRUE(got.is_array()) << got;
    EXPECT_EQ(got[1].dump(), R"({"action":"stop"})");

    // F9 pressed on the display reaches the main page.
    EXPECT_EQ(
        post_ipc(shell, "main", "recorder_set_hotkeys", {{"toggleKey", "F9"}, {"pauseKey", "F10"}})
            .dump(),
        R"({"ok":true,"value":null})");
    EXPECT_EQ(std::system("xdotool keydown F9 sleep 0.5 keyup F9"), 0);
    got = wait_for(shell, "main", "window.__got.find(e => e[0] === 'recorder-hotkey')");
    ASSERT_TRUE(got.is_array()) << got;
    EXPECT_EQ(got[1].dump(), R"({"action":"toggle"})");
    EXPECT_FALSE(focus_inside(ids[0])) << "the HUD took the input focus";

    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(post_ipc(shell, "main", "recorder_set_floating_hud", {{"open", false}}).dump(),
                R"({"ok":true,"value":null})");
    EXPECT_FALSE(shell.window_exists("recorder-hud"));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx::testing
