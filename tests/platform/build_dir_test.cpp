/*
 * Checks `fs::BuildDir`, which creates a fresh folder under the first free name from a `NameTries`
 * generator and removes it when destroyed unless `place` has moved it. `place` moves the folder to
 * the first free name from a second generator without replacing anything already there. Running
 * out of names is reported as EEXIST, and `move_to_free_name` follows the same rule.
 */
#include "platform/build_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/error_texts.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using testing::TempDir;

// dir/<stem>0, dir/<stem>1, ... up to `count` names.
fs::NameTries names(const fs::Path& dir, const std::string& stem, int count = 10) {
  // A `NameTries` maps a try number to a candidate path; returning nullopt at `count` tells the
  // caller to stop trying.
  return [=](int n) -> std::optional<fs::Path> {
    if (n == count) return std::nullopt;
    return dir / (stem + std::to_string(n));
  };
}

// "b0" already exists, so the build folder becomes "b1". Leaving the scope without `place` removes
// it along with the half-written file inside. The second build is placed past "w0" (a folder with
// content) and "w1" (a file), ending up at "w2", and its old path no longer exists.
TEST(BuildDir, MadeUnderAFreeNameAndRemovedUnlessPlaced) {
  TempDir dir;
  ASSERT_TRUE(fs::create_dirs(dir / "b0").ok());
  fs::Path left;
  {
    auto build = fs::BuildDir::make(names(dir.path(), "b"));
    ASSERT_TRUE(build);
    EXPECT_EQ(build->path(), dir / "b1");
    ASSERT_TRUE(fs::write_file(build->path() / "half", "x").ok());
    left = build->path();
  }
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(dir / "b0"));

  auto build = fs::BuildDir::make(names(dir.path(), "b"));
  ASSERT_TRUE(build);
  ASSERT_TRUE(fs::write_file(build->path() / "whole", "x").ok());
  // "w0" is a folder with something in it and "w1" a file: neither is replaced.
  ASSERT_TRUE(fs::create_dirs(dir / "w0").ok());
  ASSERT_TRUE(fs::write_file(dir / "w0" / "keep", "k").ok());
  ASSERT_TRUE(fs::write_file(dir / "w1", "k").ok());
  const fs::Path built = build->path();
  auto placed = build->place(names(dir.path(), "w"));
  ASSERT_TRUE(placed) << io_error_to_string(placed.error());
  EXPECT_EQ(*placed, dir / "w2");
  EXPECT_TRUE(fs::exists(dir / "w2" / "whole"));
  EXPECT_TRUE(fs::exists(dir / "w0" / "keep"));
  EXPECT_EQ(fs::read_file(dir / "w1").value(), "k");
  EXPECT_FALSE(fs::exists(built));
}

// With `count` set to 1 the only candidate is "b0", which exists, so the result is EEXIST. A
// failed move leaves the source folder and its contents where they were.
TEST(BuildDir, NamesThatRunOutAreAClash) {
  TempDir dir;
  ASSERT_TRUE(fs::create_dirs(dir / "b0").ok());
  auto build = fs::BuildDir::make(names(dir.path(), "b", 1));
  ASSERT_FALSE(build);
  EXPECT_EQ(build.error().os_code(), EEXIST);

  ASSERT_TRUE(fs::create_dirs(dir / "from" / "inside").ok());
  ASSERT_TRUE(fs::write_file(dir / "t0", "k").ok());
  auto moved = fs::move_to_free_name(dir / "from", names(dir.path(), "t", 1));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().os_code(), EEXIST);
  EXPECT_TRUE(fs::exists(dir / "from" / "inside"));
}

}  // namespace
}  // namespace qx
