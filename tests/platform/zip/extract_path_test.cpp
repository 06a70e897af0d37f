/*
 * Checks how ZIP entry names become paths under an extraction base, and how entry files are
 * created there. entry_target turns backslashes into slashes and drops a leading "./", and returns
 * nothing for names with any ".." part (even "MyPack/../x", which stays inside), absolute or drive
 * and share names, embedded NULs, or names that leave nothing. create_entry_file refuses to open
 * through a symlink.
 */
#include "platform/zip/extract_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::zip {
namespace {

TEST(ExtractPath, HostileNamesAreSkipped) {
  struct Case {
    std::string name;
    const char* rel;  // nullptr: skipped
  } cases[] = {
      {"mods/a.jar", "mods/a.jar"},
      {"./config\\x.json", "config/x.json"},
      {"../x", nullptr},
      {"/abs", nullptr},
      {"C:/x", nullptr},
      {"//srv/share/x", nullptr},
      {"\\\\srv\\share\\x", nullptr},
      {"a\\..\\..\\x", nullptr},
      {"MyPack/../x", nullptr},
      {std::string("a\0b", 3), nullptr},
      {"./", nullptr},
  };
  for (const auto& c : cases) {
    // Each expected path is "/base/" joined with the cleaned relative name, so "./config\\x.json"
    // must come out as "/base/config/x.json".
    const auto t = entry_target("/base", c.name);
    if (c.rel) {
      ASSERT_TRUE(t.has_value()) << c.name;
      EXPECT_EQ(t->string(), std::string("/base/") + c.rel);
    } else {
      EXPECT_FALSE(t.has_value()) << c.name;
    }
  }
}

TEST(ExtractPath, CreatingAFileNeverFollowsALinkInItsPlace) {
  qx::testing::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "outside.txt", "keep").ok());
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "link").c_str()), 0);
  // The link points at a file that exists, so opening through it would overwrite outside.txt; the
  // call has to fail and leave "keep" in place.
  EXPECT_FALSE(create_entry_file(dir / "link").ok());
  EXPECT_EQ(*fs::read_file(dir / "outside.txt"), "keep");

  auto fd = create_entry_file(dir / "new.txt");
  ASSERT_TRUE(fd.ok());
  ASSERT_TRUE(fs::write_all(fd->get(), "data").ok());
  EXPECT_EQ(*fs::read_file(dir / "new.txt"), "data");
}

}  // namespace
}  // namespace qx::zip
