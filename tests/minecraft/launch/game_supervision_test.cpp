#include "minecraft/launch/game_supervision.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "db/app_db.h"
#include "db/find_profile.h"
#include "minecraft/checks/secret_runs.h"
#include "minecraft/launch/launch_context_fixture.h"
#include "platform/fs.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using Strings = std::vector<std::string>;
using fixtures::kTokenJwt;
using fixtures::shows_run_of;

Strings lines_of(const LauncherState& launcher) {
  Strings out;
  for (const auto& l : launcher.log_lines()) out.push_back(l.substr(11));
  return out;
}

using qx::testing::eventually;

TEST(CrashSummary, HeadSkipsBlanksAndStopsAtTheDetails) {
  const std::string report =
      "---- Minecraft Crash Report ----\n"
      "  Description: Rendering overlay\r\n"
      "\n"
      "   \n"
      "java.lang.NullPointerException: boom   \n"
      "\tat a.b(C.java:1)\n"
      "\n"
      "-- System Details --\n"
      "Details:\n";
  const auto s = summarise_crash_report(report);
  ASSERT_TRUE(s.head);
  EXPECT_EQ(*s.head, (Strings{"  Description: Rendering overlay",
                              "java.lang.NullPointerException: boom", "\tat a.b(C.java:1)"}));
  // Ten lines: the tail holds them all, blanks included, no empty last line.
  EXPECT_EQ(s.tail.size(), 9u);
  EXPECT_EQ(s.tail.back(), "Details:");
  EXPECT_EQ(s.tail[2], "");

  for (const char* stop : {"A detailed walkthrough of the error", "-- Head --"}) {
    const auto cut =
        summarise_crash_report(std::string("Description: x\nfirst\n  ") + stop + "\nnever\n");
    EXPECT_EQ(*cut.head, (Strings{"Description: x", "first"})) << stop;
  }
}

TEST(CrashSummary, LongLinesAreCutAndHeadlessReportsHaveTailOnly) {
  std::string report = "#\n# A fatal error has been detected\n";
  for (int i = 0; i < 30; ++i) report += "line " + std::to_string(i) + "\n";
  report += std::string(300, 'y') + "\n";
  const auto s = summarise_crash_report(report);
  EXPECT_FALSE(s.head);
  ASSERT_EQ(s.tail.size(), 18u);
  EXPECT_EQ(s.tail.front(), "line 13");
  EXPECT_EQ(s.tail.back(), std::string(217, 'y') + "...");

  // A token across the 217th character is out before the cut, not cut in two.
  const std::string before_token(212, 'x');
  const auto token = summarise_crash_report(before_token + " " + std::string(kTokenJwt) + " end\n");
  EXPECT_EQ(token.tail, Strings{before_token + " <red..."});

  std::string many = "Description: many\n";
  for (int i = 0; i < 40; ++i) many += "  frame " + std::to_string(i) + "\n\n";
  EXPECT_EQ(summarise_crash_report(many).head->size(), 31u);  // the Description and 30 more
}

class LogCrashReportTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text,
             stdfs::file_time_type::duration age = 0s) {
    stdfs::create_directories(dir.path() / "crash-reports");
    const auto path = dir.path() / "crash-reports" / name;
    std::ofstream(path, std::ios::binary) << text;
    stdfs::last_write_time(path, stdfs::last_write_time(path) - age);
  }
  Strings logged() {
    log_crash_report(sink, launcher, dir.path(), start);
    return lines_of(launcher);
  }

  testing::TempDir dir;
  timespec start = game_start_clock();
  LauncherState launcher;
  RecordingEventSink sink;
};

TEST_F(LogCrashReportTest, PicksTheNewestReportWrittenSinceTheStart) {
  write("crash-old-client.txt", "Description: old\n", 1h);
  write("crash-new-client.txt", "Description: new\nwhy\n");
  write("hs_err_pid1.log", "older jvm report\n", 10min);
  write("crash-new-client.log", "not a report name\n");
  write("notes.txt", "not a report name\n");
  EXPECT_EQ(logged(),
            (Strings{"[Crash report] crash-new-client.txt (head):", "Description: new", "why",
                     "[Crash report] crash-new-client.txt (tail):", "Description: new", "why"}));
}

TEST_F(LogCrashReportTest, NothingWithoutAUsableReport) {
  EXPECT_TRUE(logged().empty());  // no folder
  write("crash-bad-client.txt", "Description: \xff\xfe\n");
  EXPECT_TRUE(logged().empty());  // not UTF-8
  write("hs_err_pid7.log", "old\n", 1h);
  EXPECT_TRUE(logged().empty());  // older than the start
}

// Only the start and the end of a report are read: one of 2 GiB (sparse, so
// it costs no disk) is summed up as a small one, quickly and in little memory.
TEST_F(LogCrashReportTest, AHugeReportIsReadAtItsStartAndItsEndOnly) {
  std::string end = "\n";
  for (int i = 1; i <= 20; ++i) end += "at frame " + std::to_string(i) + "\n";
  stdfs::create_directories(dir.path() / "crash-reports");
  qx::testing::write_sparse(dir.path() / "crash-reports/crash-huge-client.txt",
                            std::uintmax_t{2} << 30,
                            "---- Minecraft Crash Report ----\nDescription: huge\n\nwhy\n"
                            "-- System Details --\n",
                            end);
  Strings expected{"[Crash report] crash-huge-client.txt (head):", "Description: huge", "why",
                   "[Crash report] crash-huge-client.txt (tail):"};
  for (int i = 3; i <= 20; ++i) expected.push_back("at frame " + std::to_string(i));
  EXPECT_EQ(logged(), expected);
}

// A report of lines over 4 KiB on average puts the edges of the windows read
// inside lines: the head's window ends inside a token, the tail's begins
// between the flag and its word. No run of either is logged.
TEST_F(LogCrashReportTest, NoRunOfATokenWhereAWindowCutsIt) {
  const std::string jwt(kTokenJwt);
  const std::string word = "Q29uZmlkZW50aWFs-word";
  const std::string token_line = "java_command: token ";
  std::string report = "Description: x\n";
  const std::size_t token_at = kCrashHeadWindow - 30;
  while (report.size() + 30001 + token_line.size() < token_at)
    report += std::string(30000, 'h') + "\n";
  report += std::string(token_at - token_line.size() - report.size() - 1, 'h') + "\n";
  report += token_line + jwt + " rest\n";
  // The tail window: the bytes of 18 lines at the bound, beginning at `word`.
  std::string tail;
  for (int i = 0; i < 17; ++i) tail += std::string(4000, 'f') + "\n";
  std::string from_word = word + " --version 1.21.11 ";
  from_word += std::string(kCrashTailWindow - tail.size() - from_word.size() - 1, 'v') + "\n";
  write("crash-long-client.txt",
        report + "java_command: --username Steve --accessToken " + from_word + tail);

  const Strings lines = logged();
  const auto tail_title =
      std::find(lines.begin(), lines.end(), "[Crash report] crash-long-client.txt (tail):");
  ASSERT_NE(tail_title, lines.end());
  ASSERT_NE(tail_title, lines.begin());
  EXPECT_EQ(*(tail_title - 1), token_line + "<redacted> [line cut]");
  ASSERT_EQ(lines.end() - tail_title, 19);
  EXPECT_TRUE((tail_title + 1)->starts_with("[line cut] <redacted> --version 1.21.11 vvv"))
      << *(tail_title + 1);
  for (const std::string& l : lines) {
    EXPECT_FALSE(shows_run_of(l, jwt)) << l;
    EXPECT_FALSE(shows_run_of(l, word)) << l;
  }
}

// A game process that has already ended (nothing to wait for).
process::Child ended_child() {
  process::SpawnOptions o;
  o.argv = {"/bin/true"};
  o.stdout_mode = o.stderr_mode = process::Stdio::Null;
  auto c = process::Child::spawn(o);
  EXPECT_TRUE(c.ok()) << c.message();
  return std::move(c).value();
}

// A watcher of `launcher`'s game, polling every millisecond.
WatchedGame watched(const App& app, std::shared_ptr<LauncherState> launcher,
                    std::shared_ptr<ReaderLatch> readers = nullptr) {
  return {app,
          launcher.get(),
          "/nonexistent",
          std::move(readers),
          game_start_clock(),
          nullptr,
          1ms,
          "",
          std::chrono::steady_clock::now()};
}

// A reader of `pipe` on a thread of its own.
std::thread reader_thread(const App& app, LauncherState& launcher, UniqueFd pipe,
                          std::shared_ptr<ReaderLatch> latch,
                          std::shared_ptr<LaunchArgfile> args = nullptr) {
  return std::thread([app, &launcher, pipe = std::move(pipe), latch, args]() mutable {
    game_output_reader(app, launcher, std::move(pipe), latch, args);
  });
}

TEST(GameWatcher, AnEmptySlotReportsWhetherAStopCame) {
  for (const bool stop : {false, true}) {
    testing::LeakedApp leaked;
    auto launcher = std::make_shared<LauncherState>();
    launcher->set_game_process(ended_child());
    if (stop) launcher_stop(*launcher);
    // Another watcher took the process first.
    launcher->with_game_process([](std::optional<process::Child>& slot) { slot.reset(); });
    game_process_watcher(watched(leaked.app, launcher));
    const auto s = launcher->status();
    EXPECT_EQ(s.state, stop ? "stopped" : "exited");
    EXPECT_EQ(s.message, stop ? "Minecraft was stopped." : "Minecraft process was already closed.");
    EXPECT_FALSE(s.exit_code);
    EXPECT_EQ(lines_of(*launcher), (Strings{std::string(kAlreadyClosedNote)}));
  }
}

TEST(GameWatcher, TheSessionIsAddedToThePlayTimeKeepingEditsMadeMeanwhile) {
  testing::TempDir dir;
  testing::LeakedApp leaked;
  auto opened = db::open_app_db_at(dir.path() / "store.json", db::StoreEnv::system());
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto store = std::make_shared<db::AppDb>(std::move(*opened));
  ASSERT_TRUE(leaked.states->manage(store).ok());
  db::ProfileRecord launched;
  launched.id = "prof-1";
  launched.name = "Before";
  launched.playTimeSeconds = 100;
  ASSERT_TRUE(db::upsert_profile(*store, launched).ok());
  // Renamed on the page while the game ran.
  db::ProfileRecord renamed = launched;
  renamed.name = "Renamed";
  ASSERT_TRUE(db::upsert_profile(*store, renamed).ok());

  auto launcher = std::make_shared<LauncherState>();
  launcher->set_game_process(ended_child());
  WatchedGame game = watched(leaked.app, launcher);
  game.profile_id = "prof-1";
  game.started = std::chrono::steady_clock::now() - 90min;
  game_process_watcher(game);
  EXPECT_EQ(launcher->status().state, "exited");
  const auto stored_profile = [&] { return db::find_profile(*store, "prof-1").value(); };
  const auto stored = stored_profile();
  EXPECT_EQ(stored.name, "Renamed");
  EXPECT_GE(stored.playTimeSeconds, 100u + 5400u);
  EXPECT_LT(stored.playTimeSeconds, 100u + 5400u + 600u);

  // A copy the page read before the game ended does not take the session back.
  renamed.name = "Saved later";
  ASSERT_TRUE(db::upsert_profile(*store, renamed).ok());
  EXPECT_EQ(stored_profile().playTimeSeconds, stored.playTimeSeconds);
  EXPECT_EQ(stored_profile().name, "Saved later");
}

TEST(GameWatcher, ReadersHeldOpenDelayTheStatusAtMostTheGraceAndStillLog) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  launcher->set_game_process(ended_child());
  // A pipe that outlives the game, as when a helper process inherited it.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  auto latch = std::make_shared<ReaderLatch>();
  latch->add();
  std::thread reader = reader_thread(leaked.app, *launcher, UniqueFd(fds[0]), latch);

  const auto t0 = std::chrono::steady_clock::now();
  game_process_watcher(watched(leaked.app, launcher, latch));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, kReaderGrace - 100ms);
  EXPECT_EQ(launcher->status().state, "exited");

  ASSERT_TRUE(fs::write_all(write_end.get(), "late line\n").ok());
  write_end.reset();
  reader.join();
  EXPECT_EQ(lines_of(*launcher).back(), "late line");
}

// What a reader logs of `output` written to its pipe.
Strings logged_output(const std::string& output) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  auto latch = std::make_shared<ReaderLatch>();
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  latch->add();
  std::thread reader = reader_thread(leaked.app, *launcher, UniqueFd(fds[0]), latch);
  {
    UniqueFd w(fds[1]);
    EXPECT_TRUE(fs::write_all(w.get(), output).ok());
  }
  reader.join();
  return lines_of(*launcher);
}

TEST(GameOutputReader, AHugeLineIsLoggedOnceCutBetweenCharactersAndSaysSo) {
  const std::string cut(shown::kCutAfter);
  // Two-, three- and four-byte characters across the cut at every place.
  for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
    for (std::size_t inside = 1; inside < ch.size(); ++inside) {
      const std::string head(kMaxOutputLine - inside, 'a');
      const Strings lines = logged_output(head + ch + std::string(1 << 20, 't') + "\nnext\n");
      SCOPED_TRACE(std::to_string(ch.size()) + "-byte character, " + std::to_string(inside) +
                   " byte(s) before the cut");
      EXPECT_EQ(lines, (Strings{head + cut, "next"}));
    }
  // A game that never writes a line feed: one line, however much it writes.
  EXPECT_EQ(logged_output(std::string(8 << 20, 'x')),
            (Strings{std::string(kMaxOutputLine, 'x') + cut}));
  // A token the cut splits is masked from its start: its rest is never read.
  const std::string before_token(kMaxOutputLine - 50, 'a');
  EXPECT_EQ(logged_output(before_token + " " + std::string(kTokenJwt) + "\nnext\n"),
            (Strings{before_token + " <redacted>" + cut, "next"}));
  // A line of the bound, with or without "\r", is whole.
  EXPECT_EQ(logged_output(std::string(kMaxOutputLine, 'w') + "\r\n"),
            (Strings{std::string(kMaxOutputLine, 'w')}));
}

TEST(GameOutputReader, TheFirstLineAfterJavasOptionsNoteReleasesTheArgumentFile) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  const auto file = write_game_argfile({"--accessToken", "secret"});
  ASSERT_TRUE(file.ok()) << file.message();
  auto args = std::make_shared<LaunchArgfile>(*file);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd w(fds[1]);
  std::thread reader = reader_thread(leaked.app, *launcher, UniqueFd(fds[0]), nullptr, args);

  // Java writes this before it opens its argument files.
  const std::string note = "NOTE: Picked up JDK_JAVA_OPTIONS: -Xss4m";
  ASSERT_TRUE(fs::write_all(w.get(), note + "\n").ok());
  ASSERT_TRUE(eventually([&] { return lines_of(*launcher) == Strings{note}; }));
  EXPECT_TRUE(stdfs::exists(*file));
  ASSERT_TRUE(fs::write_all(w.get(), "Error: could not open the file\n").ok());
  args->wait_released();
  EXPECT_FALSE(stdfs::exists(file->parent_path()));
  w.reset();
  reader.join();
}

TEST(GameWatcher, AGameThatEndsSilentlyTakesItsArgumentFileWithIt) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  launcher->set_game_process(ended_child());
  const auto file = write_game_argfile({"--version", "1.21.11"});
  ASSERT_TRUE(file.ok()) << file.message();
  WatchedGame game = watched(leaked.app, launcher);
  game.argfile = std::make_shared<LaunchArgfile>(*file);
  game_process_watcher(game);
  EXPECT_FALSE(stdfs::exists(file->parent_path()));
  game.argfile->wait_released();  // returns: the file is gone
}

TEST(GameOutputReader, EndsOnAReadErrorAndCutsHugeLines) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  auto latch = std::make_shared<ReaderLatch>();
  latch->add();
  // Reading a folder fails at once; the reader must end rather than retry.
  testing::TempDir dir;
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  ThreadSet failing;
  ASSERT_TRUE(failing
                  .start([&](const StopSignal& stop) {
                    game_output_reader(leaked.app, *launcher, std::move(folder), latch, nullptr,
                                       stop);
                  })
                  .ok());
  // By itself: the stop that would end a reader retrying for ever comes only after.
  EXPECT_TRUE(latch->wait_for(60s));
  failing.stop_and_join();

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  latch->add();
  std::thread reader = reader_thread(leaked.app, *launcher, UniqueFd(fds[0]), latch);
  {
    UniqueFd w(fds[1]);
    ASSERT_TRUE(fs::write_all(w.get(), std::string(kMaxOutputLine + 3, 'z') + "\n").ok());
  }
  reader.join();
  EXPECT_EQ(lines_of(*launcher),
            (Strings{std::string(kMaxOutputLine, 'z') + std::string(shown::kCutAfter)}));
}

// A game process that runs until the test kills it.
process::Child running_child() {
  process::SpawnOptions o;
  o.argv = {"sleep", "600"};
  o.stdout_mode = o.stderr_mode = process::Stdio::Null;
  auto c = process::Child::spawn(o);
  EXPECT_TRUE(c.ok()) << c.message();
  return std::move(c).value();
}

// The stop ends a reader whose pipe the game still holds open, and a watcher
// between two looks however long its interval: the launcher can close while
// the game runs on. The argument file stays for a game that has said nothing
// yet, and nothing reports an end that has not come.
TEST(GameSupervision, TheStopEndsReaderAndWatcherOfAGameThatRunsOn) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  launcher->set_game_process(running_child());
  const auto file = write_game_argfile({"--accessToken", "secret"});
  ASSERT_TRUE(file.ok()) << file.message();
  auto args = std::make_shared<LaunchArgfile>(*file);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  auto latch = std::make_shared<ReaderLatch>();
  latch->add();

  ThreadSet threads;
  ASSERT_TRUE(threads
                  .start([&, pipe = std::make_shared<UniqueFd>(fds[0])](const StopSignal& stop) {
                    game_output_reader(leaked.app, *launcher, std::move(*pipe), latch, args, stop);
                  })
                  .ok());
  WatchedGame game = watched(leaked.app, launcher, latch);
  game.argfile = args;
  game.interval = 1h;
  ASSERT_TRUE(
      threads.start([&](const StopSignal& stop) { game_process_watcher(game, stop); }).ok());
  threads.stop_and_join();

  EXPECT_TRUE(latch->wait_for(0ms));
  EXPECT_TRUE(stdfs::exists(*file));
  EXPECT_TRUE(leaked.shell->payloads_of(kLauncherStatusEvent).empty());
  EXPECT_EQ(launcher->status().state, "idle");
  const bool ran_on = launcher->with_game_process([](std::optional<process::Child>& slot) {
    return slot && !slot->try_wait() && slot->kill().ok() && slot->wait().signal == SIGKILL;
  });
  EXPECT_TRUE(ran_on);
  args->release();
}

// A game that has ended by the time of the stop is still reported, and its
// argument file goes: the watcher looks once more before it returns.
TEST(GameWatcher, AGameThatEndedBeforeTheStopIsStillReported) {
  testing::LeakedApp leaked;
  auto launcher = std::make_shared<LauncherState>();
  auto child = ended_child();
  // Ended, not yet reaped.
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &ended, WEXITED | WNOWAIT), 0);
  launcher->set_game_process(std::move(child));
  const auto file = write_game_argfile({"--version", "1.21.11"});
  ASSERT_TRUE(file.ok()) << file.message();
  WatchedGame game = watched(leaked.app, launcher);
  game.argfile = std::make_shared<LaunchArgfile>(*file);
  game.interval = 1h;
  ThreadSet threads;
  ASSERT_TRUE(
      threads.start([&](const StopSignal& stop) { game_process_watcher(game, stop); }).ok());
  threads.stop_and_join();
  EXPECT_EQ(launcher->status().state, "exited");
  EXPECT_EQ(launcher->status().exit_code, 0);
  EXPECT_FALSE(stdfs::exists(file->parent_path()));
}

}  // namespace
}  // namespace qx::minecraft
