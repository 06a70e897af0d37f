#include "platform/made_dirs.h"

#include <gtest/gtest.h>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using testing::TempDir;

// Taken back, the folders made go, the innermost first, each only while it
// is empty; what stood before stays.
TEST(MadeDirs, TakesBackOnlyWhatItMadeAndWhatStaysEmpty) {
  TempDir dir;
  auto made = fs::MadeDirs::make(dir / "a/b/c");
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_dir(dir / "a/b/c"));
  made->take_back();
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::is_dir(dir.path()));

  ASSERT_TRUE(fs::create_dirs(dir / "a").ok());
  made = fs::MadeDirs::make(dir / "a/b/c");
  ASSERT_TRUE(made);
  ASSERT_TRUE(fs::write_file(dir / "a/b/kept", "x").ok());
  made->take_back();
  EXPECT_FALSE(fs::exists(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_file(dir / "a/b/kept"));

  // Standing already: nothing to take back.
  made = fs::MadeDirs::make(dir / "a/b");
  ASSERT_TRUE(made);
  ASSERT_TRUE(fs::remove_file(dir / "a/b/kept").ok());
  made->take_back();
  EXPECT_TRUE(fs::is_dir(dir / "a/b"));

  // Under a file: the system's error.
  ASSERT_TRUE(fs::write_file(dir / "a/b/file", "x").ok());
  const auto blocked = fs::MadeDirs::make(dir / "a/b/file/c");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(io_error_to_string(blocked.error()), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace qx
