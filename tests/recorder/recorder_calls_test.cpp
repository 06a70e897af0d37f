// The recorder's commands as the page calls them, on the running app.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "recorder_and_import/recorder/hotkeys.h"
#include "recorder_and_import/recorder/recorder_hud.h"
#include "recorder_and_import/recorder/recorder_state.h"
#include "support/app_harness.h"
#include "support/eventually.h"

namespace qx::recorder {
namespace {

namespace fs = std::filesystem;
using qx::testing::ScopedEnv;

TEST(HudPosition, CentredOnThePrimaryMonitor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    MonitorInfo monitor;
    double x;
  } cases[] = {
      {{0, 0, 1920, 1080, 1.0}, 831},
      {{0, 0, 2560, 1440, 1.5}, 724.3333333333334},
      {{0, 0, 260, 200, 1.0}, 12},
      {{0, 0, 0, 0, 0.0}, 12},  // 0 / 0
      {{0, 0, 1920, 1080, nan}, 12},
      {{1920, 0, 1920, 1080, 1.0}, 1920 + 831},  // a primary monitor right of another
      {{3000, 0, 2560, 1440, 1.5}, 2000 + 724.3333333333334},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(hud_x(c.monitor), c.x, 1e-9) << c.monitor.width << " @" << c.monitor.scale;

  const WindowSpec spec = hud_window_spec(MonitorInfo{0, 0, 1920, 1080, 1.0});
  EXPECT_EQ(spec.label, "recorder-hud");
  EXPECT_EQ(spec.url, "index.html?window=recorder-hud");
  EXPECT_EQ(spec.title, "Quarrix Recorder");
  EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(258, 48));
  // The vertical position is always 14 when a monitor is known.
  EXPECT_EQ(spec.position, std::make_optional(std::make_pair(831.0, 14.0)));
  EXPECT_FALSE(spec.resizable || spec.decorations || spec.focus_on_map || spec.centered ||
               spec.external);
  EXPECT_TRUE(spec.always_on_top && spec.skip_taskbar);
  // With no monitor the spec has no position at all, not a default.
  EXPECT_FALSE(hud_window_spec(std::nullopt).position.has_value());
}

class RecorderCalls : public qx::testing::AppHarness {
 protected:
  // Points HOME and the config directory into the harness's home, so the videos folder and
  // profiles are made inside the test's own tree.
  ScopedEnv home_env{"HOME", home().string()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", (home() / "config").string()};
};

TEST_F(RecorderCalls, RecordsAFileThroughTheDispatcher) {
  const fs::path folder = home() / "Videos" / "Quarrix Recordings";
  // Asking for the videos folder creates it under the home directory.
  EXPECT_EQ(value_of("recorder_get_videos_dir"), folder.string());
  EXPECT_TRUE(fs::is_directory(folder));

  // The extension is taken in lower case, so "Mkv" names a .mkv file.
  const auto started = value_of("recorder_start_file", {{"ext", "Mkv"}});
  const std::string id = started["id"];
  const fs::path path = started["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), folder);
  EXPECT_EQ(path.extension(), ".mkv");

  // Each write returns the total bytes written in the session so far: 3, then 3 + 2 = 5.
  EXPECT_EQ(value_of("recorder_write_chunk", {{"id", id}, {"bytes", {1, 2, 3}}}), 3);
  EXPECT_EQ(value_of("recorder_write_chunk", {{"id", id}, {"bytes", {255, 0}}}), 5);
  // A value above 255 fails argument checking, with an error that begins with this text.
  EXPECT_EQ(error_of("recorder_write_chunk", {{"id", id}, {"bytes", {256}}})
                .rfind("invalid args `bytes` for command `recorder_write_chunk`", 0),
            0u);
  EXPECT_EQ(error_of("recorder_write_chunk", {{"id", "nope"}, {"bytes", {1}}}),
            "Recording session not found.");
  const auto done = value_of("recorder_finish_file", {{"id", id}});
  // Comparing dumps checks the key order as well as the values.
  EXPECT_EQ(done.dump(), nlohmann::ordered_json(
                             {{"bytes", 5}, {"folder", folder.string()}, {"path", path.string()}})
                             .dump());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\1\2\3\xff\0", 5));
  // Finishing ends the session, so finishing again cannot find it.
  EXPECT_EQ(error_of("recorder_finish_file", {{"id", id}}), "Recording session not found.");

  EXPECT_TRUE(value_of("recorder_open_videos_dir").is_null());
  EXPECT_EQ(shell.opened_uris(), std::vector<std::string>{folder.string()});
  shell.fail_opener("No application knows how to open the folder.");
  // A failing opener's message is reported after "Could not open" and the folder.
  EXPECT_EQ(error_of("recorder_open_videos_dir"),
            "Could not open " + folder.string() + ": No application knows how to open the folder.");
}

// The usual soft limit on open files, for the test's length.
class OpenFileLimit {
 public:
  // Lowers only the soft limit to files, never above the hard limit, for as long as the object
  // lives.
  explicit OpenFileLimit(rlim_t files) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = std::min<rlim_t>(files, old_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lower);
  }
  // Restores the limits read at construction.
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

// Recordings the page never finishes (a reload mid-recording leaves one open)
// must not use up the descriptors every other command needs.
TEST_F(RecorderCalls, OpenRecordingsAreCappedBeforeTheyUseUpDescriptors) {
  // 1024 descriptors is fewer than the 1100 attempts, so without a cap the starts would run out of
  // descriptors.
  const OpenFileLimit limit(1024);
  std::vector<std::string> ids;
  // Counts successful starts; only the too-many-recordings error is expected, and any other error
  // ends the loop as a failure.
  for (int i = 0; i < 1100; ++i) {
    const auto reply = call("recorder_start_file", {{"ext", "webm"}});
    if (reply["ok"] == true) {
      ids.push_back(reply["value"]["id"]);
      continue;
    }
    if (reply["error"] != kTooManyRecordings) {
      ADD_FAILURE() << "start " << i << ": " << reply.dump();
      break;
    }
  }
  // The number of open recordings stops exactly at the cap, which the error text gives as 8.
  EXPECT_EQ(ids.size(), kMaxOpenRecordings);
  EXPECT_EQ(error_of("recorder_start_file", {{"ext", "mp4"}}),
            "At most 8 recordings can be open at once. Finish one, or restart Quarrix Client, "
            "before starting another.");
  const fs::path folder = home() / "Videos" / "Quarrix Recordings";
  // Each started recording created one file in the folder, and refused starts created none.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(kMaxOpenRecordings));
  // The rest of the launcher still works.
  const auto profile = value_of(
      "profiles_create",
      {{"name", "After"}, {"mcVersion", "1.21.11"}, {"modLoader", "vanilla"}, {"kind", "custom"}});
  EXPECT_EQ(profile["name"], "After");
  // A finished recording frees its place.
  ASSERT_FALSE(ids.empty());
  // Finishing the last recording, with nothing written, returns 0 bytes and frees one place.
  EXPECT_EQ(value_of("recorder_finish_file", {{"id", ids.back()}})["bytes"], 0);
  // A start succeeds again and returns an id of 36 characters.
  EXPECT_EQ(value_of("recorder_start_file", {{"ext", "webm"}})["id"].get<std::string>().size(),
            36u);
}

TEST_F(RecorderCalls, FloatingWindowOpensOnceAndRelaysBothWays) {
  shell.set_primary_monitor(MonitorInfo{0, 0, 1920, 1080, 1.0});
  // Closing when nothing is open does nothing and succeeds.
  EXPECT_TRUE(value_of("recorder_set_floating_hud", {{"open", false}}).is_null());
  EXPECT_TRUE(value_of("recorder_set_floating_hud", {{"open", true}}).is_null());
  // Opening a second time keeps the one window instead of making another.
  EXPECT_TRUE(value_of("recorder_set_floating_hud", {{"open", true}}).is_null());
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"recorder-hud"}));
  const auto spec = shell.window("recorder-hud");
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->position, std::make_optional(std::make_pair(831.0, 14.0)));
  EXPECT_FALSE(spec->focus_on_map);

  value_of("recorder_hud_sync",
           {{"recording", true}, {"paused", false}, {"elapsedSec", 75}, {"micOn", true}});
  // An empty action is relayed as is.
  value_of("recorder_hud_action", {{"action", ""}});
  const auto states = shell.payloads_of("recorder-hud-state");
  ASSERT_EQ(states.size(), 1u);
  // The HUD state is relayed as one event with these keys, in this order.
  EXPECT_EQ(states[0].dump(), R"({"elapsedSec":75,"micOn":true,"paused":false,"recording":true})");
  const auto actions = shell.payloads_of("recorder-hud-action");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].dump(), R"({"action":""})");
  // A negative elapsed time fails argument checking.
  EXPECT_EQ(error_of("recorder_hud_sync",
                     {{"recording", true}, {"paused", false}, {"elapsedSec", -1}, {"micOn", true}})
                .rfind("invalid args `elapsedSec`", 0),
            0u);

  EXPECT_TRUE(value_of("recorder_set_floating_hud", {{"open", false}}).is_null());
  // Closing twice succeeds and leaves no window.
  EXPECT_TRUE(value_of("recorder_set_floating_hud", {{"open", false}}).is_null());
  EXPECT_TRUE(shell.window_labels().empty());

  // With no primary monitor the system places the window.
  shell.set_primary_monitor(std::nullopt);
  value_of("recorder_set_floating_hud", {{"open", true}});
  ASSERT_TRUE(shell.window("recorder-hud").has_value());
  EXPECT_FALSE(shell.window("recorder-hud")->position.has_value());
}

TEST_F(RecorderCalls, HotkeysStartTheThreadAndReachThePage) {
  auto rec = state<RecorderState>();
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->hotkey_thread_started.load());
  struct HeldF9 final : KeySource {
    void refresh() override {}
    bool is_down(int vk) const override { return vk == kVkF1 + 8; }
  };
  // Set before the first hotkey call, so the thread it starts polls a source that always reports
  // F9 down.
  rec->key_source = [] { return std::make_shared<HeldF9>(); };
  // A blank toggle text keeps the default F9, so the held key fires toggle.
  EXPECT_TRUE(value_of("recorder_set_hotkeys", {{"toggleKey", ""}, {"pauseKey", "F8"}}).is_null());
  EXPECT_TRUE(rec->hotkey_thread_started.load());
  ASSERT_TRUE(qx::testing::eventually([&] {
    // Each try waits up to 50 ms and drains the events the thread has queued, so they reach the
    // recorded payloads.
    shell.wait_and_drain(std::chrono::milliseconds(50));
    return !shell.payloads_of("recorder-hotkey").empty();
  }));
  const auto events = shell.payloads_of("recorder-hotkey");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].dump(), R"({"action":"toggle"})");
}

// The poll thread parses both texts every 65 ms: a text past its bound (10
// MiB once cost most of a core) refuses the call before either is kept, and
// the thread does not start for it.
TEST_F(RecorderCalls, HotkeysPastTheirBoundAreRefusedBeforeEitherIsKept) {
  auto rec = state<RecorderState>();
  ASSERT_TRUE(rec);
  // 10 << 20 is 10 MiB of text.
  const std::string huge(10 << 20, 'F');
  EXPECT_EQ(error_of("recorder_set_hotkeys", {{"toggleKey", huge}, {"pauseKey", "F8"}}),
            "The toggle hotkey must be at most 64 characters long.");
  // The pause text is checked too, and F7 is not kept when the pause text is refused.
  EXPECT_EQ(error_of("recorder_set_hotkeys", {{"toggleKey", "F7"}, {"pauseKey", huge}}),
            "The pause hotkey must be at most 64 characters long.");
  EXPECT_EQ(
      error_of("recorder_set_hotkeys", {{"toggleKey", std::string(65, ' ')}, {"pauseKey", ""}}),
      "The toggle hotkey must be at most 64 characters long.");
  {
    std::lock_guard lock(*rec->hotkeys_mu);
    // The defaults F9 and F10 are still in place, so none of the refused calls stored anything.
    EXPECT_EQ(rec->hotkeys->toggle_key, "F9");
    EXPECT_EQ(rec->hotkeys->pause_key, "F10");
  }
  EXPECT_FALSE(rec->hotkey_thread_started.load());

  struct NoKeys final : KeySource {
    void refresh() override {}
    bool is_down(int) const override { return false; }
  };
  rec->key_source = [] { return std::make_shared<NoKeys>(); };
  // 29 characters plus 35 spaces make exactly 64, the longest text accepted.
  const std::string longest = "CONTROL+SHIFT+ALT+PRINTSCREEN" + std::string(35, ' ');
  EXPECT_TRUE(
      value_of("recorder_set_hotkeys", {{"toggleKey", longest}, {"pauseKey", "F8"}}).is_null());
  {
    std::lock_guard lock(*rec->hotkeys_mu);
    // The stored text has its trailing spaces stripped.
    EXPECT_EQ(rec->hotkeys->toggle_key, "CONTROL+SHIFT+ALT+PRINTSCREEN");
    EXPECT_EQ(rec->hotkeys->pause_key, "F8");
  }
  EXPECT_TRUE(rec->hotkey_thread_started.load());
}

}  // namespace
}  // namespace qx::recorder
