/*
 * Checks the two opener commands against a headless shell that records what reaches its opener and
 * can be told to fail. open_external lets through only URLs with a lower-case http or https scheme
 * followed by "//", blocking the rest with one message; open_folder accepts only absolute paths,
 * creates missing folders with their parents and names the folder when the opener fails. Each case
 * gets its own shell, so opened_uris holds just that case's call.
 */
#include "main/commands/open_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace qx::commands {
namespace {

using qx::testing::TempDir;

TEST(OpenExternal, OnlyLowerCaseWebSchemesReachTheOpener) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://", true},
      {"HTTPS://example.org", false},
      {"Http://example.org", false},
      {"  https://example.org", false},
      {"mailto:someone@example.org", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"https:/example.org", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HeadlessShell shell;
    const Status s = open_external(shell, c.url);
    if (c.allowed) {
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(shell.opened_uris(), std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.message(), "Blocked unsafe URL protocol.");
      EXPECT_TRUE(shell.opened_uris().empty());
    }
  }
}

TEST(OpenExternal, OpenerErrorIsPassedOn) {
  HeadlessShell shell;
  shell.fail_opener("No application is registered for this address.");
  // The opener's own reason is passed on unchanged, without the prefix open_folder adds.
  const Status s = open_external(shell, "https://example.org");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "No application is registered for this address.");
}

TEST(OpenFolder, CreatesMissingFolderWithParentsThenOpensIt) {
  TempDir tmp;
  HeadlessShell shell;
  // Every missing parent down to mods is created, and the opener gets the path as given.
  const std::string dir = (tmp / "profiles/a/mods").string();
  ASSERT_TRUE(open_folder(shell, dir).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(shell.opened_uris(), std::vector<std::string>{dir});
}

TEST(OpenFolder, AFolderNoFileManagerShowsIsNamedWithTheOpenersReason) {
  TempDir tmp;
  const std::string dir = (tmp / "profiles/pvp").string();
  struct Case {
    std::string reason;
    std::string message;
  };
  // The reason follows a colon and gains a final period when it lacks one, so "...this file" ends
  // "this file." while "No file manager answered." keeps its single period; an empty reason is
  // left out.
  const Case cases[] = {
      // GIO's words where no file manager is registered.
      {"No application is registered as handling this file",
       "Could not open " + dir + ": No application is registered as handling this file."},
      {"No file manager answered.", "Could not open " + dir + ": No file manager answered."},
      {"", "Could not open " + dir + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    HeadlessShell shell;
    shell.fail_opener(c.reason);
    const Status s = open_folder(shell, dir);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.message);
  }
}

TEST(OpenFolder, OnlyAbsoluteFoldersReachTheOpener) {
  TempDir tmp;
  const auto file = tmp / "game.jar";
  { std::ofstream(file) << "x"; }
  const auto below_file = file / "sub";
  struct Case {
    std::string path;
    std::string message;
  };
  // A regular file is refused as not a folder, a path below a file fails while being created, and
  // relative, empty and NUL-holding paths are blocked first.
  const Case cases[] = {
      {file.string(), "Not a folder: " + file.string()},
      {below_file.string(), "Failed creating folder: File exists (os error 17)"},
      {"relative/dir", "Blocked folder path that is not absolute."},
      {"", "Blocked folder path that is not absolute."},
      {std::string("/tmp/a\0b", 8), "Blocked invalid folder path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HeadlessShell shell;
    const Status s = open_folder(shell, c.path);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.message);
    EXPECT_TRUE(shell.opened_uris().empty());
  }
  // The relative case must not have created a folder under the working directory.
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

}  // namespace
}  // namespace qx::commands
