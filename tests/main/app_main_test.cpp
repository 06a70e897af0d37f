#include "main/app_main.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/ms_tokens.h"
#include "discord_rpc/discord_rpc_manager.h"
#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "main/startup/big_stack_thread.h"
#include "minecraft/java/java_probe_memo.h"
#include "minecraft/launch/launcher_state.h"
#include "mods/modrinth_api.h"
#include "platform/fs.h"
#include "platform/http/http.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/site_config.h"
#include "recorder_and_import/recorder/hotkeys.h"
#include "recorder_and_import/recorder/recorder_state.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "telemetry/telemetry.h"
#include "updater/updater_state.h"

namespace qx {
namespace {

using std::filesystem::path;

// File operations on one imagined leftover file.
struct FakeLeftover {
  bool exists = true;
  int deletable_after = 0;  // deletes that fail before one succeeds (-1: never)
  int vanish_after = -1;    // the file disappears after this many sleeps
  int deletes = 0, sleeps = 0, threads = 0;
  std::vector<path> queried;

  startup::LeftoverOps ops() {
    startup::LeftoverOps o;
    o.can_query = [this](const path& p) {
      queried.push_back(p);
      return exists;
    };
    o.remove = [this](const path&) {
      ++deletes;
      if (deletable_after < 0 || deletes <= deletable_after) return false;
      exists = false;
      return true;
    };
    o.sleep = [this](std::chrono::milliseconds d, const StopSignal&) {
      EXPECT_EQ(d, std::chrono::milliseconds(800));
      if (++sleeps == vanish_after) exists = false;
      return false;
    };
    // Runs the thread's body at once so the test sees all its attempts.
    o.spawn = [this](ThreadSet&, ThreadSet::Body fn) {
      ++threads;
      fn(StopSignal{});
      return ok();
    };
    return o;
  }
};

TEST(LeftoverExe, PathReplacesTheExtension) {
  EXPECT_EQ(startup::leftover_exe_path("/opt/q/quarrix-client"), "/opt/q/quarrix-client.exe.old");
  EXPECT_EQ(startup::leftover_exe_path("/opt/q/Quarrix Client.exe"),
            "/opt/q/Quarrix Client.exe.old");
  EXPECT_EQ(startup::leftover_exe_path("/opt/q/quarrix.AppImage"), "/opt/q/quarrix.exe.old");
}

TEST(LeftoverExe, RetriesFromAThreadAtMostFiveTimes) {
  const struct {
    const char* what;
    bool exists;
    int deletable_after, vanish_after;
    int deletes, sleeps, threads;
  } cases[] = {
      {"no leftover: no thread", false, 0, -1, 0, 0, 0},
      {"deleted at start", true, 0, -1, 1, 0, 0},
      {"held for a while", true, 2, -1, 3, 2, 1},
      {"never deletable: 6 deletes in all", true, -1, -1, 6, 5, 1},
      {"removed by someone else", true, -1, 2, 2, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLeftover f;
    f.exists = c.exists;
    f.deletable_after = c.deletable_after;
    f.vanish_after = c.vanish_after;
    ThreadSet set;
    EXPECT_TRUE(startup::remove_leftover_exe(path("/opt/q/quarrix"), f.ops(), set).ok());
    EXPECT_EQ(f.deletes, c.deletes);
    EXPECT_EQ(f.sleeps, c.sleeps);
    EXPECT_EQ(f.threads, c.threads);
    EXPECT_EQ(f.queried.front(), path("/opt/q/quarrix.exe.old"));
  }
  FakeLeftover none;
  ThreadSet set;
  EXPECT_TRUE(startup::remove_leftover_exe(std::nullopt, none.ops(), set).ok());
  EXPECT_TRUE(none.queried.empty());
}

TEST(LeftoverExe, DeletesARealLeftoverWithoutWaiting) {
  testing::TempDir dir;
  std::ofstream(dir / "quarrix.exe.old") << "old";
  ThreadSet set;
  EXPECT_TRUE(
      startup::remove_leftover_exe(dir / "quarrix", startup::LeftoverOps::system(), set).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "quarrix.exe.old"));
}

// A leftover that cannot be deleted keeps the cleanup thread retrying; ending
// start-up's threads ends it between two tries rather than after all of them.
TEST(LeftoverExe, TheCleanupThreadEndsWithStartUpsThreads) {
  std::atomic<int> deletes{0};
  startup::LeftoverOps ops = startup::LeftoverOps::system();
  ops.can_query = [](const path&) { return true; };
  ops.remove = [&](const path&) {
    ++deletes;
    return false;
  };
  {
    ThreadSet set;
    ASSERT_TRUE(startup::remove_leftover_exe(path("/opt/q/quarrix"), ops, set).ok());
    EXPECT_EQ(deletes.load(), 1);
  }  // ends the cleanup thread in its next wait
  EXPECT_LT(deletes.load(), 1 + startup::kCleanupAttempts);
}

TEST(BigStackThread, RunsTheJobWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(startup::run_on_big_stack(startup::kContextStackBytes, [&] {
                pthread_attr_t attr;
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
                other_thread = std::this_thread::get_id() != caller;
              }).ok());
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, std::size_t{8388608});
}

class AppMainTest : public ::testing::Test {
 protected:
  AppMainTest()
      : data_("XDG_DATA_HOME", (home / "data").string()),
        tmp_("TMPDIR", home.path().string()),
        // Nothing leaves the machine: every request fails at once on a closed port.
        proxy_("HTTPS_PROXY", "http://127.0.0.1:9"),
        lower_proxy_("https_proxy", "http://127.0.0.1:9") {
    env = StartupEnv::system();
    env.current_exe = [] { return std::nullopt; };
    env.open_db = [this] {
      return db::open_app_db_at(home / "store.json", db::StoreEnv::system());
    };
    env.err = &errors;
    env.on_step = [this](std::string_view s) { steps.emplace_back(s); };
  }
  testing::TempDir home;
  testing::ScopedEnv data_, tmp_, proxy_, lower_proxy_;
  HeadlessShell shell;
  StartupEnv env;
  std::ostringstream errors;
  std::vector<std::string> steps;
};

TEST_F(AppMainTest, StartsInOrderAndServesCallsUntilExit) {
  std::string status;
  shell.post([&] {
    status = shell.call("launcher_status").dump();
    shell.exit_app();
  });
  Application app;
  EXPECT_EQ(run_app(shell, env, app), 0);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"claim", "leftover", "store", "launcher", "updater",
                                      "tracker", "recorder", "runtime", "discord", "telemetry",
                                      "client_use", "register", "context", "run"}));
  EXPECT_EQ(app.states.types(),
            (std::vector<std::type_index>{
                typeid(db::AppDb), typeid(minecraft::LauncherState), typeid(UpdaterState),
                typeid(downloads::DownloadTracker), typeid(recorder::RecorderState),
                typeid(discord_rpc::Presence), typeid(http::Engine), typeid(auth::MsTokenStore),
                typeid(Runtime), typeid(SiteConfig), typeid(telemetry::Telemetry),
                typeid(mods::ModrinthSettings), typeid(OnlineLimits),
                typeid(minecraft::JavaProbeMemo), typeid(downloads::WorkInProgress)}));
  EXPECT_EQ(shell.context_builds(), 1);
  EXPECT_EQ(status, R"({"ok":true,"value":{"state":"idle","profileId":null,)"
                    R"("message":"Ready to play","progress":0,"pid":null,"startedAt":null,)"
                    R"("exitCode":null,"serverAddress":null}})");
  EXPECT_TRUE(errors.str().empty());
}

// A key source with nothing held that tells when it is let go of.
class WatchedKeys final : public recorder::KeySource {
 public:
  explicit WatchedKeys(std::atomic<bool>& gone) : gone_(gone) {}
  ~WatchedKeys() override { gone_ = true; }
  void refresh() override {}
  bool is_down(int) const override { return false; }

 private:
  std::atomic<bool>& gone_;
};

// The threads the shared states own end with the run, not with the process:
// once run_app returns, the hotkey poller has let go of its key source and
// the launcher starts no thread any more.
TEST_F(AppMainTest, TheStatesThreadsEndWhenTheRunEnds) {
  Application app;
  std::atomic<bool> keys_gone{false};
  int sources = 0;
  shell.post([&] {
    app.states.get<recorder::RecorderState>()->key_source = [&] {
      ++sources;
      return std::make_shared<WatchedKeys>(keys_gone);
    };
    EXPECT_EQ(shell.call("recorder_set_hotkeys", {{"toggleKey", "F9"}, {"pauseKey", "F10"}})["ok"],
              true);
    shell.exit_app();
  });
  EXPECT_EQ(run_app(shell, env, app), 0);
  EXPECT_EQ(sources, 1);
  EXPECT_TRUE(keys_gone.load());
  const Status late = app.states.get<minecraft::LauncherState>()->run_thread(
      [](const StopSignal&) { ADD_FAILURE() << "a thread started after the run"; });
  EXPECT_FALSE(late.ok());
}

// What a killed run left half-written is gone soon after the next start, off
// the main thread; this run's own work and the player's files and folders stay,
// those named like the launcher's work folders too.
TEST_F(AppMainTest, StartUpSweepsWhatAKilledRunLeft) {
  testing::ScopedEnv tmp("TMPDIR", (home / "tmp").string());
  std::filesystem::create_directories(home / "tmp");
  const std::filesystem::path game = home / "data" / ".quarrix-client";
  const auto temp = fs::private_temp_dir();
  ASSERT_TRUE(temp.ok()) << temp.message();
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::filesystem::path> leftovers = {
      game / "libraries/a/lib-1.2.tmp.0.4711-3",
      game / "profiles/.qx-building-pack-slow-1700000000000",
      game / "profiles/p/mods/.qx-import-AbC123",
      *temp / "quarrix-pack-1700000000000",
  };
  const std::vector<std::filesystem::path> kept = {
      game / "libraries/a/lib-1.2.jar",
      game / "profiles/p/notes.tmp.0",
      game / "resourcepacks/quarrix-pack-hd/pack.mcmeta",
      game / "saves/quarrix-pack-world/level.dat",
      game / "profiles/p/resourcepacks/quarrix-pack-faithful/pack.mcmeta",
      game / "versions/1.21.tmp.0.4711-4",  // this run's own download, newer than its start
  };
  for (const auto& p : leftovers) {
    if (p.filename().string().starts_with(".qx-building-") ||
        p.filename().string().starts_with("quarrix-pack-"))
      std::filesystem::create_directories(p / "inner");
    else
      testing::write_all(p, "half");
    std::filesystem::last_write_time(p, long_ago);
  }
  for (const auto& p : kept) testing::write_all(p, "whole");
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    std::filesystem::last_write_time(kept[i], long_ago);
    std::filesystem::last_write_time(kept[i].parent_path(), long_ago);
  }

  bool swept = false;
  shell.post([&] {
    swept = testing::eventually([&] {
      return std::none_of(leftovers.begin(), leftovers.end(), [](const auto& p) {
        return std::filesystem::exists(std::filesystem::symlink_status(p));
      });
    });
    shell.exit_app();
  });
  Application app;
  EXPECT_EQ(run_app(shell, env, app), 0);
  EXPECT_TRUE(swept);
  for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

TEST_F(AppMainTest, FatalStopsEndWithStatus101AndTheirMessage) {
  const struct {
    const char* what;
    std::function<void(HeadlessShell&, StartupEnv&)> arrange;
    std::string message;
  } cases[] = {
      {"store fails",
       [](HeadlessShell&, StartupEnv& e) {
         e.open_db = []() -> Result<db::AppDb> {
           return qx::err("Permission denied (os error 13)");
         };
       },
       "Failed to initialize Quarrix database: Permission denied (os error 13)\n"},
      {"context fails", [](HeadlessShell& s, StartupEnv&) { s.fail_context("assets missing"); },
       "The generated application context failed during its creation: assets missing\n"},
      {"context thread",
       [](HeadlessShell&, StartupEnv& e) {
         e.run_on_big_stack = [](std::size_t, std::function<void()>) {
           return Status(qx::err(
               "unable to create thread with 8MiB stack: Resource temporarily unavailable"));
         };
       },
       "unable to create thread with 8MiB stack: Resource temporarily unavailable\n"},
      {"run fails", [](HeadlessShell& s, StartupEnv&) { s.fail_run("no display"); },
       "Error running Quarrix Client: no display\n"},
      {"cleanup thread",
       [](HeadlessShell&, StartupEnv& e) {
         e.current_exe = [] { return path("/opt/q/quarrix"); };
         e.leftover.can_query = [](const path&) { return true; };
         e.leftover.remove = [](const path&) { return false; };
         e.leftover.spawn = [](ThreadSet&, ThreadSet::Body) {
           return Status(qx::err("Resource temporarily unavailable"));
         };
       },
       "failed to start the leftover cleanup thread: Resource temporarily unavailable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessShell fresh;
    StartupEnv e = env;
    std::ostringstream out;
    e.err = &out;
    c.arrange(fresh, e);
    Application app;
    EXPECT_EQ(run_app(fresh, e, app), kFatalExitStatus);
    EXPECT_EQ(out.str(), c.message);
  }
}

// A second start on the data folder asks the running launcher to present its
// main window (on its main thread) and ends at once with one sentence; the
// first goes on serving calls.
TEST_F(AppMainTest, ASecondStartHandsOverToTheRunningOneAndEnds) {
  std::atomic<bool> looping{false};
  shell.post([&] { looping = true; });
  Application app;
  int status = -1;
  std::thread first([&] { status = run_app(shell, env, app); });
  ASSERT_TRUE(testing::eventually([&] { return looping.load(); }));

  HeadlessShell second;
  StartupEnv e = env;
  std::ostringstream out;
  e.err = &out;
  std::vector<std::string> second_steps;
  e.on_step = [&](std::string_view s) { second_steps.emplace_back(s); };
  Application second_app;
  EXPECT_EQ(run_app(second, e, second_app), 0);
  EXPECT_EQ(out.str(), "Quarrix Client is already running for the data folder " +
                           (home / "data" / "quarrix-client").string() +
                           "; it was asked to bring its window to the front.\n");
  EXPECT_EQ(second_steps, std::vector<std::string>{"claim"});
  EXPECT_EQ(second.context_builds(), 0);
  EXPECT_TRUE(second_app.states.types().empty());

  std::atomic<bool> presented_on_main{false};
  EXPECT_TRUE(testing::eventually([&] {
    if (shell.show_requests("main") != 1) return false;
    shell.post([&] { presented_on_main = shell.call("launcher_status")["ok"] == true; });
    return true;
  }));
  EXPECT_TRUE(testing::eventually([&] { return presented_on_main.load(); }));
  shell.exit_app();
  first.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shell.show_requests("main"), 1);
}

// The update state names the pages of the site start-up registered, as the
// update check and install do, not the site this build was configured with.
TEST_F(AppMainTest, TheUpdateStateNamesTheRegisteredSitesPages) {
  const struct {
    std::string site, updates, download;
  } cases[] = {
      {"https://mirror.example", "https://mirror.example/client/updates",
       "https://mirror.example/client/download"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    HeadlessShell fresh;
    StartupEnv e = env;
    e.site = SiteConfig::from_url(c.site);
    nlohmann::ordered_json state;
    fresh.post([&] {
      state = fresh.call("updates_state")["value"];
      fresh.exit_app();
    });
    Application app;
    ASSERT_EQ(run_app(fresh, e, app), 0);
    EXPECT_EQ(state["updatesPageUrl"], c.updates);
    EXPECT_EQ(state["downloadPageUrl"], c.download);
  }
}

// A run killed (or closed) while the page had uploads staged leaves them in
// the temporary folder; a later start-up removes them once they have been left
// unchanged for 10 minutes, and nothing else there.
TEST_F(AppMainTest, UploadsAnEarlierRunLeftStagedAreSweptAtStartUp) {
  const path staging = home / ("quarrix-" + std::to_string(::getuid())) / "quarrix-staged-uploads";
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const path left = staging / "1700000000000-0a1b2c3d";
  const path other = staging / "notes";
  for (const path& folder : {left, other}) {
    testing::write_all(folder / "pack.zip", "half a pack");
    std::filesystem::last_write_time(folder / "pack.zip", hour_ago);
    std::filesystem::last_write_time(folder, hour_ago);
  }
  // An upload the earlier run had just begun, empty.
  const path begun = staging / "1700000000001-0a1b2c3e";
  std::filesystem::create_directories(begun);
  std::filesystem::last_write_time(begun, hour_ago);
  // One whose folder is old but whose file changed a few minutes ago: another
  // launcher's upload, still in use.
  const path growing = staging / "1700000000002-0a1b2c3f";
  testing::write_all(growing / "world.zip", "still being read");
  std::filesystem::last_write_time(
      growing / "world.zip",
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  std::filesystem::last_write_time(growing, hour_ago);

  std::string staged_now;
  {
    Application app;
    shell.post([&] {
      staged_now =
          shell.call("upload_stage_begin", {{"fileName", "new.zip"}})["value"].get<std::string>();
      shell.exit_app();
    });
    ASSERT_EQ(run_app(shell, env, app), 0);
  }  // the runtime is gone: the sweep it ran has ended
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(std::filesystem::exists(begun));
  EXPECT_TRUE(std::filesystem::exists(other / "pack.zip")) << "not an upload folder";
  EXPECT_TRUE(std::filesystem::exists(growing / "world.zip"));
  EXPECT_TRUE(std::filesystem::exists(staged_now));
}

// A desktop bus that takes connections and never answers them: start-up still
// reaches its event loop. The token store finds its vault later, off the main
// thread, and nothing else on the way to the window talks to the bus.
TEST_F(AppMainTest, StartUpNeverWaitsOnTheDesktopBus) {
  const path socket_path = home / "bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path.string());

  std::atomic<bool> looping{false};
  shell.post([&] { looping = true; });
  Application app;
  int status = -1;
  std::thread starter([&] { status = run_app(shell, env, app); });
  const bool reached =
      testing::eventually([&] { return looping.load(); }, std::chrono::seconds(30));
  // The bus's door closes: whatever still waits on it gives up.
  ::close(listener);
  shell.exit_app();
  starter.join();
  EXPECT_TRUE(reached) << "start-up waited on the bus";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx
