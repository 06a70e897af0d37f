// The download, metrics, opener and staging commands as the page calls them:
// through the command table and the dispatcher, on the headless shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include "downloads/download_tracker.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "support/app_harness.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using nlohmann::ordered_json;
using qx::testing::ScopedEnv;
using qx::testing::TempDir;

// The launcher and tracker come from the harness's state registry, so the test drives the same
// objects the commands read.
class MachineCommandsTest : public testing::AppHarness {
 protected:
  std::shared_ptr<minecraft::LauncherState> launcher = state<minecraft::LauncherState>();
  std::shared_ptr<downloads::DownloadTracker> tracker = state<downloads::DownloadTracker>();
};

TEST_F(MachineCommandsTest, DownloadEventsAndCommandsInSequence) {
  EXPECT_EQ(value_of("downloads_list"), ordered_json::array());
  App app(shell, states());
  // A total of 200 bytes emits "downloading 0" immediately.
  tracker->start_download(app, "java-21", "Java 21", 200);
  tracker->update_download_progress(app, "java-21", 58, std::nullopt);  // 28.99… shows 28
  // The extra "db" argument is ignored; cancelling emits "cancelled" at the last percent.
  EXPECT_EQ(value_of("downloads_cancel", {{"id", "java-21"}, {"db", 1}}), nullptr);
  // A failure after cancellation emits nothing and changes nothing: the list below still shows
  // cancelled with a null error.
  tracker->fail_download(app, "java-21", "Connection reset.");
  // Cancelling an unknown id still succeeds and records it as cancelled, as checked at the end.
  EXPECT_EQ(value_of("downloads_cancel", {{"id", "nothing-here"}}), nullptr);
  // rfind from position 0 is a starts-with check on the argument error.
  EXPECT_EQ(error_of("downloads_cancel", nlohmann::json::object()).rfind("invalid args `id`", 0),
            0u);

  std::vector<std::string> seen;
  // Only the tracker emits events here, each a single-payload downloads:change, and the failed
  // download adds none.
  for (const auto& event : shell.events()) {
    EXPECT_EQ(event.name, "downloads:change");
    ASSERT_EQ(event.payload.size(), 1u);
    seen.push_back(event.payload[0]["status"].get<std::string>() + " " +
                   event.payload[0]["percent"].dump());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading 0", "downloading 28", "cancelled 28"}));
  EXPECT_EQ(value_of("downloads_list").dump(),
            R"([{"id":"java-21","label":"Java 21","bytesDownloaded":58,"totalBytes":200,)"
            R"("percent":28,"status":"cancelled","error":null}])");
  EXPECT_TRUE(tracker->is_download_cancelled("nothing-here"));
}

TEST_F(MachineCommandsTest, SystemMetricsFollowsTheLauncherStatus) {
  App app(shell, states());
  minecraft::LauncherStatus status;
  status.state = "running";
  status.pid = static_cast<std::uint32_t>(::getpid());
  // The start is placed 90.5 seconds back, so the whole-second session is at least 90.
  status.started_at = time::now_unix_millis() - 90'500;
  minecraft::set_launcher_status(*launcher, app, status);

  // Unknown arguments are ignored.
  const auto stats = value_of("system_metrics", {{"ignored", true}});
  const auto answered = time::now_unix_millis();
  std::vector<std::string> keys;
  for (const auto& [key, value] : stats.items()) keys.push_back(key);
  // Keys come out in a fixed order, which the page relies on.
  EXPECT_EQ(keys, (std::vector<std::string>{"totalMemMb", "freeMemMb", "usedMemMb", "cpuUsagePct",
                                            "gameRunning", "gamePid", "gameMemMb", "sessionSeconds",
                                            "diskFreeGb"}));
  EXPECT_EQ(stats["gameRunning"], true);
  EXPECT_EQ(stats["gamePid"], ::getpid());
  EXPECT_TRUE(stats["gameMemMb"].is_number_unsigned());
  EXPECT_GE(stats["sessionSeconds"].get<std::uint64_t>(), 90u);
  // The upper bound is measured after the answer, so the elapsed time of the call itself cannot
  // break it.
  EXPECT_LE(stats["sessionSeconds"].get<std::uint64_t>(),
            static_cast<std::uint64_t>((answered - *status.started_at) / 1000));
  EXPECT_GT(stats["totalMemMb"].get<std::uint64_t>(), 0u);
  // Used memory is derived as total minus free, so the two always add up exactly.
  EXPECT_EQ(stats["freeMemMb"].get<std::uint64_t>() + stats["usedMemMb"].get<std::uint64_t>(),
            stats["totalMemMb"].get<std::uint64_t>());

  // Once the state is no longer running, the session reads zero, but the last pid is still
  // reported.
  status.state = "stopped";
  minecraft::set_launcher_status(*launcher, app, status);
  const auto stopped = value_of("system_metrics");
  EXPECT_EQ(stopped["gameRunning"], false);
  EXPECT_EQ(stopped["sessionSeconds"], 0);
  EXPECT_EQ(stopped["gamePid"], ::getpid());
}

TEST_F(MachineCommandsTest, OpenersReachTheShellOnlyWhenAllowed) {
  TempDir tmp;
  const std::string folder = (tmp / "profiles/p1/mods").string();
  EXPECT_EQ(value_of("open_external", {{"url", "https://example.org/news"}}), nullptr);
  // A leading space is enough to fail the protocol check.
  EXPECT_EQ(error_of("open_external", {{"url", " https://example.org"}}),
            "Blocked unsafe URL protocol.");
  // The folder is never created; an absolute path is all that is checked before the shell is
  // called.
  EXPECT_EQ(value_of("open_folder", {{"dirPath", folder}}), nullptr);
  EXPECT_EQ(error_of("open_folder", {{"dirPath", "mods"}}),
            "Blocked folder path that is not absolute.");
  // From here the shell's opener fails, and its message becomes the command's error.
  shell.fail_opener("No handler for this address.");
  EXPECT_EQ(error_of("open_external", {{"url", "http://"}}), "No handler for this address.");
  // Blocked calls never reach the shell, and the failed open is not recorded; only the two
  // successful opens appear.
  EXPECT_EQ(shell.opened_uris(), (std::vector<std::string>{"https://example.org/news", folder}));
}

TEST_F(MachineCommandsTest, StagedUploadRoundTrip) {
  TempDir tmp_dir;
  // TMPDIR places the staging directory inside the test's temporary directory.
  ScopedEnv env("TMPDIR", tmp_dir.path().string());
  const std::string path = value_of("upload_stage_begin", {{"fileName", "My Pack (1).zip"}});
  // Parentheses become underscores while the space is kept.
  EXPECT_EQ(std::filesystem::path(path).filename(), "My Pack _1_.zip");
  // The chunk is accepted with an embedded newline, and the call returns the staged file's total
  // size: 4 bytes here, then 4 + 3 = 7.
  EXPECT_EQ(value_of("upload_stage_chunk", {{"stagedPath", path}, {"chunkB64", "UEsD\nBA=="}}), 4);
  EXPECT_EQ(value_of("upload_stage_chunk", {{"stagedPath", path}, {"chunkB64", "AAAA"}}), 7);
  // '_' is not a base64 character, so the chunk is rejected.
  EXPECT_EQ(error_of("upload_stage_chunk", {{"stagedPath", path}, {"chunkB64", "A_A"}}),
            "Invalid base64 chunk payload.");
  EXPECT_EQ(error_of("upload_stage_chunk", {{"stagedPath", "/etc/x/passwd"}, {"chunkB64", ""}}),
            "Blocked path outside Quarrix upload staging directory.");
  // Both chunks are appended in order; the explicit length of 7 keeps the embedded zero bytes in
  // the comparison.
  EXPECT_EQ(fs::read_file(path).value_or(""), std::string("PK\x03\x04\0\0\0", 7));
  EXPECT_EQ(value_of("upload_stage_cleanup", {{"stagedPath", path}}), nullptr);
  // Cleaning up a path that does not exist still succeeds.
  EXPECT_EQ(value_of("upload_stage_cleanup", {{"stagedPath", "/no/such/file"}}), nullptr);
  // Cleanup removes the upload's own staging directory along with the file.
  EXPECT_FALSE(fs::exists(std::filesystem::path(path).parent_path()));
}

}  // namespace
}  // namespace qx
