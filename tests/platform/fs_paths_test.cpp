/*
 * Checks the file-system helpers: atomic writes, rename without replace, setting aside unreadable
 * state, the per-user private temp folder, the XDG folder lookup and `join_inside`, which joins an
 * untrusted relative name under a base folder. Environment variables are changed through
 * `ScopedEnv` and restored afterwards. The set-aside test runs inside a forked child, so a filter
 * that makes RENAME_NOREPLACE fail stays confined to that child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/safe_path.h"
#include "support/forked_child.h"
#include "support/refused_noreplace.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Masks to the permission bits only and uses `lstat` so links are not followed; a failing `lstat`
// is reported as a test failure.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The second, longer write fully replaces the first, the given mode 0600 is kept, and only the
// target file is left in the folder.
TEST(Fs, AtomicWriteReplacesWholeAndLeavesNoTemporaries) {
  TempDir dir;
  const auto file = dir / "store.json";
  ASSERT_TRUE(fs::write_file_atomic(file, "first", 0600).ok());
  ASSERT_TRUE(fs::write_file_atomic(file, "second, longer", 0600).ok());
  EXPECT_EQ(*fs::read_file(file), "second, longer");
  EXPECT_EQ(mode_of(file), 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A missing parent folder is not created; the write fails with the OS text.
TEST(Fs, AtomicWriteIntoMissingFolderFailsWithOsText) {
  TempDir dir;
  const auto s = fs::write_file_atomic(dir / "missing" / "x.json", "x");
  EXPECT_EQ(s.message(), "No such file or directory (os error 2)");
}

TEST(Fs, RenameNoReplaceRefusesAnExistingTarget) {
  TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "a", "a").ok());
  ASSERT_TRUE(fs::write_file(dir / "b", "b").ok());
  // A refused rename leaves the target's content as it was.
  EXPECT_EQ(fs::rename_noreplace(dir / "a", dir / "b").message(), "File exists (os error 17)");
  EXPECT_EQ(*fs::read_file(dir / "b"), "b");
  EXPECT_TRUE(fs::rename_noreplace(dir / "a", dir / "c").ok());
  EXPECT_EQ(*fs::read_file(dir / "c"), "a");
}

// A file or folder that holds state and cannot be read is kept under a name
// of its own, never over another: also where the file system refuses
// RENAME_NOREPLACE (EINVAL), where it goes through a placeholder of its kind.
TEST(Fs, SetAsideKeepsWhatIsThereUnderAFreeName) {
  // Runs the same checks twice, once with RENAME_NOREPLACE working and once with it refused by a
  // filter.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "RENAME_NOREPLACE refused" : "RENAME_NOREPLACE");
    TempDir dir;
    ASSERT_TRUE(fs::write_file(dir / "file", "bytes").ok());
    ASSERT_TRUE(fs::write_file(dir / "file.corrupt-7", "older").ok());
    ASSERT_TRUE(fs::create_dirs(dir / "folder").ok());
    ASSERT_TRUE(fs::write_file(dir / "folder/inside", "in").ok());
    // The child's return value comes back as an optional; an empty one means the child itself
    // failed.
    const auto said = qx::testing::in_forked_child([&]() -> std::string {
      if (refused) {
        if (!qx::testing::refuse_noreplace_renames()) return "no filter";
        // Checks that the filter really is active: a RENAME_NOREPLACE rename must fail with EINVAL
        // before the real checks are trusted.
        if (::renameat2(AT_FDCWD, (dir / "file").c_str(), AT_FDCWD, (dir / "x").c_str(),
                        RENAME_NOREPLACE) == 0 ||
            errno != EINVAL)
          return "the filter let RENAME_NOREPLACE through";
      }
      std::string out;
      for (const char* name : {"file", "folder", "missing"}) {
        // "file.corrupt-7" is already taken, so the file goes to "file.corrupt-7-2". The folder
        // gets the plain suffix. A missing path gives an empty optional, shown as "none".
        const auto aside = fs::set_aside(dir / name, 7);
        out += std::string(name) + "=" +
               (!aside.ok() ? aside.message()
                : *aside    ? (*aside)->filename().string()
                            : "none") +
               ";";
      }
      return out;
    });
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, "file=file.corrupt-7-2;folder=folder.corrupt-7;missing=none;");
    EXPECT_EQ(qx::testing::names_in(dir.path()),
              (std::vector<std::string>{"file.corrupt-7", "file.corrupt-7-2", "folder.corrupt-7"}));
    // The older set-aside file is untouched, and each moved item keeps its own content.
    EXPECT_EQ(fs::read_file(dir / "file.corrupt-7").value_or(""), "older");
    EXPECT_EQ(fs::read_file(dir / "file.corrupt-7-2").value_or(""), "bytes");
    EXPECT_EQ(fs::read_file(dir / "folder.corrupt-7/inside").value_or(""), "in");
  }
}

// The folder name is "quarrix-" followed by the uid, it is placed under TMPDIR even though
// XDG_RUNTIME_DIR is set, and it is made with mode 0700.
TEST(Fs, PrivateTempDirIsOnDiskUnderTmpdirEvenWithARuntimeDir) {
  TempDir dir;
  TempDir runtime_dir;  // mkdtemp: ours and private, as a runtime folder is
  ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_dir.path().string());
  ScopedEnv tmp("TMPDIR", dir.path().string());
  const std::string own = "quarrix-" + std::to_string(::getuid());
  const auto made = fs::private_temp_dir();
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(*made, dir / own);
  EXPECT_EQ(mode_of(*made), 0700u);

  // A loose mode on our own folder is tightened.
  ::chmod(made->c_str(), 0777);
  // Calling again on an existing folder that is ours tightens a 0777 mode back to 0700.
  ASSERT_TRUE(fs::private_temp_dir().ok());
  EXPECT_EQ(mode_of(*made), 0700u);

  // TMPDIR counts only when absolute.
  ScopedEnv relative("TMPDIR", "relative/tmp");
  // A relative TMPDIR is ignored and /tmp is used instead.
  EXPECT_EQ(fs::private_temp_dir().value_or("failed"), std::filesystem::path("/tmp") / own);
}

// Both a symlink (even one to a folder of ours) and a plain file in the folder's place give the
// same "is not a folder" error.
TEST(Fs, PrivateTempDirRefusesWhatIsNotOurOwnFolder) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().string());
  const auto own = dir / ("quarrix-" + std::to_string(::getuid()));
  const std::string not_folder = "Private folder " + own.string() + " is not a folder.";

  // A link planted in its place, even to a folder of ours.
  std::filesystem::create_directory(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", own);
  EXPECT_EQ(fs::private_temp_dir().message(), not_folder);
  std::filesystem::remove(own);

  ASSERT_TRUE(fs::write_file(own, "").ok());
  EXPECT_EQ(fs::private_temp_dir().message(), not_folder);
  std::filesystem::remove(own);

  // Another user's folder: only root can make one here.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by another user";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  // The folder is handed to a different uid, so it is ours in name only.
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  EXPECT_EQ(fs::private_temp_dir().message(),
            "Private folder " + own.string() + " belongs to another user.");
  // A folder owned by another user is refused and its mode is left unchanged.
  EXPECT_EQ(mode_of(own), 0700u);
}

// With the XDG variables unset, folders fall back to paths under HOME. A relative XDG_DATA_HOME is
// ignored. Entries in user-dirs.dirs are read with "$HOME" expanded and comment lines skipped; a
// key that the file does not set keeps its default, and an absolute value is used as given.
TEST(Paths, XdgMapping) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(paths::app_data_dir(), dir / "home/.local/share/quarrix-client");
    EXPECT_EQ(paths::default_game_root(), dir / "home/.local/share/.quarrix-client");
    EXPECT_EQ(paths::videos_dir(), dir / "home/Videos");
    EXPECT_EQ(paths::downloads_dir(), dir / "home/Downloads");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(paths::app_data_dir(), dir / "data/quarrix-client");
    // This inner `ScopedEnv` overrides the outer one until the end of the block.
    ScopedEnv relative("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(paths::data_home(), dir / "home/.local/share");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    std::filesystem::create_directories(dir / "cfg");
    ASSERT_TRUE(
        fs::write_file(dir / "cfg/user-dirs.dirs", "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n")
            .ok());
    EXPECT_EQ(paths::videos_dir(), dir / "home/Filme");
    EXPECT_EQ(paths::downloads_dir(), dir / "home/Downloads");
    ASSERT_TRUE(fs::write_file(dir / "cfg/user-dirs.dirs",
                               "XDG_VIDEOS_DIR=\"/srv/videos\"\n"
                               "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n")
                    .ok());
    EXPECT_EQ(paths::videos_dir(), "/srv/videos");
    EXPECT_EQ(paths::downloads_dir(), dir / "home/Heruntergeladen");
  }
}

// Backslashes count as separators, and "." and empty segments are dropped. A name is refused if it
// climbs above the base, is absolute, is a UNC share, carries a drive letter in any segment or
// names only the base itself.
TEST(SafePath, JoinInsideRefusesEscapes) {
  struct Case {
    const char* name;
    const char* joined;  // nullptr: refused
  } cases[] = {
      {"mods/a.jar", "base/mods/a.jar"},
      {"mods\\a.jar", "base/mods/a.jar"},
      {"./saves//world/", "base/saves/world"},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"a\\..\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share", nullptr},
      {"C:\\x", nullptr},
      {"C:x", nullptr},
      {"./C:x", nullptr},
      {"a/D:\\x", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = join_inside("base", c.name);
    if (c.joined) {
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(r->string(), c.joined);
    } else {
      EXPECT_FALSE(r.ok()) << c.name;
    }
  }
  // A name with an embedded NUL byte is refused; the length is given explicitly so the NUL is kept
  // in the string.
  EXPECT_FALSE(join_inside("base", std::string("a\0b", 3)).ok());
  // Of the refused names, those that only name the base itself.
  for (const char* itself : {"", ".", "./", ".//./"})
    EXPECT_TRUE(names_base_itself(itself)) << itself;
  for (const char* other : {"..", "./..", "/", "\\.", "a", "C:"})
    EXPECT_FALSE(names_base_itself(other)) << other;
}

}  // namespace
}  // namespace qx
