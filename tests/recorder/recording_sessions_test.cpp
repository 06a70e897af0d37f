// Recording files: names, the 1 MiB write buffer, byte counts and every failure.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "recorder_and_import/recorder/recorder_state.h"
#include "support/temp_dir.h"

namespace qx::recorder {
namespace {

namespace fs = std::filesystem;
using qx::testing::ScopedEnv;
using qx::testing::TempDir;

// Reads the whole file as raw bytes, so that a comparison with the expected content sees every
// byte, zeros included; a missing file gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Fills n bytes with seed + 7*i, wrapping modulo 256. Chunks with different seeds or lengths
// therefore differ, and any lost, doubled or reordered byte shows up in a comparison. For example,
// seed 10 gives 10, 17, 24 and so on.
std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

// Gives each test a recorder whose base folder is a fresh temporary "Videos" path, with TZ set to
// UTC for the test's lifetime so that local-time file names come out the same on any machine.
class Sessions : public ::testing::Test {
 protected:
  Sessions() {
    // The lambda reads base when it is called rather than copying it here. Members are initialised
    // before the constructor body runs, so base is already set.
    rec.base_dir = [this] { return base; };
  }
  // Starts a session and returns its id. On failure it records a non-fatal failure and returns an
  // empty string, so later calls fail with the session-not-found text instead of crashing.
  std::string start(const std::string& ext = "webm") {
    auto r = rec.start_file(ext);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? (*r)["id"].get<std::string>() : "";
  }
  fs::path path_of(const std::string& id_json_path) { return fs::path(id_json_path); }

  TempDir tmp;
  fs::path base = tmp / "Videos";
  ScopedEnv tz{"TZ", "UTC"};
  RecorderState rec;
};

// The table shows that the extension is lowercased and only mp4 and mkv are kept. Anything else
// becomes webm, including an empty string, another container name and a name with a leading dot.
TEST(RecordingNames, ExtensionAndLocalTimeName) {
  const struct {
    const char* ext;
    const char* want;
  } cases[] = {{"MP4", "mp4"},   {"Mkv", "mkv"},  {"", "webm"},
               {"webm", "webm"}, {"mov", "webm"}, {".mp4", "webm"}};
  for (const auto& c : cases) EXPECT_EQ(recording_extension(c.ext), c.want) << c.ext;

  // tzset makes the C library reread TZ after the change; otherwise local-time conversion may keep
  // the zone it read before.
  ScopedEnv tz("TZ", "UTC");
  ::tzset();
  // 21:07:09 on 5 March 2026, UTC.
  EXPECT_EQ(recording_file_name(1772744829, "webm"), "Quarrix_2026-03-05_21-07-09.webm");
  // The third argument is a collision counter, placed as _N just before the extension.
  EXPECT_EQ(recording_file_name(1772744829, "mp4", 3), "Quarrix_2026-03-05_21-07-09_3.mp4");
}

TEST_F(Sessions, ChunksCountUpAndLandInCallOrder) {
  auto started = rec.start_file("MP4");
  ASSERT_TRUE(started.ok()) << started.message();
  // Checking the first key of the reply shows that it is ordered JSON with id first.
  EXPECT_EQ(started->begin().key(), "id");
  const std::string id = (*started)["id"];
  const fs::path path = (*started)["path"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(path.parent_path(), base / "Quarrix Recordings");
  EXPECT_EQ(path.extension(), ".mp4");

  std::string expected;
  std::uint64_t want = 0;
  // With chunks of 10, 20 and 30 bytes, write_chunk returns the running totals 10, 30 and 60, not
  // each chunk's own size.
  for (std::size_t n : {10u, 20u, 30u}) {
    const auto chunk = bytes_of(n, static_cast<std::uint8_t>(n));
    expected.append(chunk.begin(), chunk.end());
    want += n;
    auto count = rec.write_chunk(id, chunk.data(), chunk.size());
    ASSERT_TRUE(count.ok()) << count.message();
    EXPECT_EQ(*count, want);
  }
  auto done = rec.finish_file(id);
  ASSERT_TRUE(done.ok()) << done.message();
  // The test compares dump strings rather than json values, so the key order bytes, folder, path
  // is checked too.
  EXPECT_EQ(done->dump(),
            nlohmann::ordered_json({{"bytes", 60},
                                    {"folder", (base / "Quarrix Recordings").string()},
                                    {"path", path.string()}})
                .dump());
  // All 60 bytes fit in the buffer, so finish is what writes them; the file then holds the three
  // chunks in the order they were written.
  EXPECT_EQ(slurp(path), expected);

  // The id is gone: a second finish and a later write both fail.
  EXPECT_EQ(rec.finish_file(id).message(), "Recording session not found.");
  EXPECT_EQ(rec.write_chunk(id, nullptr, 0).message(), "Recording session not found.");
  // An id that was never handed out gets the same message as one that has already been finished.
  EXPECT_EQ(rec.write_chunk("never-issued", nullptr, 0).message(), "Recording session not found.");
  // Finishing removed the only live session.
  EXPECT_EQ(rec.open_sessions(), 0u);
}

// The file exists after finish even though nothing was written, and the reply reports zero bytes.
TEST_F(Sessions, EmptyFinishGivesAnEmptyFile) {
  const std::string id = start();
  auto done = rec.finish_file(id);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["bytes"], 0);
  EXPECT_TRUE(fs::exists((*done)["path"].get<std::string>()));
  EXPECT_EQ(fs::file_size((*done)["path"].get<std::string>()), 0u);
}

TEST_F(Sessions, AWholeMebibyteGoesStraightToTheFileOneByteLessIsBuffered) {
  const struct {
    std::size_t len;
    std::uintmax_t on_disk_before_finish;
  } cases[] = {{kBufferCapacity, kBufferCapacity}, {kBufferCapacity - 1, 0}};
  for (const auto& c : cases) {
    auto started = rec.start_file("webm");
    ASSERT_TRUE(started.ok());
    const std::string id = (*started)["id"];
    const fs::path path = (*started)["path"].get<std::string>();
    const auto chunk = bytes_of(c.len, 3);
    ASSERT_EQ(*rec.write_chunk(id, chunk.data(), chunk.size()), c.len);
    EXPECT_EQ(fs::file_size(path), c.on_disk_before_finish) << c.len;
    // Overflowing the buffer writes the buffered bytes first, in order.
    const auto more = bytes_of(2, 9);
    // In both cases the file size is c.len after the 2 extra bytes are added. For cap-1: the 2
    // bytes no longer fit, so the cap-1 buffered bytes are written out and the 2 new bytes stay in
    // the buffer until finish.
    ASSERT_EQ(*rec.write_chunk(id, more.data(), more.size()), c.len + 2);
    EXPECT_EQ(fs::file_size(path), c.len) << c.len;
    ASSERT_TRUE(rec.finish_file(id).ok());
    std::string want(chunk.begin(), chunk.end());
    want.append(more.begin(), more.end());
    EXPECT_TRUE(slurp(path) == want) << c.len;
  }
}

TEST_F(Sessions, AFullDiskFailsTheChunkAndLeavesTheSessionUsable) {
  bool full = false;
  // The injected write stands in for the system call, and the flag switches it between a full disk
  // and a flaky but working device.
  rec.write = [&full](int fd, const void* data, std::size_t len) -> ssize_t {
    if (full) {
      errno = ENOSPC;
      return -1;
    }
    // Short writes and interruptions are retried.
    static int calls = 0;
    // Every second call fails with EINTR, and any request over 1000 bytes writes only half, so the
    // recorder has to loop until every byte is out.
    if (++calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, len > 1000 ? len / 2 : len);
  };
  auto started = rec.start_file("webm");
  ASSERT_TRUE(started.ok());
  const std::string id = (*started)["id"];
  // kBufferCapacity + 5 bytes overflow the buffer, so this first chunk already goes through the
  // flaky write path.
  const auto first = bytes_of(kBufferCapacity + 5, 1);
  ASSERT_EQ(*rec.write_chunk(id, first.data(), first.size()), first.size());

  full = true;
  const auto second = bytes_of(kBufferCapacity, 2);
  // The OS text is prefixed with "Write chunk failed: " and the session stays open.
  EXPECT_EQ(rec.write_chunk(id, second.data(), second.size()).message(),
            "Write chunk failed: No space left on device (os error 28)");
  full = false;
  // Sending the same chunk again succeeds, and the total is first plus second. The failed attempt
  // therefore counted no bytes, and the content check below shows that none were written twice.
  auto count = rec.write_chunk(id, second.data(), second.size());
  ASSERT_TRUE(count.ok()) << count.message();
  EXPECT_EQ(*count, first.size() + second.size());
  auto done = rec.finish_file(id);
  ASSERT_TRUE(done.ok());
  std::string want(first.begin(), first.end());
  want.append(second.begin(), second.end());
  EXPECT_TRUE(slurp((*done)["path"].get<std::string>()) == want);
}

// The 10 bytes stay in the buffer, so the write fails only during finish's flush. Finish then
// returns the bare OS text without a prefix and still removes the session.
TEST_F(Sessions, AFailedFlushAtFinishEndsTheSessionWithTheBareText) {
  rec.write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  const std::string id = start();
  const auto chunk = bytes_of(10, 1);
  ASSERT_TRUE(rec.write_chunk(id, chunk.data(), chunk.size()).ok());
  EXPECT_EQ(rec.finish_file(id).message(), "No space left on device (os error 28)");
  EXPECT_EQ(rec.finish_file(id).message(), "Recording session not found.");
}

TEST_F(Sessions, AFileWhereTheVideosFolderShouldBe) {
  // A regular file where the base folder should be makes folder creation fail with ENOTDIR. The
  // error is prefixed, and no session is left open.
  std::ofstream(base) << "not a folder";
  auto started = rec.start_file("webm");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.message(), "Cannot create Videos folder: Not a directory (os error 20)");
  EXPECT_EQ(rec.open_sessions(), 0u);
}

TEST_F(Sessions, SameSecondStartsNeverReuseAFile) {
  // With the clock fixed, the second start finds the first name taken and adds the suffix _2;
  // numbering of taken names starts at 2.
  rec.now = [] { return std::time_t{1772744829}; };
  ::tzset();
  auto a = rec.start_file("webm");
  auto b = rec.start_file("webm");
  ASSERT_TRUE(a.ok() && b.ok());
  const fs::path pa = (*a)["path"].get<std::string>(), pb = (*b)["path"].get<std::string>();
  EXPECT_EQ(pa.filename(), "Quarrix_2026-03-05_21-07-09.webm");
  EXPECT_EQ(pb.filename(), "Quarrix_2026-03-05_21-07-09_2.webm");
  const auto one = bytes_of(4, 1), two = bytes_of(6, 2);
  ASSERT_TRUE(rec.write_chunk((*a)["id"], one.data(), one.size()).ok());
  ASSERT_TRUE(rec.write_chunk((*b)["id"], two.data(), two.size()).ok());
  ASSERT_TRUE(rec.finish_file((*a)["id"]).ok());
  ASSERT_TRUE(rec.finish_file((*b)["id"]).ok());
  // Each session wrote only to its own file: 4 bytes and 6 bytes.
  EXPECT_EQ(fs::file_size(pa), 4u);
  EXPECT_EQ(fs::file_size(pb), 6u);

  // A symbolic link in the way is never followed.
  rec.now = [] { return std::time_t{1772744830}; };
  const fs::path target = tmp / "elsewhere";
  fs::create_symlink(target, base / "Quarrix Recordings" / "Quarrix_2026-03-05_21-07-10.webm");
  auto c = rec.start_file("webm");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(fs::path((*c)["path"].get<std::string>()).filename(),
            "Quarrix_2026-03-05_21-07-10_2.webm");
  EXPECT_FALSE(fs::exists(target));
}

// close_all writes out what unfinished sessions still hold in their buffers before dropping them:
// 100 bytes were buffered with 0 on disk, and afterwards all 100 are on disk.
TEST_F(Sessions, CloseAllWritesWhatUnfinishedRecordingsBuffered) {
  auto started = rec.start_file("webm");
  ASSERT_TRUE(started.ok());
  const auto chunk = bytes_of(100, 5);
  ASSERT_TRUE(rec.write_chunk((*started)["id"], chunk.data(), chunk.size()).ok());
  const fs::path path = (*started)["path"].get<std::string>();
  EXPECT_EQ(fs::file_size(path), 0u);
  rec.close_all();
  EXPECT_EQ(fs::file_size(path), 100u);
  EXPECT_EQ(rec.open_sessions(), 0u);
}

}  // namespace
}  // namespace qx::recorder
