/*
 * Tests moving finished work from a build folder into its destination. place_files moves the named
 * files in, leaving each file it replaced in the build folder, and if one cannot land it puts back
 * those already placed. place_folder swaps a folder into place, and the old one ends up at the
 * source path for the caller to remove.
 */
#include "platform/unpack/file_placement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::unpack {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::TempDir;
using qx::testing::write_all;

// Lists one level as name to content, folders as "dir" and unreadable files as "?"; the map keeps
// names sorted, so the result does not depend on directory order.
std::map<std::string, std::string> files_in(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir))
    out[e.path().filename()] = e.is_directory() ? "dir" : fs::read_file(e.path()).value_or("?");
  return out;
}

TEST(PlaceFiles, AllLandReplacingFilesOfTheirNames) {
  TempDir dir;
  const stdfs::path build = dir / ".build";
  write_all(dir / "a.jar", "old a");
  write_all(dir / "other.jar", "other");
  write_all(build / "a.jar", "new a");
  write_all(build / "b.jar", "new b");
  ASSERT_TRUE(place_files(build, dir.path(), {"a.jar", "b.jar"}).ok());
  EXPECT_EQ(
      files_in(dir.path()),
      (std::map<std::string, std::string>{
          {".build", "dir"}, {"a.jar", "new a"}, {"b.jar", "new b"}, {"other.jar", "other"}}));
  // The replaced file waits in the build folder, to go with it.
  EXPECT_EQ(files_in(build), (std::map<std::string, std::string>{{"a.jar", "old a"}}));
}

TEST(PlaceFiles, OneThatCannotLandTakesTheOthersBack) {
  TempDir dir;
  const stdfs::path build = dir / ".build";
  write_all(dir / "a.jar", "old a");
  stdfs::create_directories(dir / "c.jar");  // a folder stands at the third name
  // a.jar replaces an old file, b.jar replaces nothing and c.jar meets a folder, so the run fails
  // at the third name.
  for (const char* n : {"a.jar", "b.jar", "c.jar"}) write_all(build / n, std::string("new ") + n);
  auto placed = place_files(build, dir.path(), {"a.jar", "b.jar", "c.jar"});
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().name, "c.jar");
  EXPECT_EQ(io_error_to_string(placed.error().error), "Is a directory (os error 21)");
  // After the failure a.jar holds its old content again and b.jar is gone, while the build folder
  // once more holds all three new files.
  EXPECT_EQ(files_in(dir.path()), (std::map<std::string, std::string>{
                                      {".build", "dir"}, {"a.jar", "old a"}, {"c.jar", "dir"}}));
  EXPECT_EQ(files_in(build),
            (std::map<std::string, std::string>{
                {"a.jar", "new a.jar"}, {"b.jar", "new b.jar"}, {"c.jar", "new c.jar"}}));
}

TEST(PlaceFolder, TakesTheOldOnesPlaceAndLeavesItToTheCaller) {
  TempDir dir;
  const stdfs::path build = dir / ".build";
  write_all(dir / "jre" / "old", "old");
  write_all(build / "jre" / "new", "new");
  ASSERT_TRUE(place_folder(build / "jre", dir / "jre", build / ".aside").ok());
  EXPECT_EQ(files_in(dir / "jre"), (std::map<std::string, std::string>{{"new", "new"}}));
  // The replaced one waits in the build folder, to go with it.
  EXPECT_EQ(files_in(build / "jre"), (std::map<std::string, std::string>{{"old", "old"}}));

  // Where nothing stands, it lands all the same.
  write_all(build / "other" / "file", "x");
  ASSERT_TRUE(place_folder(build / "other", dir / "other", build / ".aside").ok());
  EXPECT_EQ(files_in(dir / "other"), (std::map<std::string, std::string>{{"file", "x"}}));
  // With nothing at the destination the build copy is moved, so nothing is left at the source.
  EXPECT_FALSE(stdfs::exists(build / "other"));

  // A folder that is not there replaces nothing.
  auto missing = place_folder(build / "none", dir / "jre", build / ".aside");
  // A missing source fails with the OS error, and the destination keeps what the first call placed
  // there.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(io_error_to_string(missing.error()), "No such file or directory (os error 2)");
  EXPECT_EQ(files_in(dir / "jre"), (std::map<std::string, std::string>{{"new", "new"}}));
}

}  // namespace
}  // namespace qx::unpack
