/*
 * Tests the launcher's shared state: a status record that each set replaces whole and publishes as
 * an event, and a log that stamps, trims, numbers and caps lines while sending each one to an
 * event sink. Several tests push from many threads at once to check that line numbering, each
 * writer's order and the trim rule hold, and that sinks are called while no state lock is held.
 * The remaining tests spawn real child processes to check that stop kills only a stored game, that
 * replacing a game or shutting down leaves games running, and that shutdown ends the reaper
 * thread.
 */
#include "minecraft/launch/launcher_state.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "platform/fs.h"
#include "support/eventually.h"
#include "support/thread_count.h"
#include "support/wait_limit.h"

namespace qx::minecraft {
namespace {

using namespace std::chrono_literals;

// A fixed instant whose UTC clock time is 14:03:27, which is the stamp every expected line in the
// stamping test begins with.
std::chrono::system_clock::time_point at_14_03_27() {
  // 2026-12-14 14:03:27 UTC
  return std::chrono::system_clock::time_point(std::chrono::seconds(1797084207));
}

TEST(LauncherState, StartsIdleAndAnswersTheInitialRecord) {
  LauncherState launcher;
  // Comparing the dumped string checks key order as well as values, and shows that every unset
  // optional comes out as null.
  EXPECT_EQ(to_json(launcher_status(launcher)).dump(),
            R"({"state":"idle","profileId":null,"message":"Ready to play","progress":0,)"
            R"("pid":null,"startedAt":null,"exitCode":null,"serverAddress":null})");
  EXPECT_TRUE(launcher_logs(launcher).lines.empty());
  EXPECT_FALSE(launcher.stop_requested());
}

TEST(LauncherState, StatusIsReplacedWholeAndPublished) {
  LauncherState launcher;
  RecordingEventSink sink;
  LauncherStatus running{
      "running",    "prof-1",        "Running Minecraft 1.21.11 (PID 42)", 100, 42, 1797084207000,
      std::nullopt, "mc.example.org"};
  set_launcher_status(launcher, sink, running);
  LauncherStatus exited;
  exited.state = "exited";
  exited.message = "Minecraft closed.";
  exited.exit_code = 0;
  set_launcher_status(launcher, sink, exited);

  EXPECT_EQ(launcher.status(), exited);  // nothing of the earlier record is merged in
  const auto payloads = sink.payloads_of(kLauncherStatusEvent);
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0].dump(),
            R"x({"state":"running","profileId":"prof-1","message":"Running Minecraft 1.21.11 )x"
            R"x((PID 42)","progress":100,"pid":42,"startedAt":1797084207000,"exitCode":null,)x"
            R"x("serverAddress":"mc.example.org"})x");
  // The second payload shows the same thing: pid was 42 in the earlier record but is null now.
  EXPECT_EQ(payloads[1]["exitCode"], 0);
  EXPECT_TRUE(payloads[1]["pid"].is_null());
}

TEST(LauncherState, LogLinesAreStampedInUtcAndTrimmed) {
  // Each case covers one trim rule: text that is only whitespace leaves just the stamp and a
  // space, a trailing CR LF is removed, inner newlines stay, and the ideographic space and the
  // no-break space count as whitespace at both ends.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Launched Minecraft 1.21.11", "[14:03:27] Launched Minecraft 1.21.11"},
      {"  \t ", "[14:03:27] "},
      {"[Render thread/INFO]: done\r\n", "[14:03:27] [Render thread/INFO]: done"},
      {" a \n b ", "[14:03:27] a \n b"},
      {"\u3000wide\u00a0", "[14:03:27] wide"},
  };
  LauncherState launcher;
  RecordingEventSink sink;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // The stored line is returned, so the return value, the log snapshot and the emitted payloads
    // are all checked against the same list.
    EXPECT_EQ(push_launcher_log_at(launcher, sink, c.text, at_14_03_27()), c.line);
    expected.push_back(c.line);
  }
  EXPECT_EQ(launcher_logs(launcher).lines, expected);
  std::vector<std::string> emitted;
  for (const auto& p : sink.payloads_of(kLauncherLogEvent)) emitted.push_back(p.get<std::string>());
  EXPECT_EQ(emitted, expected);
}

TEST(LauncherState, The401stLineCutsTheLogToTheNewest300) {
  LauncherState launcher;
  RecordingEventSink sink;
  for (int i = 1; i <= 400; ++i) push_launcher_log(launcher, sink, std::to_string(i));
  EXPECT_EQ(launcher.log_lines().size(), 400u);
  push_launcher_log(launcher, sink, "401");
  const auto lines = launcher.log_lines();
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_TRUE(lines.front().ends_with("] 102"));
  EXPECT_TRUE(lines.back().ends_with("] 401"));
  // The trim affects only storage, since all 401 lines were emitted.
  EXPECT_EQ(sink.payloads_of(kLauncherLogEvent).size(), 401u);
  // The numbers go on past the cut: the snapshot's newest is the 401st line.
  EXPECT_EQ(launcher_logs(launcher).last_number, 401u);
}

// Each line goes out under the number it was stored with, whichever thread
// pushes it, and a snapshot's lines are exactly those numbered up to its newest.
TEST(LauncherState, LinesGoOutUnderTheNumberTheyWereStoredWith) {
  // Collects the number passed with each emitted line; other events are ignored, and the mutex is
  // needed because four writer threads call it at once.
  class NumberSink final : public EventSink {
   public:
    void emit(const std::string&, nlohmann::ordered_json) override {}
    void emit_line(const std::string&, const std::string& line, std::uint64_t number) override {
      std::lock_guard lock(mu);
      numbered.emplace_back(number, line);
    }
    std::mutex mu;
    std::vector<std::pair<std::uint64_t, std::string>> numbered;
  } sink;
  LauncherState launcher;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 250; ++i)
        push_launcher_log(launcher, sink, std::to_string(w) + "-" + std::to_string(i));
    });
  // This snapshot is taken while the writers may still be running, so it checks that a snapshot
  // taken mid-stream is consistent.
  const auto midway = launcher_logs(launcher);
  for (auto& t : writers) t.join();
  std::map<std::uint64_t, std::string> by_number(sink.numbered.begin(), sink.numbered.end());
  ASSERT_EQ(by_number.size(), 1000u);
  EXPECT_EQ(by_number.begin()->first, 1u);
  EXPECT_EQ(by_number.rbegin()->first, 1000u);
  for (const auto& snapshot : {midway, launcher_logs(launcher)}) {
    ASSERT_LE(snapshot.lines.size(), snapshot.last_number);
    // For example, a snapshot of 300 lines whose last_number is 1000 gives a first of 701, so
    // lines[k] must be the line emitted as number 701 + k; the assertion above keeps this
    // subtraction from going below zero.
    const std::uint64_t first = snapshot.last_number - snapshot.lines.size() + 1;
    for (std::size_t k = 0; k < snapshot.lines.size(); ++k)
      EXPECT_EQ(snapshot.lines[k], by_number.at(first + k));
  }
}

// Checks from inside emit that no lock of the state is held: another thread
// must be able to read both members while the event is going out.
class ProbingSink final : public EventSink {
 public:
  explicit ProbingSink(LauncherState& l) : launcher(l) {}
  void emit(const std::string& event, nlohmann::ordered_json payload) override {
    // The probe reads both members from another thread, and if it cannot finish within the wait
    // limit, emit was entered with a lock held.
    auto probe = std::async(std::launch::async, [this] {
      (void)launcher.log_lines();
      (void)launcher.status();
    });
    if (probe.wait_for(qx::testing::kWaitLimit) != std::future_status::ready) ++blocked;
    // The late probe is still waited out, so the event is recorded either way and blocked only
    // counts the stalls.
    probe.wait();
    // emit runs on every writer thread, so the event list needs its own lock.
    std::lock_guard lock(mu);
    events.emplace_back(event, payload);
  }
  LauncherState& launcher;
  std::atomic<int> blocked{0};
  std::mutex mu;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

TEST(LauncherState, ConcurrentWritersKeepTheTrimRuleAndEachWritersOrder) {
  LauncherState launcher;
  ProbingSink sink(launcher);
  constexpr int kWriters = 6, kLines = 120;  // 720 lines: two cuts
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        push_launcher_log(launcher, sink, "w" + std::to_string(w) + " " + std::to_string(i));
        // This is true for i of 0, 40 and 80, which gives three status sets per writer and the
        // kWriters * 3 expected below.
        if (i % 40 == 0) {
          LauncherStatus s;
          s.state = "downloading";
          s.progress = static_cast<std::uint8_t>(i);
          set_launcher_status(launcher, sink, s);
        }
      }
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(sink.blocked, 0);

  const std::size_t total = kWriters * kLines;
  // After the first cut at line kLogMax + 1 the log holds kLogKeep lines, and every further
  // kLogMax - kLogKeep + 1 lines bring another cut back to kLogKeep, so the remainder counts the
  // lines pushed since the last cut.
  EXPECT_EQ(launcher.log_lines().size(),
            kLogKeep + (total - (kLogMax + 1)) % (kLogMax - kLogKeep + 1));

  // Every line went out once, and each writer's lines in its own order, both in
  // the events and in what the log kept.
  auto check_order = [&](const std::vector<std::string>& lines, bool complete) {
    std::map<int, int> next;
    for (const auto& line : lines) {
      // The writer and index are read from the text after the stamp's closing "] w".
      const auto body = line.substr(line.find("] w") + 3);
      const int w = std::stoi(body.substr(0, body.find(' ')));
      const int i = std::stoi(body.substr(body.find(' ') + 1));
      // Emitted events must hold every index of each writer in order with no gaps, while the kept
      // log can only be required to increase, because trimming removed its earlier lines.
      if (complete) {
        EXPECT_EQ(i, next[w]) << line;
      } else {
        EXPECT_GE(i, next[w]) << line;
      }
      next[w] = i + 1;
    }
    if (!complete) return;
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kLines);
  };
  std::vector<std::string> emitted;
  int statuses = 0;
  for (const auto& [name, payload] : sink.events) {
    if (name == kLauncherLogEvent) emitted.push_back(payload.get<std::string>());
    if (name == kLauncherStatusEvent) ++statuses;
  }
  check_order(emitted, true);
  check_order(launcher.log_lines(), false);
  EXPECT_EQ(statuses, kWriters * 3);
  // Every writer sets the same state, so the final value does not depend on which set came last.
  EXPECT_EQ(launcher.status().state, "downloading");
}

// Output is discarded, and a failed spawn throws so the test fails instead of going on without a
// child.
process::Child spawn(std::vector<std::string> argv) {
  process::SpawnOptions options;
  options.argv = std::move(argv);
  options.stdout_mode = process::Stdio::Null;
  options.stderr_mode = process::Stdio::Null;
  auto child = process::Child::spawn(options);
  if (!child.ok()) throw std::runtime_error(child.message());
  return std::move(*child);
}

TEST(LauncherState, StopWithoutAGameDoesNothing) {
  LauncherState launcher;
  // With no game stored, stop records no request.
  launcher_stop(launcher);
  EXPECT_FALSE(launcher.stop_requested());
}

TEST(LauncherState, StopRequestsAndKillsTheGame) {
  LauncherState launcher;
  launcher.set_game_process(spawn({"sleep", "30"}));
  launcher_stop(launcher);
  EXPECT_TRUE(launcher.stop_requested());
  // The stored handle is reached under the state's own access method, and waiting there reaps the
  // killed child, so its signal can be checked.
  const auto status = launcher.with_game_process([](std::optional<process::Child>& child) {
    return child->wait_for(qx::testing::kWaitLimit);
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  // The request stays until the next launch clears it.
  EXPECT_TRUE(launcher.clear_stop_request());
  EXPECT_FALSE(launcher.stop_requested());
}

TEST(LauncherState, StopOnAGameThatEndedUnseenStillRecordsTheRequest) {
  LauncherState launcher;
  auto game = spawn({"true"});
  // Ended, but nobody has reaped it.
  siginfo_t ended{};
  // WNOWAIT leaves the child unreaped, so the stored handle still owns an ended pid that stop must
  // handle.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(game.pid()), &ended, WEXITED | WNOWAIT), 0);
  launcher.set_game_process(std::move(game));
  launcher_stop(launcher);
  EXPECT_TRUE(launcher.stop_requested());
}

TEST(LauncherState, ANewGameLetsTheEarlierOneRun) {
  LauncherState launcher;
  auto first = spawn({"sleep", "30"});
  const pid_t first_pid = first.pid();
  launcher.set_game_process(std::move(first));
  launcher.set_game_process(spawn({"true"}));
  // Signal 0 only checks that the pid still exists, which shows that replacing the handle did not
  // kill the first game.
  EXPECT_EQ(::kill(first_pid, 0), 0);  // still running after its handle was let go
  ::kill(first_pid, SIGKILL);
  ::waitpid(first_pid, nullptr, 0);
}

// Whether `pid` runs (a process that ended but is not reaped yet does not).
bool runs(pid_t pid) {
  // In /proc/<pid>/stat the state letter follows the ") " that closes the command name, and 'Z'
  // marks a process that ended but has not been reaped.
  const auto stat = fs::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat.ok()) return false;
  const auto state = stat->find(") ");
  return state != std::string::npos && stat->at(state + 2) != 'Z';
}

// The application closes while games run: the reaper of the replaced game
// ends, and no game is stopped, neither the stored one, the replaced one, nor
// one a launch stores after the shutdown; all run on once the state has gone.
TEST(LauncherState, ShutdownEndsTheReaperAndLeavesEveryGameRunning) {
  const std::size_t before = qx::testing::thread_count();
  std::vector<pid_t> games;
  {
    LauncherState launcher;
    for (int i = 0; i < 2; ++i) {
      auto game = spawn({"sleep", "600"});
      games.push_back(game.pid());
      launcher.set_game_process(std::move(game));
    }
    // Storing the second game replaced the first one, and a thread that reaps the replaced game is
    // expected to appear.
    EXPECT_GT(qx::testing::thread_count(), before) << "no thread reaps the replaced game";
    launcher.shutdown();
    // The reaper may exit a little after shutdown returns, so the count is polled rather than
    // checked once.
    EXPECT_TRUE(qx::testing::eventually([&] { return qx::testing::thread_count() <= before; }));
    auto late = spawn({"sleep", "600"});
    games.push_back(late.pid());
    // After shutdown, storing a game must start no new reaper thread.
    launcher.set_game_process(std::move(late));
    EXPECT_LE(qx::testing::thread_count(), before);
  }
  // The state has been destroyed by now, and runs() treats an unreaped zombie as not running, so a
  // game that was killed in the meantime fails this check.
  for (const pid_t pid : games) {
    EXPECT_TRUE(runs(pid)) << pid;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace qx::minecraft
