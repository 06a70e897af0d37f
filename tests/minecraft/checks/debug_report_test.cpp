#include "minecraft/checks/debug_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/store_fixture.h"
#include "minecraft/checks/dir_names.h"
#include "minecraft/checks/game_dir_fixture.h"
#include "minecraft/checks/secret_runs.h"
#include "platform/shown_text.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using fixtures::GameDirTest;
using fixtures::kTokenJwt;
using fixtures::shows_run_of;

class DebugReportTest : public GameDirTest {
 protected:
  // Sets a file's last-write time to `sec` seconds after the epoch.
  void set_mtime(const std::string& rel, std::int64_t sec) {
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (game_dir() / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  std::string numbered_lines(int from, int to, const char* eol) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + eol;
    return s;
  }
  // The text between `heading` and the next section heading (or the end).
  static std::string section(const std::string& report, const std::string& heading) {
    const auto at = report.find(heading);
    if (at == std::string::npos) return "<no section>";
    const auto from = at + heading.size();
    const auto next = report.find("\n\n== ", from);
    return report.substr(from, next == std::string::npos ? std::string::npos : next - from);
  }
  std::string report(const std::vector<std::string>& log = {}) {
    return build_debug_report(bare_profile(), log, "1.0.64");
  }
  db::ProfileRecord bare_profile() {
    db::ProfileRecord p = profile();
    p.loaderVersion.reset();
    p.renderer.reset();
    return p;
  }
  static constexpr const char* kGameLog = "\n\n== logs/latest.log (last 300 lines) ==\n";
  static constexpr const char* kCrash = "\n\n== Newest crash report (first 150 lines) ==\n";
};

TEST_F(DebugReportTest, GoldenReportOfAFixtureProfile) {
  put_mods({"VulkanMod-0.5.jar", "sodium-0.6.jar", "Zoom.jar.disabled", "MOD.JAR", "notes.txt",
            "a.jar"});
  put("logs/latest.log", numbered_lines(1, 1000, "\r\n"));
  put("crash-reports/crash-2026-12-01_10.00.00-client.txt", "old report\n");
  put("crash-reports/crash-2026-12-02_10.00.00-client.txt",
      "---- Minecraft Crash Report ----\r\n// Oops.\r\n\r\nDescription: Rendering overlay\r\n");
  set_mtime("crash-reports/crash-2026-12-01_10.00.00-client.txt", 1796000000);
  set_mtime("crash-reports/crash-2026-12-02_10.00.00-client.txt", 1796100000);

  const std::string text =
      report({"[10:00:00] [Quarrix] Preparing launch", "[10:00:01] Launched Minecraft 1.21.11"});
  std::string expected =
      "Quarrix Client 1.0.64\n"
      "OS: linux (x86_64)\n"
      "Profile: PvP | MC 1.21.11 | fabric  | RAM 4096 MB | renderer default\n"
      "Game dir: " +
      game_dir().string() +
      "\n"
      "\n== Detected problems ==\n"
      "[critical] VulkanMod and Sodium cannot run together: Both mods replace the renderer. "
      "Having both installed causes mixin conflicts and startup crashes.\n"
      "[warning] Fabric API is missing: Most Fabric mods need Fabric API. Without it the game can "
      "stop on startup with a missing class error.\n"
      "\n== Mods ==\n"
      "VulkanMod-0.5.jar\n"
      "Zoom.jar.disabled\n"
      "a.jar\n"
      "sodium-0.6.jar\n"
      "\n== Launcher log ==\n"
      "[10:00:00] [Quarrix] Preparing launch\n"
      "[10:00:01] Launched Minecraft 1.21.11"
      "\n\n== logs/latest.log (last 300 lines) ==\n" +
      numbered_lines(701, 999, "\n") +
      "line 1000"
      "\n\n== Newest crash report (first 150 lines) ==\n" +
      (game_dir() / "crash-reports/crash-2026-12-02_10.00.00-client.txt").string() +
      "\n"
      "---- Minecraft Crash Report ----\n"
      "// Oops.\n"
      "\n"
      "Description: Rendering overlay\n";
  EXPECT_EQ(text, expected);
}

TEST_F(DebugReportTest, ProfileLineAndProblemsOfOtherProfiles) {
  db::ProfileRecord p = profile("vanilla", "26.3");
  p.loaderVersion.reset();
  p.renderer = "vulkan";
  put_mods({"VulkanMod-0.5.jar", "sodium-0.6.jar"});  // not checked for a vanilla profile
  const std::string text = build_debug_report(p, {}, "9.9.9");
  EXPECT_TRUE(
      text.starts_with("Quarrix Client 9.9.9\nOS: linux (x86_64)\n"
                       "Profile: PvP | MC 26.3 | vanilla  | RAM 4096 MB | renderer vulkan\n"))
      << text;
  EXPECT_EQ(section(text, "\n== Detected problems ==\n"), "none");
  // Nothing on disk: empty lists and placeholders; the launcher log heading is
  // followed at once by the game log heading, and the text ends with a line feed.
  std::filesystem::remove_all(game_dir());
  EXPECT_TRUE(
      report().ends_with("\n== Mods ==\n"
                         "\n== Launcher log =="
                         "\n\n\n== logs/latest.log (last 300 lines) ==\n(not found)"
                         "\n\n== Newest crash report (first 150 lines) ==\n(none)\n"))
      << report();
}

TEST_F(DebugReportTest, LogTailsAndFileEdges) {
  std::vector<std::string> log;
  for (int i = 1; i <= 300; ++i) log.push_back("launcher " + std::to_string(i));
  std::string expected_log;
  for (int i = 51; i <= 300; ++i) expected_log += (i > 51 ? "\n" : "") + log[i - 1];
  EXPECT_EQ(section(report(log), "\n== Launcher log ==\n"), expected_log);

  const struct {
    const char* what;
    std::string content;
    std::string shown;
  } cases[] = {
      {"empty file", "", ""},
      {"one line feed", "\n", ""},
      {"no final line feed", "a\nb", "a\nb"},
      {"blank lines kept", "a\n\n\nb\n", "a\n\n\nb"},
      {"a lone carriage return stays", "a\rb\r\nc\r", "a\rb\nc\r"},
      {"exactly 300 lines", numbered_lines(1, 300, "\n"),
       numbered_lines(1, 299, "\n") + "line 300"},
      {"301 lines", numbered_lines(1, 301, "\n"), numbered_lines(2, 300, "\n") + "line 301"},
      {"invalid UTF-8", "ok\n\xc3\x28\n", "(not found)"},
      // A character the game has begun but not finished: the lines read, the
      // last one saying it goes on.
      {"ends inside a character", "a\n\u00e9b\xc3", "a\n\u00e9b [line cut]"},
      {"ends inside a character after a line feed", "a\n\xf0\x9f\x98", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("logs/latest.log", c.content);
    EXPECT_EQ(section(report(), kGameLog), c.shown);
  }
}

// The newest entry whatever its name or kind: a folder or a FIFO written last
// is named, its content not found (a FIFO with no writer would block an
// ordinary read for good: the report returning at all is part of the check).
TEST_F(DebugReportTest, NewestCrashEntry) {
  put("crash-reports/crash-a.txt", numbered_lines(1, 200, "\n"));
  put("crash-reports/notes.log", "older\n");
  mkdir("crash-reports/sub");
  ASSERT_EQ(::mkfifo((game_dir() / "crash-reports/pipe").c_str(), 0600), 0);
  const std::string head_a = (game_dir() / "crash-reports/crash-a.txt").string() + "\n" +
                             numbered_lines(1, 149, "\n") + "line 150\n";
  const struct {
    const char* newest;
    std::string shown;
  } cases[] = {
      {"sub", (game_dir() / "crash-reports/sub").string() + "\n(not found)\n"},
      {"pipe", (game_dir() / "crash-reports/pipe").string() + "\n(not found)\n"},
      {"crash-a.txt", head_a},
      // Any name: the newest entry is the crash report shown.
      {"notes.log", (game_dir() / "crash-reports/notes.log").string() + "\nolder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newest);
    for (const char* name : {"crash-a.txt", "notes.log", "sub", "pipe"})
      set_mtime(std::string("crash-reports/") + name,
                std::string(name) == c.newest ? 1796000002 : 1796000001);
    EXPECT_EQ(section(report(), kCrash), c.shown);
  }

  // Equal times: the first in listing order stays.
  for (const char* name : {"crash-a.txt", "notes.log", "sub", "pipe"})
    set_mtime(std::string("crash-reports/") + name, 1796000003);
  const auto names = list_dir_names(game_dir() / "crash-reports");
  ASSERT_TRUE(names && names->size() == 4);
  EXPECT_TRUE(section(report(), kCrash)
                  .starts_with((game_dir() / "crash-reports" / names->front()).string() + "\n"));

  // An empty folder has none.
  std::filesystem::remove_all(game_dir() / "crash-reports");
  mkdir("crash-reports");
  EXPECT_EQ(section(report(), kCrash), "(none)\n");
}

TEST_F(DebugReportTest, TokensAreRedactedInLogsAndCrashReports) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMjUzNSIsInN1YiI6ImFiYyJ9.c2lnbmF0dXJlLWJ5dGVz";
  put("crash-reports/hs_err_pid4242.log",
      "# A fatal error has been detected by the Java Runtime Environment:\n"
      "java_command: net.minecraft.client.main.Main --username Steve --accessToken " +
          jwt + " --version 1.21.11\n");
  put("logs/latest.log", "[Render thread/INFO]: Setting user: Steve, token " + jwt + "\n");
  const std::string text = report({"[10:00:00] --accessToken hunter2 --userType msa"});
  EXPECT_EQ(text.find(jwt), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("--username Steve --accessToken <redacted> --version 1.21.11"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Setting user: Steve, token <redacted>"), std::string::npos) << text;
  EXPECT_NE(text.find("--accessToken <redacted> --userType msa"), std::string::npos) << text;
}

// Lines that average over 4 KiB put a window's edge inside a line, and so
// maybe inside a token: wherever it falls, no run of the token is shown.
TEST_F(DebugReportTest, NoRunOfATokenWhereAWindowBeginsOrEndsInsideIt) {
  const std::string jwt(kTokenJwt);
  const std::string cut_before(shown::kCutBefore);
  // latest.log: 240 lines of 5000 bytes after the token's line, so that the
  // window (the bytes of 300 lines at the bound) begins inside the token's line,
  // right after `before`.
  const std::string lines_after = [] {
    std::string s;
    for (int i = 0; i < 240; ++i) s += std::string(5000, 'l') + "\n";
    return s;
  }();
  const std::size_t window = shown::window_for(kReportGameLogLines);
  // The flag's word need not look like a token.
  const std::string word = "Q29uZmlkZW50aWFs-word";
  const struct {
    const char* what;
    std::string before, from;  // the token's line on both sides of the window's start
    std::string secret;
    std::string shown;  // the start of the section
  } starts[] = {
      {"one byte into the JWT", "Setting user: Steve, token e", jwt.substr(1), jwt,
       cut_before + "<redacted> --version"},
      {"inside its payload", "token " + jwt.substr(0, 40), jwt.substr(40), jwt,
       cut_before + "<redacted> --version"},
      {"between the flag and its word", "--username Steve --accessToken ", word, word,
       cut_before + "<redacted> --version"},
      {"inside the flag", "--username Steve --access", "Token " + word, word,
       cut_before + "Token <redacted> --version"},
  };
  for (const auto& c : starts) {
    SCOPED_TRACE(c.what);
    std::string rest = c.from + " --version 1.21.11 ";
    rest += std::string(window - lines_after.size() - rest.size() - 1, 'v') + "\n";
    put("logs/latest.log", "java_command: Main " + c.before + rest + lines_after);
    const std::string shown = section(report(), kGameLog);
    EXPECT_TRUE(shown.starts_with(c.shown)) << shown.substr(0, 200);
    EXPECT_FALSE(shows_run_of(shown, c.secret)) << shown.substr(0, 200);
  }

  // The game is writing the token as the report is made: the file ends inside it.
  put("logs/latest.log", "[Render thread/INFO]: token " + jwt.substr(0, 40));
  EXPECT_EQ(section(report(), kGameLog), "[Render thread/INFO]: token <redacted>");

  // A crash report: the window of its first 150 lines ends inside the token.
  const std::string line = "java_command: Main --username Steve token ";
  const std::size_t head_window = shown::window_for(kReportCrashLines);
  std::string start = "---- Minecraft Crash Report ----\n";
  const std::size_t token_at = head_window - 30;
  while (start.size() + 6001 + line.size() < token_at) start += std::string(6000, 'c') + "\n";
  start += std::string(token_at - line.size() - start.size() - 1, 'c') + "\n";
  put("crash-reports/crash-long-client.txt", start + line + jwt + " --version 1.21.11\n");
  const std::string crash = section(report(), kCrash);
  EXPECT_TRUE(crash.ends_with("\n" + line + "<redacted> [line cut]\n")) << crash.substr(0, 200);
  EXPECT_FALSE(shows_run_of(crash, jwt));
}

// The game writes its log while a report is made: characters written in two
// pieces, and the log begun anew now and then. Every report shows the lines
// read, never "(not found)".
TEST_F(DebugReportTest, FilesTheGameWritesMeanwhileAreShown) {
  mkdir("logs");
  mkdir("crash-reports");
  const auto open_log = [&](const char* rel, int flags) {
    return UniqueFd(
        ::open((game_dir() / rel).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600));
  };
  UniqueFd log = open_log("logs/latest.log", O_APPEND);
  UniqueFd crash = open_log("crash-reports/crash-now-client.txt", O_APPEND);
  ASSERT_TRUE(log && crash);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread game([&] {
    const std::string line = "[Render thread/INFO]: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ok\n";
    // Where the first piece ends: inside each of the characters in turn.
    constexpr std::size_t kSplits[] = {26, 29, 33};
    for (int n = 0; !stop; ++n) {
      const std::size_t split = kSplits[n % 3];
      for (const int fd : {log.get(), crash.get()}) {
        (void)::write(fd, line.data(), split);
        (void)::write(fd, line.data() + split, line.size() - split);
        // Now and then the game begins its files anew.
        if (n % 500 == 499) (void)::ftruncate(fd, 0);
      }
      ++written;
    }
  });
  const bool writing = qx::testing::eventually([&] { return written > 10; });
  for (int i = 0; writing && i < 100; ++i) {
    const std::string text = report();
    for (const char* heading : {kGameLog, kCrash}) {
      const std::string shown = section(text, heading);
      EXPECT_EQ(shown.find("(not found)"), std::string::npos) << heading;
      EXPECT_TRUE(text::is_valid_utf8(shown)) << heading;
    }
  }
  stop = true;
  game.join();
  EXPECT_TRUE(writing);
}

TEST_F(DebugReportTest, OnlyRegularFilesAreRead) {
  mkdir("logs");
  ASSERT_EQ(::mkfifo((game_dir() / "logs/latest.log").c_str(), 0600), 0);
  mkdir("crash-reports");
  ASSERT_EQ(::mkfifo((game_dir() / "crash-reports/crash.txt").c_str(), 0600), 0);
  // A FIFO with no writer would block an ordinary read for good: the report
  // returning at all is the check.
  const std::string text = report();
  EXPECT_EQ(section(text, kGameLog), "(not found)");
  EXPECT_EQ(section(text, kCrash),
            (game_dir() / "crash-reports/crash.txt").string() + "\n(not found)\n");

  // A link to a regular file is read through.
  std::filesystem::remove(game_dir() / "logs/latest.log");
  put("elsewhere.log", "linked\n");
  std::filesystem::create_symlink(game_dir() / "elsewhere.log", game_dir() / "logs/latest.log");
  EXPECT_EQ(section(report(), kGameLog), "linked");
}

// Of the game's files only what is shown is read, each line to its bound: 2 GiB
// files (sparse, so they cost no disk) give the same sections as small ones
// and a report of a few MiB at most.
TEST_F(DebugReportTest, HugeFilesAreReadOnlyWhereShown) {
  constexpr std::uintmax_t kHuge = std::uintmax_t{2} << 30;
  const std::string cut(shown::kCutAfter), cut_before(shown::kCutBefore);
  const std::string long_line(shown::kLineBytes - 1, 'x');
  const std::string tail_lines = numbered_lines(1, 400, "\n");
  const std::string crash_lines = numbered_lines(1, 200, "\n");
  // ASCII up to the bound, then a two-byte character across it.
  const std::string across = std::string(shown::kLineBytes - 1, 'a') + "\u00e9" + "rest";

  const struct {
    const char* what;
    std::string latest_head, latest_tail;
    std::uintmax_t latest_size;
    std::string latest_shown;
  } cases[] = {
      {"a 2 GiB log of lines", "", "\n" + tail_lines, kHuge,
       numbered_lines(101, 399, "\n") + "line 400"},
      {"a 2 GiB log of one line of NUL bytes", "start\n", "", kHuge,
       cut_before + std::string(shown::kLineBytes, '\0') + cut},
      {"long lines among short ones", "", "line 1\n" + long_line + "x\r\n" + across + "\nline 4", 0,
       "line 1\n" + long_line + "x\n" + std::string(shown::kLineBytes - 1, 'a') + cut + "\nline 4"},
  };
  const auto crash = game_dir() / "crash-reports/crash-huge-client.txt";
  qx::testing::write_sparse(crash, kHuge, crash_lines, "\nend\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto latest = game_dir() / "logs/latest.log";
    if (c.latest_size == 0)
      qx::testing::write_all(latest, c.latest_tail);
    else
      qx::testing::write_sparse(latest, c.latest_size, c.latest_head, c.latest_tail);
    const std::string text = report();
    EXPECT_EQ(section(text, kGameLog), c.latest_shown);
    EXPECT_EQ(section(text, kCrash),
              crash.string() + "\n" + numbered_lines(1, 149, "\n") + "line 150\n");
    EXPECT_LT(text.size(), std::size_t{4} << 20);
  }

  // A crash report whose first line has no end in reach: its start, cut.
  qx::testing::write_sparse(crash, kHuge, "Description: " + std::string(1 << 20, 'd'), "");
  EXPECT_EQ(section(report(), kCrash), crash.string() + "\nDescription: " +
                                           std::string(shown::kLineBytes - 13, 'd') + cut + "\n");
}

class DebugReportCommandTest : public db::testing::StoreTest {};

TEST_F(DebugReportCommandTest, FindsTheProfileAndCopiesTheNewestLogLines) {
  db::AppDb db = open();
  LauncherState launcher;
  EXPECT_EQ(debug_report(db, launcher, "prof-missing").message(), "Profile not found");

  qx::testing::TempDir game;
  db::ProfileRecord p;
  p.id = "prof-7";
  p.name = "Seven";
  p.mcVersion = "1.21.11";
  p.modLoader = "fabric";
  p.ramMb = 2048;
  p.gameDir = game.path().string();
  ASSERT_TRUE(db::upsert_profile(db, p).ok());
  RecordingEventSink sink;
  for (int i = 1; i <= 399; ++i) push_launcher_log(launcher, sink, "note " + std::to_string(i));

  auto text = debug_report(db, launcher, "prof-7");
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_TRUE(text->starts_with("Quarrix Client 1.0.64\n")) << *text;
  EXPECT_NE(text->find("Profile: Seven | MC 1.21.11 | fabric  | RAM 2048 MB"), std::string::npos);
  EXPECT_NE(text->find("\n== Launcher log ==\n["), std::string::npos);
  EXPECT_NE(text->find("] note 150\n"), std::string::npos);
  EXPECT_EQ(text->find("] note 149\n"), std::string::npos);
  EXPECT_NE(text->find("] note 399\n\n== logs/latest.log"), std::string::npos);
}

}  // namespace
}  // namespace qx::minecraft
