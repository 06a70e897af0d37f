// The name a download from the page is saved under (no display needed).

#include "platform/shell/gtk/download_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

// Each case gets a fresh folder holding the listed files. Directory parts of the suggested name
// are dropped, and a taken name gets " (N)" before its extension, starting at 2 and skipping
// numbers already used; "a.json" next to "a (2).json" gives "a (3).json". An empty suggestion,
// "..", or one ending in a slash becomes "download".
TEST(DownloadTarget, FreeNameInTheFolder) {
  struct Case {
    std::vector<std::string> present;
    std::string suggested;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "quarrix-hud-main.json", "quarrix-hud-main.json"},
      {{"quarrix-hud-main.json"}, "quarrix-hud-main.json", "quarrix-hud-main (2).json"},
      {{"a.json", "a (2).json"}, "a.json", "a (3).json"},
      {{"a.json"}, "b.json", "b.json"},
      {{}, "../../etc/passwd", "passwd"},
      {{}, "folder/", "download"},
      {{}, "..", "download"},
      {{}, "", "download"},
      {{"notes"}, "notes", "notes (2)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& name : c.present) ASSERT_TRUE(fs::write_file(dir / name, "kept").ok());
    EXPECT_EQ(gtk::free_download_path(dir.path(), c.suggested), dir / c.expected) << c.suggested;
  }
}

TEST(DownloadTarget, ALinkPointingNowhereIsTakenToo) {
  TempDir dir;
  // A link that points nowhere still counts as taken, so the name check does not depend on
  // following the link.
  ASSERT_EQ(::symlink((dir / "elsewhere.json").c_str(), (dir / "a.json").c_str()), 0);
  EXPECT_EQ(gtk::free_download_path(dir.path(), "a.json"), dir / "a (2).json");
}

}  // namespace
}  // namespace qx::testing
