// A world import killed midway, then the next start: no half world is left
// where the game lists worlds, and the start-up sweep removes the build folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/profile_ops.h"
#include "db/store_fixture.h"
#include "imports/import_fixtures.h"
#include "main/startup/sweep_at_start.h"
#include "recorder_and_import/imports/world_import.h"
#include "support/temp_dir.h"

namespace qx::imports {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;

// Tells the parent through a pipe once the first file is written, then waits
// there to be killed.
class StopAfterFirstFile final : public EventSink {
 public:
  explicit StopAfterFirstFile(int fd) : fd_(fd) {}
  void emit(const std::string&, nlohmann::ordered_json) override {
    if (events_++ == 0) return;  // the first event comes before any file
    (void)!::write(fd_, "x", 1);
    for (;;) ::pause();
  }

 private:
  int fd_;
  int events_ = 0;
};

// Runs the import in a child process and kills it after its first file.
void import_and_kill(const stdfs::path& source, const stdfs::path& saves) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    StopAfterFirstFile sink(pipe_fds[1]);
    auto step = std::make_shared<std::chrono::steady_clock::time_point>();
    // Every file is reported: the clock moves a second at each reading.
    WorldImportReporter reporter(sink, [step] { return *step += std::chrono::seconds(1); });
    (void)import_world(source, saves, reporter);
    ::_exit(3);  // ended without reporting a file
  }
  ::close(pipe_fds[1]);
  char got = 0;
  const ssize_t n = ::read(pipe_fds[0], &got, 1);
  ::close(pipe_fds[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(n, 1) << "the import never reported a file";
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(WorldImportKill, AKilledImportLeavesNoWorldAndTheNextStartSweepsIt) {
  TempDir tmp;
  const stdfs::path game_root = tmp / "game";
  const stdfs::path saves = game_root / "profiles/p/saves";
  write_text(saves / "Kept/level.dat", "an earlier world");
  const std::vector<std::pair<std::string, stdfs::path>> sources = {
      {"archive", write_zip(tmp / "in/World.zip", {file_entry("World/level.dat", "LVL"),
                                                   file_entry("World/region/r.0.0.mca", "R0"),
                                                   file_entry("World/region/r.0.1.mca", "R1"),
                                                   file_entry("World/data/a.dat", "A")})},
      {"folder", [&] {
         for (const char* f : {"level.dat", "region/r.0.0.mca", "region/r.0.1.mca", "data/a.dat"})
           write_text(tmp / "src/World" / f, f);
         return tmp / "src/World";
       }()}};
  for (const auto& [kind, source] : sources) {
    SCOPED_TRACE(kind);
    import_and_kill(source, saves);
    // What the game would list: only the earlier world. The build folder
    // holds files, but the world's marker is written last.
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(saves)) {
      names.push_back(e.path().filename().string());
      if (e.path().filename() == "Kept") continue;
      EXPECT_TRUE(e.path().filename().string().starts_with(kWorldBuildPrefix));
      EXPECT_FALSE(stdfs::is_empty(e.path()));
      EXPECT_FALSE(stdfs::exists(e.path() / "level.dat"));
    }
    EXPECT_EQ(names.size(), 2u);

    // The next start.
    {
      QueueMainThread main;
      Runtime runtime(main, 1, 1);
      startup::sweep_leftovers_at_start(runtime, {game_root, {}, {}, {}},
                                        stdfs::file_time_type::clock::now());
    }  // the runtime's end waits for the sweep
    EXPECT_EQ(snapshot(saves), (std::map<std::string, std::string>{
                                   {"Kept", "dir"}, {"Kept/level.dat", "file:an earlier world"}}));
  }
}

// A profile may keep its game folder anywhere: a world import killed there is
// swept at the next start too.
class WorldImportKillElsewhere : public db::testing::StoreTest {};

TEST_F(WorldImportKillElsewhere, AKilledImportOutsideTheGameFolderIsSweptAtTheNextStart) {
  db::AppDb db = open();
  TempDir elsewhere;
  db::ProfileRecord p = db::new_profile_defaults(db::get_settings(db));
  p.id = "far";
  p.name = "Far";
  p.gameDir = (elsewhere / "game").string();
  ASSERT_TRUE(db::upsert_profile(db, p).ok());
  const stdfs::path saves = elsewhere / "game/saves";
  stdfs::create_directories(saves);
  import_and_kill(write_zip(elsewhere / "World.zip", {file_entry("World/level.dat", "LVL"),
                                                      file_entry("World/region/r.0.0.mca", "R0"),
                                                      file_entry("World/data/a.dat", "A")}),
                  saves);
  ASSERT_FALSE(stdfs::is_empty(saves));

  const startup::SweepRoots roots = startup::sweep_roots(db);
  EXPECT_EQ(roots.profile_dirs, std::vector<stdfs::path>{elsewhere / "game"});
  {
    QueueMainThread main;
    Runtime runtime(main, 1, 1);
    startup::sweep_leftovers_at_start(runtime, roots, stdfs::file_time_type::clock::now());
  }
  EXPECT_TRUE(stdfs::is_empty(saves));
}

}  // namespace
}  // namespace qx::imports
