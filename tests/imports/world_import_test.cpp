/*
 * Tests for the world import: the progress reporter's throttled events and percentages, how a new
 * world folder is named and moved into place, and import_world from archives and folders. Most
 * WorldImport tests write a source under a TempDir and run the import into an empty saves folder.
 * The clock steps a second per reading, so every file is reported. Each test then checks the files
 * written, the result's counts and the progress events caught by a RecordingEventSink. Failure
 * cases check the exact message and that saves is left as it was, with no build folder.
 */
#include "recorder_and_import/imports/world_import.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "imports/import_fixtures.h"
#include "platform/unpack/archive_bounds.h"
#include "support/hostile_archives.h"
#include "support/temp_dir.h"

namespace qx::imports {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;
using std::chrono::steady_clock;

// A clock that moves on by `step` at every reading.
struct SteppingClock {
  std::chrono::milliseconds step;
  // Shared, so every clock that fn() hands out, and every copy of the struct, advances the same
  // time point.
  std::shared_ptr<steady_clock::time_point> t = std::make_shared<steady_clock::time_point>();
  WorldImportReporter::Clock fn() const {
    // The lambda captures the pointer and the step, not the struct, so a clock made from a
    // temporary such as SteppingClock{...}.fn() keeps working after the temporary is gone.
    return [t = t, step = step] { return *t += step; };
  }
};

// Turns each recorded payload into its JSON dump so whole events compare as strings; an event
// under any other name fails the test.
std::vector<std::string> dumps(const RecordingEventSink& sink) {
  std::vector<std::string> out;
  for (const auto& [name, payload] : sink.events()) {
    EXPECT_EQ(name, "world-import-progress");
    out.push_back(payload.dump());
  }
  return out;
}

// Here time moves only when the test moves it, so the gaps between reports are exact: a file
// report closer than 120 ms to the last published event is dropped.
TEST(WorldImportReporter, FirstOnePerGapZeroTotalAndDone) {
  RecordingEventSink sink;
  auto t = std::make_shared<steady_clock::time_point>();
  WorldImportReporter r(sink, [t] { return *t; });
  r.report_begin("W", WorldSourceKind::Archive, 1000);
  *t += std::chrono::milliseconds(119);
  r.report_file(10);  // too close to the first event
  *t += std::chrono::milliseconds(1);
  r.report_file(999);  // 120 ms: published, at most 99
  *t += std::chrono::milliseconds(50);
  // Only 50 ms after the published 999, so it is dropped; the Done event below still carries the
  // final count.
  r.report_file(1000);
  // Done is published despite the short gap. More bytes were copied than the 1000 planned, so
  // totalBytes rises to 1200, and percent is 100.
  r.report_finish(1200, 1200);
  EXPECT_EQ(
      dumps(sink),
      (std::vector<std::string>{
          R"({"bytesCopied":0,"percent":1,"stage":"Extracting world archive...","totalBytes":1000,"worldName":"W"})",
          R"({"bytesCopied":999,"percent":99,"stage":"Extracting world archive...","totalBytes":1000,"worldName":"W"})",
          R"({"bytesCopied":1200,"percent":100,"stage":"Done","totalBytes":1200,"worldName":"W"})"}));

  RecordingEventSink zero;
  // Half a second per reading, so every report passes the gap; with nothing planned, the reports
  // in between show 50 percent.
  WorldImportReporter z(zero, SteppingClock{std::chrono::milliseconds(500)}.fn());
  // The Folder kind selects the "Copying world files..." stage text, where Archive gave
  // "Extracting world archive...".
  z.report_begin("Empty", WorldSourceKind::Folder, 0);
  z.report_file(0);
  z.report_file(0);
  z.report_finish(0, 0);
  EXPECT_EQ(
      dumps(zero),
      (std::vector<std::string>{
          R"({"bytesCopied":0,"percent":1,"stage":"Copying world files...","totalBytes":0,"worldName":"Empty"})",
          R"({"bytesCopied":0,"percent":50,"stage":"Copying world files...","totalBytes":0,"worldName":"Empty"})",
          R"({"bytesCopied":0,"percent":50,"stage":"Copying world files...","totalBytes":0,"worldName":"Empty"})",
          R"({"bytesCopied":0,"percent":100,"stage":"Done","totalBytes":0,"worldName":"Empty"})"}));

  // Huge counts do not overflow the percentage.
  RecordingEventSink big;
  WorldImportReporter b(big, SteppingClock{std::chrono::seconds(1)}.fn());
  b.report_begin("B", WorldSourceKind::Folder, UINT64_MAX);
  // Computing UINT64_MAX / 2 * 100 directly would wrap in 64 bits; the expected 49 shows the ratio
  // is taken without that overflow, just under one half.
  b.report_file(UINT64_MAX / 2);
  EXPECT_EQ(big.events().back().second["percent"], 49);
}

// Pins the local zone to UTC, so names built from the local time are predictable.
class UniqueWorldDir : public ::testing::Test {
 protected:
  // ScopedEnv sets TZ for the test, and tzset makes the C library read it again before any name is
  // built.
  UniqueWorldDir() : tz("TZ", "UTC") { ::tzset(); }
  // Destroyed after `tz` has put the old zone back.
  struct ReadZone {
    ~ReadZone() { ::tzset(); }
  } read_zone;
  TempDir saves;
  ScopedEnv tz;
};

// As the cases show, each character outside letters, digits, space and "()-_." becomes one '_',
// per code point rather than per byte. The tab is replaced first, which is why it survives
// trimming. Spaces are then trimmed from both ends, then dots, in a single pass each. An empty
// result falls back to "Imported World".
TEST_F(UniqueWorldDir, CleansNames) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Mon Monde été!", "Mon Monde _t__"},
      {"  My World. ", "My World"},
      {"...", "Imported World"},
      {"", "Imported World"},
      {"a/b\\c:d", "a_b_c_d"},
      {"(x)-y_z.1", "(x)-y_z.1"},
      {"\t Tabbed", "_ Tabbed"},
      {"日本", "__"},
      {". .World. .", " .World. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Nothing exists in saves yet, so each cleaned name is used without a suffix.
    EXPECT_EQ(unique_world_dir(saves.path(), c.in), saves.path() / c.out);
  }
}

TEST_F(UniqueWorldDir, CollisionsCountThenUseTheLocalTime) {
  stdfs::create_directory(saves / "World");
  // An existing folder of that name makes the first collision take " (2)".
  EXPECT_EQ(unique_world_dir(saves.path(), "World"), saves / "World (2)");
  // A file or a dangling link takes a name as a folder does.
  write_text(saves / "World (2)", "x");
  stdfs::create_symlink(saves / "nowhere", saves / "World (3)");
  // A plain file holds " (2)" and a dangling link holds " (3)", so the next free number is 4.
  EXPECT_EQ(unique_world_dir(saves.path(), "World"), saves / "World (4)");
  // Fills every numbered name up to " (999)", so the numbered forms run out and the local-time
  // form below is used.
  for (int n = 4; n <= 999; ++n)
    stdfs::create_directory(saves / ("World (" + std::to_string(n) + ")"));
  // 2026-03-13 10:15:00 UTC
  const auto fixed = std::chrono::system_clock::from_time_t(1773396900);
  // The fixed instant is formatted in local time, which the fixture made UTC.
  EXPECT_EQ(unique_world_dir(saves.path(), "World", fixed), saves / "World_20260313_101500");
  // Placing takes the time form, then numbers it when it is taken too.
  for (const char* want : {"World_20260313_101500", "World_20260313_101500_2"}) {
    // A new build folder is written each round, because place_world_dir moves it away; the check
    // on the build path confirms it is gone.
    const stdfs::path build = saves / ".qx-world-build";
    write_text(build / "level.dat", want);
    auto placed = place_world_dir(build, saves.path(), "World", [&] { return fixed; });
    ASSERT_TRUE(placed.ok()) << placed.message();
    EXPECT_EQ(*placed, saves / want);
    // The file content proves the build folder itself was moved into place, with its files.
    EXPECT_EQ(read_text(saves / want / "level.dat"), want);
    EXPECT_FALSE(stdfs::exists(build));
  }
}

// Eight build folders race to be placed under the same name; each must end up in its own folder.
TEST_F(UniqueWorldDir, ConcurrentPlacementsNeverShareAFolder) {
  constexpr int kImports = 8;
  std::vector<std::future<Result<stdfs::path>>> runs;
  std::promise<void> go;
  // A shared future acts as a start gate, so all eight threads call place_world_dir at nearly the
  // same moment.
  std::shared_future<void> start = go.get_future().share();
  for (int i = 0; i < kImports; ++i) {
    const stdfs::path build = saves / (".qx-world-" + std::to_string(i));
    write_text(build / "level.dat", std::to_string(i));
    // build and start are copied into each task; saves is captured by reference and outlives the
    // futures, which are all joined below.
    runs.push_back(std::async(std::launch::async, [&, build, start] {
      start.wait();
      return place_world_dir(build, saves.path(), "Same");
    }));
  }
  go.set_value();
  std::set<std::string> got;
  for (auto& r : runs) {
    auto p = r.get();
    ASSERT_TRUE(p.ok()) << p.message();
    got.insert(read_text(*p / "level.dat"));
  }
  // Eight distinct contents means no build was merged into or overwrote another.
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kImports));
  // Exactly eight entries in saves: every build folder was moved out, and no extra folder was left
  // behind.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(saves.path()), stdfs::directory_iterator()),
            kImports);
}

// ---- archive sources ----

class WorldImport : public ::testing::Test {
 protected:
  // Each test starts with an empty saves folder, which the failure checks compare against.
  WorldImport() { stdfs::create_directories(saves); }

  // By default the clock steps a second per reading, so every file report clears the gap and each
  // file yields exactly one event.
  Result<db::WorldImportResult> run(
      const stdfs::path& source,
      WorldImportReporter::Clock clock = SteppingClock{std::chrono::seconds(1)}.fn()) {
    WorldImportReporter reporter(sink, std::move(clock));
    // The free-space probe is passed through, so a test can replace it before calling run.
    return import_world(source, saves, reporter, free_space);
  }
  std::vector<nlohmann::ordered_json> events() const {
    return sink.payloads_of("world-import-progress");
  }

  TempDir tmp;
  stdfs::path saves = tmp / "profile/saves";
  RecordingEventSink sink;
  // This is the real probe unless a test assigns its own, as FolderWorldMustFitTheFreeSpace does.
  unpack::FreeSpaceProbe free_space = unpack::free_space;
};

// The first level.dat in entry order picks the root folder, and the world takes that folder's
// name, or the archive's stem when the marker is at the top. Only files under the root are
// written, with unsafe parts dropped. planned sums the declared sizes of every file entry outside
// __MACOSX, whether or not it lies under the root. In the first case that is 3 + 6 + 7 = 16,
// readme included, though only 9 bytes are written.
TEST_F(WorldImport, ArchiveRootsNamesAndCounts) {
  struct Case {
    std::string label;
    std::string archive_name;
    std::vector<ZipEntrySpec> entries;
    std::string world;
    std::map<std::string, std::string> files;
    std::uint64_t planned;  // total bytes of the first event
  };
  const std::vector<Case> cases = {
      {"world folder beside a readme",
       "pack.zip",
       {file_entry("World/level.dat", "LVL"), dir_entry("World/"),
        file_entry("World/region/r.0.0.mca", "REGION"), file_entry("readme.txt", "read me")},
       "World",
       {{"level.dat", "LVL"}, {"region/r.0.0.mca", "REGION"}},
       16},
      {"level.dat at the top",
       "Hardcore.mcworld",
       {file_entry("level.dat", "L"), file_entry("db/000005.ldb", "DB"), dir_entry("empty/")},
       "Hardcore",
       {{"level.dat", "L"}, {"db/000005.ldb", "DB"}},
       3},
      {"__MACOSX copies are neither roots nor counted",
       "mac.zip",
       {file_entry("__MACOSX/World/level.dat", "MACMAC"), file_entry("World/level.dat", "L"),
        file_entry("__MACOSX/World/._x", "MAC")},
       "World",
       {{"level.dat", "L"}},
       1},
      {"the first level.dat decides, whatever its depth",
       "nested.zip",
       {file_entry("A/B/level.dat", "AB"), file_entry("A/level.dat", "A"),
        file_entry("A/B/data/x.dat", "X")},
       "B",
       {{"level.dat", "AB"}, {"data/x.dat", "X"}},
       4},
      {"letter case of the marker",
       "c.zip",
       {file_entry("save/LEVEL.DAT", "U"), file_entry("Save/other.dat", "no")},
       "save",
       {{"LEVEL.DAT", "U"}},
       3},
      {"marker at the top in capitals takes the file's stem",
       "Top World.zip",
       {file_entry("LEVEL.DAT", "U")},
       "Top World",
       {{"LEVEL.DAT", "U"}},
       1},
      {"unsafe and odd names under the root",
       "odd.zip",
       {file_entry("World/level.dat", "L"), file_entry("World/../evil.txt", "E"),
        file_entry("World/C:/x", "C"), file_entry("World/./data/x.dat", "D"),
        file_entry("/World/lead.dat", "S"), file_entry("World\\region\\r.mca", "B"),
        file_entry("World\\..\\evil2.txt", "E2")},
       "World",
       {{"level.dat", "L"}, {"data/x.dat", "D"}, {"lead.dat", "S"}, {"region/r.mca", "B"}},
       8},
      {"all files empty",
       "Empty.zip",
       {file_entry("E/level.dat", ""), file_entry("E/a", ""), dir_entry("E/datapacks/")},
       "E",
       {{"level.dat", ""}, {"a", ""}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sink.clear();
    const auto archive = write_zip(tmp / "in" / c.archive_name, c.entries);
    auto r = run(archive);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->world_name, c.world);
    EXPECT_EQ(r->destination, (saves / c.world).string());
    EXPECT_EQ(files_below(saves / c.world), c.files);
    std::uint64_t written = 0;
    for (const auto& [rel, data] : c.files) written += data.size();
    EXPECT_EQ(r->files_copied, c.files.size());
    EXPECT_EQ(r->total_bytes, written);
    const auto ev = events();
    // One event to begin, one per file, and Done.
    ASSERT_EQ(ev.size(), c.files.size() + 2);
    EXPECT_EQ(ev.front()["totalBytes"], c.planned);
    EXPECT_EQ(ev.front()["percent"], 1);
    EXPECT_EQ(ev.back()["stage"], "Done");
    EXPECT_EQ(ev.back()["bytesCopied"], written);
    // Done keeps the larger of planned and written bytes: in the first case, 16 planned against 9
    // written gives 16.
    EXPECT_EQ(ev.back()["totalBytes"], std::max<std::uint64_t>(c.planned, written));
    for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
      // In between, percent is bytes copied times 100 over planned, capped at 99, or 50 when
      // nothing was planned. In the first case, after level.dat that is 3 * 100 / 16 = 18.
      EXPECT_EQ(ev[i]["percent"],
                c.planned == 0
                    ? 50
                    : std::min<std::uint64_t>(
                          99, ev[i]["bytesCopied"].get<std::uint64_t>() * 100 / c.planned));
    }
    if (c.world == "E") {
      // A directory entry under the root is created even though it is empty.
      EXPECT_TRUE(stdfs::is_directory(saves / "E/datapacks"));
    }
    // Removed so that a later case with the same world name, such as "World", is not given a "
    // (2)" suffix.
    stdfs::remove_all(saves / c.world);
  }
  // A second import of the same archive gets a folder of its own.
  const auto archive = write_zip(tmp / "in/again.zip", {file_entry("W/level.dat", "1")});
  ASSERT_TRUE(run(archive).ok());
  auto again = run(archive);
  ASSERT_TRUE(again.ok());
  // The first copy still holds "W", so the second is numbered.
  EXPECT_EQ(again->world_name, "W (2)");
}

TEST_F(WorldImport, ArchiveFailures) {
  const auto no_world = write_zip(tmp / "in/none.zip", {file_entry("World/region/r.mca", "x")});
  // An archive with no level.dat anywhere has no root.
  EXPECT_EQ(run(no_world).message(),
            "This archive does not contain a Minecraft world (missing level.dat).");
  write_text(tmp / "in/not.zip", "not a zip at all, just text");
  EXPECT_EQ(run(tmp / "in/not.zip").message(),
            "Invalid .zip archive: invalid Zip archive: could not find central directory end");
  EXPECT_EQ(run(tmp / "in/missing.zip").message(),
            "Cannot open world archive: No such file or directory (os error 2)");

  // An encrypted entry fails with the archive text before anything is made.
  auto locked = file_entry("World/level.dat", "L", kZipStored);
  // Bit 0 of the zip general-purpose flags marks an entry as encrypted.
  locked.flags = 0x0001;
  EXPECT_EQ(run(write_zip(tmp / "in/locked.zip", {locked})).message(),
            "unsupported Zip archive: password required to decrypt file");
  EXPECT_TRUE(stdfs::is_empty(saves));
  // No progress event at all: the refusal comes before the import begins.
  EXPECT_TRUE(events().empty());

  // A damaged entry after good ones: no half world is left, no build folder either.
  auto bad = file_entry("World/region/r.0.0.mca", std::string(1000, 'r'), kZipStored);
  // The stored data is intact, but its recorded CRC is wrong, so the mismatch only shows once the
  // third entry has been written into the build folder.
  bad.crc = 1234;
  auto r = run(write_zip(tmp / "in/crc.zip", {file_entry("World/level.dat", "L"),
                                              file_entry("World/data/a.dat", "A"), bad}));
  EXPECT_EQ(r.message(), "Failed extracting region/r.0.0.mca: Invalid checksum");
  // Empty saves shows the build folder, with the two good files already in it, was removed as
  // well.
  EXPECT_TRUE(stdfs::is_empty(saves));
  const auto ev = events();
  ASSERT_FALSE(ev.empty());
  EXPECT_NE(ev.back()["stage"], "Done");

  // A FIFO picked as the archive fails at once instead of blocking.
  ASSERT_EQ(::mkfifo((tmp / "in/pipe.zip").c_str(), 0600), 0);
  // The FIFO gets the same message as a file that is not a zip.
  EXPECT_EQ(run(tmp / "in/pipe.zip").message(),
            "Invalid .zip archive: invalid Zip archive: could not find central directory end");
}

TEST_F(WorldImport, HostileArchiveWritesOnlyInsideItsNewFolder) {
  const stdfs::path outside = tmp / "outside";
  write_text(outside / "keep.txt", "keep");
  // A link planted in saves under the world's name is a taken name, never a way out.
  stdfs::create_symlink(outside, saves / "World");
  auto link_entry = file_entry("World/evil-link", "../../outside", kZipStored);
  // 0120777 in the upper 16 bits of the external attributes is the Unix symlink mode, so this
  // entry claims to be a link.
  link_entry.external_attributes = 0120777u << 16;
  // Names that escape at the top level lie outside the World root. The unsafe names under the root
  // are dropped, as the second run shows, leaving only level.dat and evil-link.
  std::vector<ZipEntrySpec> entries = {
      file_entry("World/level.dat", "L"),
      file_entry("../x", "1"),
      file_entry("World/../x", "2"),
      file_entry("/abs", "3"),
      file_entry("C:/x", "4"),
      file_entry("//srv/share/x", "5"),
      file_entry("World\\..\\x", "6"),
      file_entry(std::string("World/nul\0name", 14), "7"),
      link_entry,
      file_entry("World/C:/x", "9"),
      file_entry("World/\\\\srv\\share\\y", "10"),
      file_entry("World/evil-link/through.txt", "8"),
  };
  const auto archive = write_zip(tmp / "in/hostile.zip", entries);
  // Snapshot of the whole profile tree, including the planted link, to prove the failed import
  // changed nothing there.
  const auto before = snapshot(tmp / "profile");
  auto r = run(archive);
  // The link entry became a plain file, so nothing can be written through it;
  // the failure names the entry and leaves no half world.
  ASSERT_FALSE(r.ok());
  // evil-link was written as a plain file, so making a folder for through.txt under it fails with
  // "Not a directory".
  EXPECT_EQ(r.message(), "Failed creating evil-link/through.txt: Not a directory (os error 20)");
  EXPECT_EQ(snapshot(tmp / "profile"), before);
  EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"keep.txt", "file:keep"}}));

  // Without the file under it, the link entry is a plain file of the world.
  entries.pop_back();
  auto ok = run(write_zip(tmp / "in/hostile2.zip", entries));
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(
      files_below(saves / "World (2)"),
      (std::map<std::string, std::string>{{"level.dat", "L"}, {"evil-link", "../../outside"}}));
  EXPECT_TRUE(links_below(saves / "World (2)").empty());
  EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"keep.txt", "file:keep"}}));
}

// ---- folder sources ----

// Each hostile archive is refused by the archive kit before the world's
// folder is made; a lie about an entry's size stops at the declared size and
// leaves no half world.
TEST_F(WorldImport, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  // Each hostile archive comes with a label and an expected refusal text; an empty refusal means
  // the archive kit lets it through and extraction must stop at the declared size.
  for (const auto& h :
       hostile_zips("World/region/r.0.0.mca", {file_entry("World/level.dat", "L")})) {
    SCOPED_TRACE(h.label);
    const stdfs::path archive = tmp / "in/hostile.zip";
    write_text(archive, h.bytes);
    auto r = run(archive);
    ASSERT_FALSE(r.ok());
    if (h.refusal.empty()) {
      EXPECT_EQ(r.message(),
                "Failed extracting region/r.0.0.mca: entry data is longer than its recorded size");
    } else {
      // Refusal messages begin with "Refused " and the archive's file name.
      EXPECT_TRUE(r.message().starts_with("Refused hostile.zip: " + h.refusal)) << r.message();
      // A refused archive emits no progress event; the size-lie case may have emitted some before
      // failing.
      EXPECT_TRUE(events().empty());
    }
    EXPECT_TRUE(stdfs::is_empty(saves));
  }
}

// level.dat sits at the top of src, so src is the root. The nested level.dat is copied as an
// ordinary file. Links, the FIFO and the empty datapacks folder are not copied.
TEST_F(WorldImport, FolderWorldCopiesFilesOnly) {
  const stdfs::path src = tmp / "src/My World";
  write_text(src / "level.dat", "LVL");
  write_text(src / "region/r.0.0.mca", "REGION");
  write_text(src / "nested/world/level.dat", "inner");
  stdfs::create_directories(src / "datapacks");
  write_text(tmp / "secret.txt", "secret");
  stdfs::create_symlink(tmp / "secret.txt", src / "link.txt");
  stdfs::create_directory_symlink(tmp / "src", src / "linkdir");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
  // 06750 is set-uid and set-gid on top of 0750, to check which bits the copy keeps.
  ASSERT_EQ(::chmod((src / "region/r.0.0.mca").c_str(), 06750), 0);

  auto r = run(src);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->world_name, "My World");
  EXPECT_EQ(r->files_copied, 3u);
  // 3 + 6 + 5 bytes from the three regular files.
  EXPECT_EQ(r->total_bytes, 14u);
  const stdfs::path dest = saves / "My World";
  EXPECT_EQ(files_below(dest),
            (std::map<std::string, std::string>{{"level.dat", "LVL"},
                                                {"region/r.0.0.mca", "REGION"},
                                                {"nested/world/level.dat", "inner"}}));
  EXPECT_FALSE(stdfs::exists(dest / "datapacks"));
  EXPECT_TRUE(links_below(dest).empty());
  struct stat st {};
  ASSERT_EQ(::stat((dest / "region/r.0.0.mca").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // permissions kept, set-uid and set-gid dropped
  const auto ev = events();
  // Begin, one event per copied file, and Done.
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(
      ev.front().dump(),
      R"({"bytesCopied":0,"percent":1,"stage":"Copying world files...","totalBytes":14,"worldName":"My World"})");
  EXPECT_EQ(
      ev.back().dump(),
      R"({"bytesCopied":14,"percent":100,"stage":"Done","totalBytes":14,"worldName":"My World"})");
}

// A folder world is judged by its files' apparent sizes against the free
// space, less the margin, before anything is made, as an archive is by its
// declared sizes: a sparse region file takes its whole size once copied.
TEST_F(WorldImport, FolderWorldMustFitTheFreeSpace) {
  const std::uint64_t margin = unpack::kWorldArchive.free_space_margin;
  const stdfs::path sparse = tmp / "src/Sparse";
  write_text(sparse / "level.dat", "LVL");
  write_text(sparse / "region/r.0.0.mca", "");
  // Makes a sparse file whose apparent size is 10 GiB; with the 3 bytes of level.dat that gives
  // 10737418243 bytes, far above 400 MiB.
  ASSERT_EQ(::truncate((sparse / "region/r.0.0.mca").c_str(), off_t{10} << 30), 0);
  const stdfs::path small = tmp / "src/Small";
  write_text(small / "level.dat", "LVL");
  write_text(small / "data/a.dat", "AAAAA");  // 8 bytes together
  const stdfs::path zipped =
      write_zip(tmp / "src/Small.zip",
                {file_entry("Small/level.dat", "LVL"), file_entry("Small/data/a.dat", "AAAAA")});

  struct Case {
    stdfs::path source;
    // An empty optional means the free space is unknown, and the check is skipped.
    std::optional<std::uint64_t> free;
    std::string result;
  } cases[] = {
      {sparse, std::uint64_t{400} << 20,
       "Refused Sparse: its files take 10737418243 bytes, more than the free disk space "
       "allows (keeping 256 MiB free)."},
      {small, margin + 7,
       "Refused Small: its files take 8 bytes, more than the free disk space allows (keeping 256 "
       "MiB free)."},
      {small, margin + 8, "ok Small"},
      {small, std::nullopt, "ok Small (2)"},  // unknown: the copy's own errors still apply
      {zipped, margin + 7,
       "Refused Small.zip: with the entry 'Small/data/a.dat' it unpacks to 8 bytes, more than "
       "the free disk space allows (keeping 256 MiB free)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    std::vector<stdfs::path> asked;
    free_space = [&](const stdfs::path& p) {
      asked.push_back(p);
      return c.free;
    };
    const auto before = snapshot(saves);
    const std::size_t events_before = events().size();
    auto r = run(c.source);
    EXPECT_EQ(r.ok() ? "ok " + r->world_name : r.message(), c.result);
    // The probe is asked exactly once, for the saves folder, whatever the source.
    EXPECT_EQ(asked, std::vector<stdfs::path>{saves});
    if (!r.ok()) {
      EXPECT_EQ(snapshot(saves), before);
      // A refusal comes before the first progress event.
      EXPECT_EQ(events().size(), events_before);
    }
  }
  EXPECT_EQ(files_below(saves / "Small (2)"),
            (std::map<std::string, std::string>{{"level.dat", "LVL"}, {"data/a.dat", "AAAAA"}}));
}

// A file-size limit on this process: a write past it fails with EFBIG (for
// root too) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored, so a write past the limit returns EFBIG instead of killing the test
  // process; the old handler is kept to restore it.
  explicit FileSizeLimit(rlim_t bytes) : old_handler_(::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    // Only the soft limit is lowered; the hard limit stays, so the destructor can raise the soft
    // limit back.
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

TEST_F(WorldImport, AFailedFolderCopyLeavesNoHalfWorld) {
  const stdfs::path src = tmp / "src/Big";
  write_text(src / "level.dat", "LVL");
  write_text(src / "data/a.dat", "A");
  write_text(src / "region/r.0.0.mca", std::string(256 * 1024, 'r'));
  {
    // 64 KiB lets the small files through but stops the 256 KiB region file partway.
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(run(src).message(), "Failed copying region/r.0.0.mca: File too large (os error 27)");
  }
  // The partial copy and its build folder are gone.
  EXPECT_TRUE(stdfs::is_empty(saves));
  const auto ev = events();
  ASSERT_FALSE(ev.empty());
  EXPECT_NE(ev.back()["stage"], "Done");
}

// A folder with level.dat is the root; otherwise only its direct subfolders are checked for one.
TEST_F(WorldImport, FolderRoots) {
  // A folder holding a world folder imports that one; deeper ones are not searched.
  write_text(tmp / "holder/Inner/level.dat", "I");
  write_text(tmp / "holder/notes.txt", "n");
  auto r = run(tmp / "holder");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->world_name, "Inner");
  EXPECT_EQ(files_below(saves / "Inner"), (std::map<std::string, std::string>{{"level.dat", "I"}}));

  write_text(tmp / "deep/a/b/level.dat", "D");
  // level.dat two levels down is not found.
  EXPECT_EQ(run(tmp / "deep").message(),
            "Selected folder does not contain a Minecraft world (missing level.dat).");
  // A trailing slash names the same folder.
  write_text(tmp / "Slash/level.dat", "S");
  // std::filesystem gives an empty filename for a path ending in '/', yet the world is still named
  // after the folder.
  auto slash = run((tmp / "Slash").string() + "/");
  ASSERT_TRUE(slash.ok()) << slash.message();
  EXPECT_EQ(slash->world_name, "Slash");
  // Folders that cannot be listed fail the scan before anything is made.
  if (::geteuid() != 0) {
    write_text(tmp / "Locked/level.dat", "L");
    stdfs::create_directories(tmp / "Locked/closed");
    ::chmod((tmp / "Locked/closed").c_str(), 0);
    EXPECT_EQ(run(tmp / "Locked").message(),
              "Failed scanning world folder: Permission denied (os error 13)");
    // The failure comes before any folder is made.
    EXPECT_FALSE(stdfs::exists(saves / "Locked"));
  }
}

// Each thread has its own reporter and sink; both imports share the archive and the saves folder.
TEST_F(WorldImport, TwoImportsOfOneWorldAtOnceMakeTwoFolders) {
  const auto archive = write_zip(
      tmp / "in/Twin.zip",
      {file_entry("Twin/level.dat", "T"), file_entry("Twin/a.dat", std::string(5000, 'a'))});
  RecordingEventSink s1, s2;
  auto a = std::async(std::launch::async, [&] {
    WorldImportReporter r(s1);
    return import_world(archive, saves, r);
  });
  auto b = std::async(std::launch::async, [&] {
    WorldImportReporter r(s2);
    return import_world(archive, saves, r);
  });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_NE(ra->destination, rb->destination);
  // Which thread gets " (2)" depends on timing, so only the pair of names is checked.
  EXPECT_EQ(std::set<std::string>({ra->world_name, rb->world_name}),
            std::set<std::string>({"Twin", "Twin (2)"}));
  // Both copies hold the same files, so neither import wrote into the other's folder.
  EXPECT_EQ(files_below(saves / "Twin"), files_below(saves / "Twin (2)"));
}

}  // namespace
}  // namespace qx::imports
