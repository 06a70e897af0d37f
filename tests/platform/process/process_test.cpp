#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/capture.h"
#include "platform/process/child.h"
#include "platform/process/lines.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

namespace qx::process {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qx::testing::kWaitLimit;

Captured capture(std::vector<std::string> argv, std::chrono::milliseconds limit = kWaitLimit) {
  SpawnOptions o;
  o.argv = std::move(argv);
  auto r = run_capture(o, limit);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
  return r.ok() ? *r : Captured{};
}

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// The process whose id is the first line of `out`, as a shell prints "$!".
pid_t first_line_pid(const std::string& out) {
  return static_cast<pid_t>(std::stol(out.substr(0, out.find('\n'))));
}

TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  auto c = capture({"printf", "%s|", "a; echo injected", "$HOME", "*", "two words", ""});
  EXPECT_EQ(c.out, "a; echo injected|$HOME|*|two words||");
  EXPECT_TRUE(c.status.success());
  EXPECT_FALSE(c.timed_out);
}

TEST(Process, BothOutputsFullAtOnceDoNotDeadlock) {
  // Far more than a pipe holds, written to stderr before stdout.
  auto c = capture({"sh", "-c", "head -c 400000 /dev/zero >&2; head -c 300000 /dev/zero; exit 3"});
  EXPECT_EQ(c.err.size(), 400000u);
  EXPECT_EQ(c.out.size(), 300000u);
  EXPECT_EQ(c.status.code, 3);
  EXPECT_TRUE(c.status.exited());
}

TEST(Process, OutputBeyondTheByteLimitIsDropped) {
  SpawnOptions o;
  o.argv = {"head", "-c", "100000", "/dev/zero"};
  auto r = run_capture(o, kWaitLimit, 1000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_TRUE(r->status.success());
}

TEST(Process, EnvironmentAndWorkingFolderAreTheOnesGiven) {
  testing::TempDir dir;
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "pwd; echo \"$ONLY|$HOME\""};
  o.env = std::vector<std::string>{"ONLY=value=with=equals"};
  o.cwd = dir.path();
  auto r = run_capture(o, kWaitLimit);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->out, std::filesystem::canonical(dir.path()).string() + "\nvalue=with=equals|\n");
}

TEST(Process, EnvironmentWithReplacesAndAddsEntries) {
  testing::ScopedEnv a("QX_PROC_A", "old");
  testing::ScopedEnv b("QX_PROC_B", "kept");
  auto env = environment_with({"QX_PROC_A=new", "QX_PROC_C=added"});
  auto count = [&](const std::string& entry) { return std::count(env.begin(), env.end(), entry); };
  EXPECT_EQ(count("QX_PROC_A=new"), 1);
  EXPECT_EQ(count("QX_PROC_A=old"), 0);
  EXPECT_EQ(count("QX_PROC_B=kept"), 1);
  EXPECT_EQ(count("QX_PROC_C=added"), 1);
}

TEST(Process, StartFailuresCarryTheSystemMessage) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> cwd;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{(dir / "missing").string()}, std::nullopt, "No such file or directory (os error 2)"},
      {{"qx-no-such-program-anywhere"}, std::nullopt, "No such file or directory (os error 2)"},
      {{"true"}, dir / "no-folder", "No such file or directory (os error 2)"},
      {{dir.path().string()}, std::nullopt, "Permission denied (os error 13)"},
      {{}, std::nullopt, "No program to start."},
  };
  for (const auto& c : cases) {
    SpawnOptions o;
    o.argv = c.argv;
    o.cwd = c.cwd;
    auto r = Child::spawn(o);
    ASSERT_FALSE(r.ok()) << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(r.message(), c.message);
  }
}

TEST(Process, StdinIsFedWhileOutputIsRead) {
  SpawnOptions o;
  o.argv = {"cat"};
  o.stdin_mode = Stdio::Pipe;
  auto child = Child::spawn(o);
  ASSERT_TRUE(child.ok());
  std::string input(500000, 'x');
  input += "end";
  auto c = communicate(*child, input, kWaitLimit, input.size());
  EXPECT_EQ(c.out, input);
  EXPECT_TRUE(c.status.success());
}

TEST(Process, StdinClosedByTheChildEarlyDoesNotEndTheLauncher) {
  SpawnOptions o;
  o.argv = {"true"};
  o.stdin_mode = Stdio::Pipe;
  auto child = Child::spawn(o);
  ASSERT_TRUE(child.ok());
  auto c = communicate(*child, std::string(1 << 20, 'y'), kWaitLimit);
  EXPECT_TRUE(c.status.success());
}

// The background job keeps both pipes open long after its parent has gone: that
// it is still running when the call returns shows the call did not wait for it.
TEST(Process, HangingChildIsKilledAtTheLimitEvenWhenItsChildrenHoldThePipes) {
  const auto start = Clock::now();
  auto c = capture({"sh", "-c", "sleep 60 & echo $!; sleep 60"}, 1s);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(c.out.empty());
  const pid_t job = first_line_pid(c.out);
  EXPECT_TRUE(alive(job));
  ::kill(job, SIGKILL);
  EXPECT_TRUE(c.timed_out);
  EXPECT_EQ(c.status.signal, SIGKILL);
  EXPECT_EQ(c.out, std::to_string(job) + "\n");
  EXPECT_GE(took, 1s);
}

TEST(Process, ExitedChildWhoseBackgroundJobHoldsThePipesIsNotWaitedOnLong) {
  auto c = capture({"sh", "-c", "sleep 60 & echo $!; exit 4"});
  ASSERT_FALSE(c.out.empty());
  const pid_t job = first_line_pid(c.out);
  EXPECT_TRUE(alive(job));
  ::kill(job, SIGKILL);
  EXPECT_FALSE(c.timed_out);
  EXPECT_EQ(c.status.code, 4);
  EXPECT_EQ(c.out, std::to_string(job) + "\n");
}

TEST(Process, KillReachesThatChildOnly) {
  SpawnOptions o;
  o.argv = {"sleep", "30"};
  o.stdout_mode = o.stderr_mode = Stdio::Null;
  auto a = Child::spawn(o);
  auto b = Child::spawn(o);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->kill().ok());
  auto s = a->wait_for(kWaitLimit);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->signal, SIGKILL);
  EXPECT_FALSE(b->try_wait().has_value());
  EXPECT_TRUE(alive(b->pid()));
  // Killing one that has ended is harmless and keeps its status.
  EXPECT_TRUE(a->kill().ok());
  EXPECT_EQ(a->wait().signal, SIGKILL);
}

TEST(Process, KillFromAnotherThreadEndsABlockedWait) {
  SpawnOptions o;
  o.argv = {"sleep", "30"};
  auto child = Child::spawn(o);
  ASSERT_TRUE(child.ok());
  std::thread killer([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(child->kill().ok());
  });
  // The sleep would end on its own only after 30 s, with a status of 0.
  auto s = child->wait();
  killer.join();
  EXPECT_EQ(s.signal, SIGKILL);
  EXPECT_FALSE(child->wait_for(0ms)->exited());
}

TEST(Process, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    SpawnOptions o;
    o.argv = {"sleep", "30"};
    auto child = Child::spawn(o);
    ASSERT_TRUE(child.ok());
    pid = child->pid();
    ASSERT_TRUE(alive(pid));
  }
  // Reaped, not a zombie: the pid no longer exists for us.
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, ChildInheritsNoStrayDescriptorsAndNoIgnoredSignals) {
  // A descriptor opened without O_CLOEXEC by some library.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  ::close(fd);
  auto c =
      capture({"sh", "-c", "if [ -e /proc/self/fd/57 ]; then echo leaked; else echo clean; fi"});
  ::close(57);
  EXPECT_EQ(c.out, "clean\n");

  // An ignored signal in the launcher must not make the child immune to it.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &old);
  SpawnOptions o;
  o.argv = {"sleep", "30"};
  auto child = Child::spawn(o);
  ::sigaction(SIGTERM, &old, nullptr);
  ASSERT_TRUE(child.ok());
  ::kill(child->pid(), SIGTERM);
  auto s = child->wait_for(kWaitLimit);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->signal, SIGTERM);
}

std::vector<std::string> lines_of(const std::string& bytes, std::size_t max_line) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  std::thread writer([&] {
    // Written in small pieces so that lines straddle reads.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      EXPECT_GT(::write(p[1], bytes.data() + i, std::min<std::size_t>(3, bytes.size() - i)), 0);
    }
    ::close(p[1]);
  });
  // A line delivered cut is marked with a final "~".
  std::vector<std::string> lines;
  EXPECT_TRUE(read_lines(
                  p[0],
                  [&](std::string_view l, bool cut) {
                    lines.emplace_back(std::string(l) + (cut ? "~" : ""));
                  },
                  max_line)
                  .ok());
  writer.join();
  ::close(p[0]);
  return lines;
}

TEST(Process, LinesAreSplitAtLineFeeds) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    std::size_t max_line;
    V lines;
  };
  const std::vector<Case> cases = {
      {"one\ntwo\r\n\nlast", 100, V{"one", "two", "", "last"}},
      {"", 100, V{}},
      {"trailing\n", 100, V{"trailing"}},
      {"cr\rinside\n", 100, V{"cr\rinside"}},
      // A longer line comes once, cut, and its rest is dropped; the next line follows.
      {"abcdefghij\nxy\n", 4, V{"abcd~", "xy"}},
      {"abcd\nefgh", 4, V{"abcd", "efgh"}},
      {"abcd\r\nefgh\r\n", 4, V{"abcd", "efgh"}},
      {"abcde\r\n", 4, V{"abcd~"}},
      {"no line feed ever", 4, V{"no l~"}},
      // The cut never splits a character, whatever its length.
      {"ab\u00E9cd\n", 3, V{"ab~"}},
      {"ab\u20ACc\n", 4, V{"ab~"}},
      {"a\U0001F600\n", 4, V{"a~"}},
      // Bytes that start no character are cut where they fall.
      {"ab\x80\x80\x80\x80x\nz", 4, V{"ab\x80\x80~", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes, c.max_line), c.lines) << c.bytes;
}

TEST(Process, GameStyleReaderThreadsStreamBothOutputs) {
  SpawnOptions o;
  o.argv = {"sh", "-c", "for i in 1 2 3; do echo out$i; echo err$i >&2; done"};
  auto child = Child::spawn(o);
  ASSERT_TRUE(child.ok());
  std::vector<std::string> out, err;
  std::thread t1([fd = child->take_stdout(), &out] {
    (void)read_lines(fd.get(), [&](std::string_view l, bool) { out.emplace_back(l); });
  });
  std::thread t2([fd = child->take_stderr(), &err] {
    (void)read_lines(fd.get(), [&](std::string_view l, bool) { err.emplace_back(l); });
  });
  EXPECT_TRUE(child->wait().success());
  t1.join();
  t2.join();
  EXPECT_EQ(out, (std::vector<std::string>{"out1", "out2", "out3"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err1", "err2", "err3"}));
}

// A wake descriptor ends both waits a game's watching threads make while the
// game itself runs on: the reaper's on the child, the reader's on its pipe.
TEST(Process, AWakeEndsTheWaitsButNotTheChild) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(wake);
  SpawnOptions o;
  o.argv = {"sh", "-c", "echo first; exec sleep 600"};
  o.stderr_mode = Stdio::Null;
  auto child = Child::spawn(o);
  ASSERT_TRUE(child.ok()) << child.message();
  UniqueFd out = child->take_stdout();

  std::mutex mu;
  std::vector<std::string> lines;
  std::thread reader([&] {
    EXPECT_TRUE(read_lines(
                    out.get(),
                    [&](std::string_view l, bool) {
                      std::lock_guard lock(mu);
                      lines.emplace_back(l);
                    },
                    100, wake.get())
                    .ok());
  });
  std::optional<ExitStatus> waited = ExitStatus{};
  std::thread reaper([&] { waited = child->wait_unless(wake.get()); });
  // Both wait on a child that writes no more and does not end.
  EXPECT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mu);
    return !lines.empty();
  }));
  const std::uint64_t one = 1;
  EXPECT_EQ(::write(wake.get(), &one, sizeof one), 8);
  reader.join();
  reaper.join();
  EXPECT_FALSE(waited.has_value());
  EXPECT_EQ(lines, std::vector<std::string>{"first"});
  EXPECT_FALSE(child->try_wait().has_value()) << "the child was ended";

  // A child that has ended is reaped as before, also with the wake raised.
  ASSERT_TRUE(child->kill().ok());
  siginfo_t gone{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &gone, WEXITED | WNOWAIT), 0);
  const auto ended = child->wait_unless(wake.get());
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->signal, SIGKILL);
}

}  // namespace
}  // namespace qx::process
