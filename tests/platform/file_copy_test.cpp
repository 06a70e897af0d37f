/*
 * Checks `copy_file` and `copy_file_replacing`, which copy a regular file's bytes and permission
 * bits to a destination. Sources that are not regular files are refused, and a source link is
 * followed only when `SourceLinks::Follow` is given. A plain copy refuses a destination that is a
 * symlink. The replacing copy writes through a `ReplacingFile` and puts a new regular file in the
 * link's place, leaving the link's target untouched, and a `ReplacingFile` dropped without
 * committing leaves nothing behind.
 */
#include "platform/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/error_texts.h"
#include "support/temp_dir.h"

namespace qx::fs {
namespace {

namespace stdfs = std::filesystem;

void put(const stdfs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
std::string get(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// Uses `lstat`, so for a symlink this reports the link itself rather than its target.
mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

TEST(FileCopy, CopiesBytesAndPermissionBits) {
  testing::TempDir tmp;
  // Just over 3 MiB of varied bytes, an odd size, so the copied count and content both have to be
  // exact.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  put(tmp / "a", big);
  // 06751 sets the set-user-ID and set-group-ID bits on top of 0751.
  ASSERT_EQ(::chmod((tmp / "a").c_str(), 06751), 0);
  auto n = copy_file(tmp / "a", tmp / "b", SourceLinks::DoNotFollow);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, big.size());
  EXPECT_EQ(get(tmp / "b"), big);
  // The copy keeps rwxr-x--x but not the set-ID bits: 06751 becomes 0751.
  EXPECT_EQ(mode_of(tmp / "b") & 07777, 0751u);
  // Truncates what was there.
  put(tmp / "small", "s");
  // The destination already holds 3 MiB; after copying the one-byte file, only "s" is left.
  ASSERT_TRUE(copy_file(tmp / "small", tmp / "b", SourceLinks::DoNotFollow).ok());
  EXPECT_EQ(get(tmp / "b"), "s");
}

TEST(FileCopy, RefusesWhatIsNotARegularFile) {
  testing::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  stdfs::create_directory(tmp / "dir");
  put(tmp / "real", "r");
  stdfs::create_symlink(tmp / "real", tmp / "link");
  // A FIFO or a link that is not followed gives a custom "not a regular file", while a folder or a
  // missing source gives the OS text.
  const struct {
    const char* from;
    SourceLinks links;
    std::string text;
  } cases[] = {
      {"fifo", SourceLinks::Follow, "not a regular file"},
      {"dir", SourceLinks::Follow, "Is a directory (os error 21)"},
      {"link", SourceLinks::DoNotFollow, "not a regular file"},
      {"missing", SourceLinks::Follow, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    auto r = copy_file(tmp / c.from, tmp / "out", c.links);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(io_error_to_string(r.error()), c.text);
  }
  // None of the refused copies created the destination.
  EXPECT_FALSE(stdfs::exists(tmp / "out"));
  auto followed = copy_file(tmp / "link", tmp / "out", SourceLinks::Follow);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(get(tmp / "out"), "r");
}

TEST(FileCopy, DestinationLinksAreNeverFollowed) {
  testing::TempDir tmp;
  put(tmp / "victim", "keep");
  put(tmp / "src", "new");
  stdfs::create_symlink(tmp / "victim", tmp / "planted");
  // A plain copy refuses the link; the replacing copy puts a file in its place.
  EXPECT_FALSE(copy_file(tmp / "src", tmp / "planted", SourceLinks::Follow).ok());
  EXPECT_EQ(get(tmp / "victim"), "keep");
  ASSERT_TRUE(copy_file_replacing(tmp / "src", tmp / "planted", SourceLinks::Follow).ok());
  EXPECT_EQ(get(tmp / "victim"), "keep");
  // `mode_of` does not follow links, so S_ISREG shows that the link itself was replaced by a
  // regular file.
  EXPECT_TRUE(S_ISREG(mode_of(tmp / "planted")));
  EXPECT_EQ(get(tmp / "planted"), "new");
  // An uncommitted file leaves nothing behind.
  {
    // The file is written through its descriptor but never committed, so it must vanish when `f`
    // goes out of scope.
    auto f = ReplacingFile::create(tmp / "never");
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(::write(f->fd(), "x", 1), 1);
  }
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(tmp.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Sorting makes the check independent of the order `directory_iterator` returns entries in.
  EXPECT_EQ(names, (std::vector<std::string>{"planted", "src", "victim"}));
}

}  // namespace
}  // namespace qx::fs
