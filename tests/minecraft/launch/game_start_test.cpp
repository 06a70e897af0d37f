// The start stage and the supervision threads on a real JVM, with a stand-in
// game that records how it was started and behaves as a control file asks.

#include "minecraft/launch/game_start.h"
#include "minecraft/java/fake_java.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/app_db.h"
#include "discord_rpc/discord_rpc_manager.h"
#include "fakenet/fakenet.h"
#include "minecraft/launch/argfile.h"
#include "minecraft/launch/launch_context_fixture.h"
#include "minecraft/launch/recording_presence.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "support/eventually.h"
#include "support/loopback_limit.h"
#include "support/temp_dir.h"
#include "support/thread_count.h"

namespace qx::minecraft {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Strings = std::vector<std::string>;

// The feed's id as a launch reads it: empty when there is none.
std::string feed_id(http::Engine& engine, const SiteConfig& site,
                    std::chrono::milliseconds limit = qx::testing::kLoopbackLimit) {
  return discord_rpc::fetch_discord_app_id(engine, site, limit).value_or("");
}

constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJzdGFuZGluIn0.c3RhbmQtaW4tc2lnbg";
constexpr auto kDeadline = 60s;

using qx::testing::eventually;

std::string without_stamp(const std::string& line) {
  return line.size() >= 11 ? line.substr(11) : line;
}

bool closing(const LauncherStatus& s) {
  return s.state == "exited" || s.state == "stopped" || s.state == "crashed";
}

void write_file(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using qx::testing::fake_runtime;

class GameStartTest : public ::testing::Test {
 protected:
  GameStartTest() {
    stdfs::create_directories(dir.path() / "tmp");
    java21 = fake_runtime(dir.path() / "jdk21", "21.0.4").string();
    ctx.java_path = java21;
    ctx.classpath = {QX_STANDIN_JAR};
    ctx.profile.ramMb = 512;
    ctx.access_token = kToken;
    ctx.user_type = "msa";
    stdfs::create_directories(ctx.game_dir);
    EXPECT_TRUE(leaked.states->manage<discord_rpc::Presence>(presence).ok());
  }

  void control(const std::string& text) { write_file(ctx.game_dir / "standin-control.txt", text); }

  void start(const GameStartServices& services = {}) {
    const auto r = start_game(ctx, services);
    ASSERT_TRUE(r.ok()) << r.message();
  }
  LauncherStatus wait_closed() {
    EXPECT_TRUE(eventually([&] { return closing(ctx.launcher->status()); }));
    return ctx.launcher->status();
  }
  Strings log() const {
    Strings out;
    for (const auto& l : ctx.launcher->log_lines()) out.push_back(without_stamp(l));
    return out;
  }
  bool logged(const std::string& text) const {
    const auto l = log();
    return std::find(l.begin(), l.end(), text) != l.end();
  }
  nlohmann::json record() const {
    const auto text = fs::read_file(ctx.game_dir / "standin-record.json");
    EXPECT_TRUE(text.ok()) << text.message();
    return nlohmann::json::parse(text.value_or("null"));
  }
  Strings argfile_folders() const {
    Strings out;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(argfile_root().value(), ec))
      out.push_back(e.path().filename().string());
    return out;
  }
  std::vector<nlohmann::ordered_json> statuses() const {
    return leaked.shell->payloads_of(kLauncherStatusEvent);
  }
  // A Java that reaches its argument file only once `gate` exists, as on a
  // machine so loaded that the test decides when.
  std::string gated_java(const stdfs::path& gate) const {
    const auto slow = dir.path() / "slow-jdk" / "bin" / "java";
    write_file(slow,
               "#!/bin/sh\nif [ \"$1\" = -version ]; then\n  echo 'openjdk version "
               "\"21.0.4\" 2024-01-16' >&2\n  exit 0\nfi\nwhile [ ! -e '" +
                   gate.string() + "' ]; do sleep 0.02; done\nexec " QX_TEST_JAVA " \"$@\"\n");
    ::chmod(slow.c_str(), 0755);
    return slow.string();
  }

  testing::TempDir dir;
  // Argument files go to a private folder of this test.
  testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", std::nullopt};
  testing::ScopedEnv tmpdir{"TMPDIR", (dir.path() / "tmp").string()};
  testing::LeakedApp leaked;
  std::shared_ptr<testing::RecordingPresence> presence =
      std::make_shared<testing::RecordingPresence>();
  LaunchContext ctx = testing::sample_context(leaked.app, dir.path());
  std::string java21;
};

TEST_F(GameStartTest, CleanExitLogsTheGameThenClosesCleanly) {
  control("exit 0");
  ctx.profile.renderer = "Vulkan";
  ctx.server_address = " play.example.org:25565 #1 \"q\" \\x ";
  start();
  const auto closed = wait_closed();
  EXPECT_EQ(to_json(closed).dump(),
            R"({"state":"exited","profileId":null,"message":"Minecraft closed cleanly.",)"
            R"("progress":0,"pid":null,"startedAt":null,"exitCode":0,"serverAddress":null})");

  const auto events = statuses();
  ASSERT_EQ(events.size(), 2u);
  const auto& running = events[0];
  const auto pid = running["pid"].get<std::uint32_t>();
  EXPECT_EQ(running["state"], "running");
  EXPECT_EQ(running["profileId"], "prof-1");
  EXPECT_EQ(running["message"], "Running Minecraft 1.21.11 (PID " + std::to_string(pid) + ")");
  EXPECT_EQ(running["progress"], 100);
  EXPECT_EQ(running["serverAddress"], " play.example.org:25565 #1 \"q\" \\x ");
  EXPECT_TRUE(running["startedAt"].is_number_integer());

  const Strings l = log();
  EXPECT_EQ(l.front(),
            "[Quarrix] Vulkan (Zink) renderer requested; falling back to software OpenGL if the "
            "Zink driver is unavailable.");
  EXPECT_TRUE(
      logged("Launched Minecraft 1.21.11 as Steve (PID " + std::to_string(pid) + ") [1024MB RAM]"));
  EXPECT_TRUE(logged("[Render thread/WARN]: Stand-in warning on stderr"));
  // Both streams are in before the closing status; stdout keeps its order.
  EXPECT_EQ(l.back().rfind("[Render thread/", 0), 0u) << l.back();
  for (const auto& line : l) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  EXPECT_EQ(presence->calls(),
            (Strings{"playing   My World |1.21.11|fabric| play.example.org:25565 #1 \"q\" \\x ",
                     "launcher"}));

  const auto rec = record();
  Strings argv = rec["argv"].get<Strings>();
  const std::string root = dir.path().string();
  EXPECT_EQ(argv, (Strings{"--username",
                           "Steve",
                           "--version",
                           "1.21.11",
                           "--gameDir",
                           ctx.game_dir.string(),
                           "--assetsDir",
                           root + "/assets",
                           "--assetIndex",
                           "29",
                           "--uuid",
                           "069a79f444e94726a5befca90e38aaf5",
                           "--accessToken",
                           "sha256:" + sha256_hex(kToken),
                           "--userType",
                           "msa",
                           "--width",
                           "854",
                           "--height",
                           "480",
                           "--quickPlayMultiplayer",
                           "play.example.org:25565 #1 \"q\" \\x"}));
  EXPECT_EQ(rec["properties"], nlohmann::json({{"minecraft.launcher.brand", "Quarrix-Client"},
                                               {"minecraft.launcher.version", "1.0.64"},
                                               {"quarrix.profile.loader", "Fabric"},
                                               {"quarrix.profile.name", "My World"},
                                               {"quarrix.profile.version", "1.21.11"}}));
  EXPECT_EQ(rec["javaLibraryPath"], root + "/versions/1.21.11/natives");
  EXPECT_EQ(rec["mesa"], "zink");
  EXPECT_EQ(rec["workingDir"], ctx.game_dir.string());
  EXPECT_EQ(rec["classPath"], QX_STANDIN_JAR);
  EXPECT_TRUE(argfile_folders().empty());
  struct stat st {};
  ASSERT_EQ(::stat((ctx.game_dir / "crash-reports").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(GameStartTest, CrashSummarisesTheNewReportWithTheTokenRedacted) {
  control("crash");
  const auto old = ctx.game_dir / "crash-reports" / "crash-2020-01-01_00.00.00-client.txt";
  write_file(old, "Description: an older crash\n");
  const auto an_hour_ago = stdfs::file_time_type::clock::now() - 1h;
  stdfs::last_write_time(old, an_hour_ago);
  start();
  const auto closed = wait_closed();
  EXPECT_EQ(closed.state, "crashed");
  EXPECT_EQ(closed.message, "Minecraft exited with code 1.");
  EXPECT_EQ(closed.exit_code, 1);

  const Strings l = log();
  const std::string name = "crash-2026-12-14_12.00.00-client.txt";
  const auto head = std::find(l.begin(), l.end(), "[Crash report] " + name + " (head):");
  ASSERT_NE(head, l.end());
  Strings expected{"[Crash report] " + name + " (head):", "Description: Unexpected error",
                   "java.lang.IllegalStateException: stand-in failure"};
  for (int i = 1; i <= 29; ++i)
    expected.push_back("at standin.Frame" + std::to_string(i) + "(Frame.java)");
  expected.push_back("[Crash report] " + name + " (tail):");
  expected.push_back("Details:");
  for (int i = 1; i <= 15; ++i) expected.push_back("Detail " + std::to_string(i) + ": value");
  expected.push_back("Launch Command: --username Steve --accessToken <redacted> --userType msa");
  expected.push_back("JVM Flags: 2 total");
  EXPECT_EQ(Strings(head, l.end()), expected);
  for (const auto& line : l) EXPECT_EQ(line.find("older crash"), std::string::npos);
}

TEST_F(GameStartTest, StopWhileHangingReportsAStopWithoutSummary) {
  control("hang");
  start();
  ASSERT_TRUE(eventually([&] { return logged("[Render thread/INFO]: Hanging"); }));
  const auto pid = ctx.launcher->status().pid.value();

  // The token stays off the command line every local user can read.
  const auto cmdline = fs::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  ASSERT_TRUE(cmdline.ok());
  EXPECT_EQ(cmdline->find(kToken), std::string::npos);
  EXPECT_EQ(cmdline->find("--accessToken"), std::string::npos);
  EXPECT_NE(cmdline->find("@" + (argfile_root().value() / "launch-").string()), std::string::npos);
  // The game has written a line, so it has read the file: it is gone already.
  EXPECT_TRUE(eventually([&] { return argfile_folders().empty(); }));

  launcher_stop(*ctx.launcher);
  const auto closed = wait_closed();
  EXPECT_EQ(closed.state, "stopped");
  EXPECT_EQ(closed.message, "Minecraft was stopped.");
  EXPECT_EQ(closed.exit_code, 1);
  EXPECT_EQ(log().back(), "[Quarrix] Minecraft was stopped by the user.");
  for (const auto& line : log()) EXPECT_EQ(line.find("[Crash report]"), std::string::npos);
  EXPECT_TRUE(argfile_folders().empty());
}

TEST_F(GameStartTest, JvmCrashIsANegativeSignalWithTailOnly) {
  // The JVM aborts after its error file; no core file lands in the game folder.
  rlimit no_core{0, 0};
  ::getrlimit(RLIMIT_CORE, &no_core);
  const rlimit saved = no_core;
  no_core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &no_core);
  control("jvmcrash");
  start();
  const auto closed = wait_closed();
  ::setrlimit(RLIMIT_CORE, &saved);
  EXPECT_EQ(closed.state, "crashed");
  EXPECT_EQ(closed.exit_code, -6);
  EXPECT_EQ(closed.message, "Minecraft exited with code -6.");
  const Strings l = log();
  bool tail = false;
  for (const auto& line : l) {
    EXPECT_EQ(line.find("(head):"), std::string::npos) << line;
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    tail = tail || (line.rfind("[Crash report] hs_err_pid", 0) == 0 &&
                    line.find(".log (tail):") != std::string::npos);
  }
  EXPECT_TRUE(tail);
}

TEST_F(GameStartTest, NoisyOutputKeepsValidLinesOnly) {
  control("noise");
  start();
  wait_closed();
  const Strings l = log();
  const auto first = std::find(l.begin(), l.end(), "windows line");
  ASSERT_NE(first, l.end());
  EXPECT_EQ(Strings(first, first + 3),
            (Strings{"windows line", "line after the invalid one", std::string(300, 'x')}));
  for (const auto& line : l) EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(GameStartTest, MissingJavaFailsWithTheSystemText) {
  ctx.java_path = (dir.path() / "nowhere" / "bin" / "java").string();
  const auto r = start_game(ctx, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Failed to start Java: No such file or directory (os error 2)");
  EXPECT_TRUE(statuses().empty());
  EXPECT_TRUE(presence->calls().empty());
  EXPECT_TRUE(argfile_folders().empty());
  for (const auto& line : log()) EXPECT_EQ(line.find("Launched"), std::string::npos);
}

TEST_F(GameStartTest, AReplacedGameIsReapedWhenItEnds) {
  control("outlive");
  start();
  ASSERT_TRUE(eventually([&] { return logged("[Render thread/INFO]: Outliving the launcher"); }));
  const auto first_pid = ctx.launcher->status().pid.value();

  // A second launch of another profile while the first game runs.
  LaunchContext second = ctx;
  second.game_dir = dir.path() / "profiles" / "p2";
  stdfs::create_directories(second.game_dir);
  write_file(second.game_dir / "standin-control.txt", "hang");
  ASSERT_TRUE(start_game(second, {}).ok());
  ASSERT_TRUE(eventually([&] { return logged("[Render thread/INFO]: Hanging"); }));

  write_file(ctx.game_dir / "standin-release", "");
  const auto proc = "/proc/" + std::to_string(first_pid);
  EXPECT_TRUE(eventually([&] { return !stdfs::exists(proc); })) << "the first game is a zombie";

  launcher_stop(*ctx.launcher);
  ASSERT_TRUE(eventually([&] {
    int closings = 0;
    for (const auto& s : statuses())
      closings += s["state"] == "stopped" || s["state"] == "exited" ? 1 : 0;
    return closings == 2;
  }));
}

TEST_F(GameStartTest, Java8KeepsThePlainCommandLine) {
  ctx.java_path = fake_runtime(dir.path() / "jdk8", "1.8.0_392").string();
  control("hang");
  start();
  ASSERT_TRUE(eventually([&] { return logged("[Render thread/INFO]: Hanging"); }));
  const auto pid = ctx.launcher->status().pid.value();
  const auto cmdline = fs::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  ASSERT_TRUE(cmdline.ok());
  EXPECT_NE(cmdline->find(std::string("--accessToken") + '\0' + kToken), std::string::npos);
  EXPECT_TRUE(argfile_folders().empty());
  const auto l = log();
  EXPECT_NE(std::find_if(l.begin(), l.end(),
                         [](const std::string& line) {
                           return line.rfind("Startup Optimization: Java 8 | ", 0) == 0;
                         }),
            l.end());
  launcher_stop(*ctx.launcher);
  EXPECT_EQ(wait_closed().state, "stopped");
}

// The game ends by itself and nobody reaps it: its exit status tells whether
// something stopped it.
process::ExitStatus reap(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  process::ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

// The launcher closes while the game runs: the readers and the watcher end at
// once, the game runs on to its own end, and nothing reports that end. The
// argument file it has read is gone already, as always.
TEST_F(GameStartTest, AShutdownEndsTheWatchingAndTheGameRunsOn) {
  const std::size_t before = qx::testing::thread_count();
  control("outlive");
  start();
  ASSERT_TRUE(eventually([&] { return logged("[Render thread/INFO]: Outliving the launcher"); }));
  EXPECT_TRUE(eventually([&] { return argfile_folders().empty(); }));
  const auto pid = static_cast<pid_t>(ctx.launcher->status().pid.value());

  ctx.launcher->shutdown();
  EXPECT_TRUE(eventually([&] { return qx::testing::thread_count() <= before; }));
  write_file(ctx.game_dir / "standin-release", "");
  const auto ended = reap(pid);
  EXPECT_TRUE(ended.success()) << ended.code << " " << ended.signal;
  EXPECT_EQ(statuses().size(), 1u);  // "running" only
  EXPECT_EQ(ctx.launcher->status().state, "running");
}

// A game that has not read its argument file yet when the launcher closes
// still finds it: it is left for the game (and for the next launch's sweep
// once this launcher has gone), as when the launcher closed before.
TEST_F(GameStartTest, AShutdownBeforeTheGameReadItsArgumentFileLeavesItTheFile) {
  const auto gate = dir.path() / "gate";
  ctx.java_path = gated_java(gate);
  control("outlive");
  start();
  const auto pid = static_cast<pid_t>(ctx.launcher->status().pid.value());
  ASSERT_EQ(argfile_folders().size(), 1u);

  ctx.launcher->shutdown();
  write_file(gate, "");
  ASSERT_TRUE(eventually([&] { return stdfs::exists(ctx.game_dir / "standin-record.json"); }));
  EXPECT_EQ(record()["argv"][1], "Steve");  // read from the file
  EXPECT_EQ(argfile_folders().size(), 1u);
  write_file(ctx.game_dir / "standin-release", "");
  EXPECT_TRUE(reap(pid).success());
}

TEST_F(GameStartTest, ALaunchRemovesArgumentFilesOfLaunchersThatAreGone) {
  const auto root = argfile_root().value();
  const auto gone = root / "launch-999999999-AbCdEf";
  const auto ours = root / ("launch-" + std::to_string(::getpid()) + "-AbCdEf");
  const auto foreign = root / "unrelated";
  for (const auto& d : {gone, ours, foreign}) write_file(d / "args", "\"--accessToken\"\n");
  remove_leftover_argfiles();
  EXPECT_FALSE(stdfs::exists(gone));
  EXPECT_TRUE(stdfs::exists(ours));  // this launcher's own launch is still starting
  EXPECT_TRUE(stdfs::exists(foreign));
}

class NoCommands final : public CommandHandler {
 public:
  bool handle(IpcRequest, IpcReply) override { return false; }
};

class AutoCloseTest : public GameStartTest {
 protected:
  // The player's setting, in a store the launch finds.
  void ask_for_auto_close() {
    auto db = db::open_app_db_at(dir.path() / "store.json", db::StoreEnv::system());
    ASSERT_TRUE(db.ok()) << db.message();
    auto store = std::make_shared<db::AppDb>(std::move(db).value());
    auto settings = db::get_settings(*store);
    settings.closeLauncherOnStart = true;
    ASSERT_TRUE(db::save_settings(*store, settings).ok());
    ASSERT_TRUE(leaked.states->manage(store).ok());
  }
};

TEST_F(AutoCloseTest, ExitsTheAppWhileTheGameRunsOn) {
  ASSERT_NO_FATAL_FAILURE(ask_for_auto_close());
  control("outlive");

  start();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(log().back(),
            "[Quarrix] Auto-closing launcher after Minecraft started to free maximum RAM & CPU.");
  // The main loop runs until the auto-close ends it.
  NoCommands handler;
  ASSERT_TRUE(leaked.shell->run(handler).ok());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, kAutoCloseDelay - 50ms);
  EXPECT_TRUE(argfile_folders().empty());
  EXPECT_EQ(ctx.launcher->status().state, "running");

  write_file(ctx.game_dir / "standin-release", "");
  const auto closed = wait_closed();
  EXPECT_EQ(closed.state, "exited");
  EXPECT_EQ(closed.exit_code, 0);
}

TEST_F(AutoCloseTest, WaitsUntilTheGameHasReadItsArgumentFile) {
  ASSERT_NO_FATAL_FAILURE(ask_for_auto_close());
  const auto gate = dir.path() / "gate";
  ctx.java_path = gated_java(gate);
  control("outlive");

  GameStartServices services;
  services.auto_close_delay = 0ms;
  start(services);
  // Nothing the launcher does may take the file away first. Waiting for the
  // removal that must not come needs a limit; a removal would be immediate.
  EXPECT_FALSE(eventually([&] { return argfile_folders().empty(); }, 2s));
  // Meanwhile it is private to this user.
  const auto folders = argfile_folders();
  ASSERT_EQ(folders.size(), 1u);
  const auto folder = argfile_root().value() / folders[0];
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "args").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  write_file(gate, "");
  NoCommands handler;
  ASSERT_TRUE(leaked.shell->run(handler).ok());  // the auto-close ends the loop
  EXPECT_TRUE(eventually([&] { return logged("[Render thread/INFO]: Outliving the launcher"); }));
  EXPECT_EQ(record()["argv"][1], "Steve");  // the game got its arguments from the file
  EXPECT_TRUE(argfile_folders().empty());

  write_file(ctx.game_dir / "standin-release", "");
  EXPECT_EQ(wait_closed().state, "exited");
}

class FeedTest : public GameStartTest {
 protected:
  FeedTest() { net.route_engine(engine); }
  void feed(std::function<fakenet::Reply(const fakenet::Request&)> reply) {
    net.route("quarrix-client.example", "/api/client/feed", std::move(reply));
  }
  GameStartServices services() {
    GameStartServices s;
    s.engine = &engine;
    s.site = SiteConfig::from_url(kSite);
    s.feed_limit = qx::testing::kLoopbackLimit;
    return s;
  }

  static constexpr const char* kSite = "https://quarrix-client.example";
  fakenet::Server net;
  http::Engine engine;
};

TEST_F(FeedTest, FeedIdReachesTheGamePresenceAndStore) {
  auto db = db::open_app_db_at(dir.path() / "store.json", db::StoreEnv::system());
  ASSERT_TRUE(db.ok()) << db.message();
  auto store = std::make_shared<db::AppDb>(std::move(db).value());
  ASSERT_TRUE(leaked.states->manage(store).ok());
  feed([](const fakenet::Request&) {
    return fakenet::Reply::json({{"client", {{"discordRpcAppId", "1234-5678-9012-3456-78"}}}});
  });
  // The companion mod publishes no presence: the game's is shown with it in place too.
  write_file(ctx.game_dir / "mods" / "quarrix-client-mod-1.0.0+1.21.11.jar", "jar");
  control("exit 0");
  start(services());
  wait_closed();
  EXPECT_EQ(record()["properties"]["quarrix.discord.app_id"], "123456789012345678");
  EXPECT_EQ(db::kv_get(*store, "discord_rpc_app_id"), "123456789012345678");
  EXPECT_EQ(presence->calls(), (Strings{"set_id 123456789012345678",
                                        "playing   My World |1.21.11|fabric|<none>", "launcher"}));
  const auto requests = net.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers.get("User-Agent"), "Quarrix-Client/1.0");
}

TEST_F(FeedTest, AKnownIdNeedsNoRequest) {
  presence->know_id("9999999999999999");
  control("exit 0");
  start(services());
  wait_closed();
  EXPECT_EQ(record()["properties"]["quarrix.discord.app_id"], "9999999999999999");
  EXPECT_EQ(net.request_count(), 0u);
}

TEST_F(FeedTest, AFailedFeedLeavesNoIdAndTheLaunchGoesOn) {
  feed([](const fakenet::Request&) { return fakenet::Reply::text(500, "{}"); });
  control("exit 0");
  start(services());
  EXPECT_EQ(wait_closed().state, "exited");
  EXPECT_FALSE(record()["properties"].contains("quarrix.discord.app_id"));
  EXPECT_EQ(net.request_count(), 1u);
}

TEST_F(FeedTest, FeedAnswersThatGiveNoId) {
  const std::string good = R"({"client":{"discordRpcAppId":"12345678901234567"}})";
  const struct {
    const char* what;
    fakenet::Reply reply;
  } cases[] = {
      {"500", fakenet::Reply::text(500, good, "application/json")},
      {"204", fakenet::Reply::text(204, "")},
      {"not JSON", fakenet::Reply::text(200, "<html>")},
      {"15 digits", fakenet::Reply::json({{"client", {{"discordRpcAppId", "123456789012345"}}}})},
      {"a number", fakenet::Reply::json({{"client", {{"discordRpcAppId", 12345678901234567}}}})},
      {"no client", fakenet::Reply::json({{"discordRpcAppId", "12345678901234567"}})},
      {"over 1 MiB", fakenet::Reply::text(200, good + std::string(1 << 20, ' '))},
  };
  for (const auto& c : cases) {
    feed([reply = c.reply](const fakenet::Request&) { return reply; });
    EXPECT_EQ(feed_id(engine, SiteConfig::from_url(kSite)), "") << c.what;
  }
  feed([good](const fakenet::Request&) { return fakenet::Reply::text(200, good); });
  EXPECT_EQ(feed_id(engine, SiteConfig::from_url(kSite)), "12345678901234567");
  const auto before = net.request_count();
  EXPECT_EQ(feed_id(engine, SiteConfig{}), "");
  EXPECT_EQ(net.request_count(), before);  // no site: no request
}

TEST_F(FeedTest, AStalledFeedGivesUpAfterFourSeconds) {
  feed([](const fakenet::Request&) {
    auto r = fakenet::Reply::text(200, R"({"client":{"discordRpcAppId":"12345678901234567"}})");
    r.stall_after = 5;
    return r;
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(feed_id(engine, SiteConfig::from_url(kSite), discord_rpc::kFeedTimeout), "");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 3900ms);
  // Else only the engine's own stall limit would have ended it, and not before.
  EXPECT_LT(took, http::kDefaultStallLimit);
}

}  // namespace
}  // namespace qx::minecraft
