// The remembered probes against runtimes that count how often they are started.

#include "minecraft/java/java_probe_memo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

namespace stdfs = std::filesystem;
using testing::read_all;
using testing::TempDir;

// Each runtime logs its starts to a file, so the tests count how often the memo really ran the
// program.
class JavaProbeMemoTest : public ::testing::Test {
 protected:
  // <dir>/bin/java answering as `version` (no answer when empty); each start
  // adds a line to <dir>/starts. Written beside and renamed over, as an
  // install replaces a file, unless `in_place`.
  stdfs::path runtime(const stdfs::path& dir, const std::string& version, bool in_place = false) {
    stdfs::create_directories(dir / "bin");
    const auto path = dir / "bin" / "java";
    // Written beside the target unless in_place, so the rename below puts a new file at the same
    // path.
    const auto next = in_place ? path : dir / "bin" / "java.new";
    // Each run appends "start" to <dir>/starts; an empty version gives a script that prints
    // nothing and exits 1.
    std::ofstream(next, std::ios::binary | std::ios::trunc)
        << "#!/bin/sh\necho start >> '" << (dir / "starts").string() << "'\n"
        << (version.empty() ? std::string("exit 1\n")
                            : "echo 'openjdk version \"" + version + "\"' >&2\n");
    ::chmod(next.c_str(), 0755);
    if (!in_place) stdfs::rename(next, path);
    return path;
  }
  // One line per start, so the count of newlines is the number of runs.
  static std::size_t starts(const stdfs::path& dir) {
    const std::string log = read_all(dir / "starts");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // 0 stands for no result, which keeps the comparisons one-line.
  static std::uint32_t major(const std::optional<JavaInstall>& j) { return j ? j->major : 0; }

  TempDir tmp;
  JavaProbeMemo memo;
};

TEST_F(JavaProbeMemoTest, AnUnchangedRuntimeIsAskedOnceAndAChangedOneAgain) {
  const auto dir = tmp.path() / "jdk";
  const std::string java = runtime(dir, "21.0.4").string();
  EXPECT_EQ(major(memo.probe(java)), 21u);
  // The second call is answered from memory: starts stays 1.
  const auto again = memo.probe(java, true);
  EXPECT_EQ(starts(dir), 1u);
  ASSERT_TRUE(again);
  // The stored answer carries the default flag of this call, true, although the first probe asked
  // without it.
  EXPECT_EQ(*again, (JavaInstall{java, "21.0.4", 21, "OpenJDK", true}));

  // Each change of the file is a runtime to ask again.
  struct Change {
    const char* what;
    std::function<void()> make;
    std::uint32_t major;
  } changes[] = {
      {"replaced by another file", [&] { runtime(dir, "25.0.1"); }, 25},
      {"rewritten in place, other size", [&] { runtime(dir, "17.0.12", true); }, 17},
      {"touched",
       [&] {
         // Same content and size; only the modification time, moved 5 s back, differs.
         const auto t = stdfs::last_write_time(java);
         stdfs::last_write_time(java, t - std::chrono::seconds(5));
       },
       17},
  };
  // One start so far; each change adds exactly one, as the second probe of each pair is
  // remembered.
  std::size_t expected = 1;
  for (const auto& c : changes) {
    c.make();
    EXPECT_EQ(major(memo.probe(java)), c.major) << c.what;
    EXPECT_EQ(major(memo.probe(java)), c.major) << c.what;
    EXPECT_EQ(starts(dir), ++expected) << c.what;
  }
}

TEST_F(JavaProbeMemoTest, NoAnswerIsAskedAgainAndABareNameFollowsTheSearchPath) {
  const auto broken = tmp.path() / "broken";
  // A script that answers nothing and exits 1.
  const std::string java = runtime(broken, "").string();
  EXPECT_FALSE(memo.probe(java));
  EXPECT_FALSE(memo.probe(java));
  // A probe with no answer is not remembered: two probes, two starts.
  EXPECT_EQ(starts(broken), 2u);
  // A path with no file gives no result.
  EXPECT_FALSE(memo.probe((tmp.path() / "none" / "java").string()));

  const auto a = tmp.path() / "a", b = tmp.path() / "b";
  runtime(a, "21.0.4");
  runtime(b, "25.0.1");
  testing::ScopedEnv path("PATH", (a / "bin").string());
  // The bare name resolves through PATH to a's runtime, and the second probe is remembered.
  EXPECT_EQ(major(memo.probe("java")), 21u);
  EXPECT_EQ(major(memo.probe("java")), 21u);
  EXPECT_EQ(starts(a), 1u);
  testing::ScopedEnv other("PATH", (b / "bin").string());
  // With PATH changed, the same bare name reaches b's runtime and starts it, instead of reusing
  // the answer stored for a.
  EXPECT_EQ(major(memo.probe("java")), 25u);
  EXPECT_EQ(starts(b), 1u);
}

}  // namespace
}  // namespace qx::minecraft
