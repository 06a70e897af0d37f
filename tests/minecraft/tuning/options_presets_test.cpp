/*
 * Tests the handling of the game's options.txt: parsing its key:value lines, writing them back and
 * the preset tables. write_options_preset merges a named preset into the file, keeps the player's
 * first file as a backup and writes configuration files. apply_forced_options rewrites a few keys
 * at launch without a backup. restore_options_backup copies the backup over the file.
 */
#include "minecraft/tuning/options_presets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

// Splits on line feeds, so "a\nb\n" gives "a" and "b" with no empty last element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(OptionsText, ParseAndFormat) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      // Values keep every colon after the first one.
      {"lastServer:mc.example.net:25565\n", "lastServer:mc.example.net:25565\n"},
      // Empty lines and lines without a colon disappear.
      {"a:1\n\nnocolon\nb:2", "a:1\nb:2\n"},
      // A repeated key keeps its place and its last value.
      {"a:1\nb:2\na:3\n", "a:3\nb:2\n"},
      // CRLF comes back as LF; an empty key and an empty value are kept.
      {"a:1\r\n:x\r\nb:\r\n", "a:1\n:x\nb:\n"},
      {"", ""},
  };
  // Each input is parsed and formatted again, so every case checks the round trip; the output ends
  // every line with a line feed.
  for (const Row& r : rows)
    EXPECT_EQ(format_options_lines(parse_options_text(r.in)), r.out) << r.in;
}

TEST(OptionsText, PresetTables) {
  EXPECT_EQ(options_preset("low-end").size(), 17u);
  EXPECT_EQ(options_preset("competitive").size(), 17u);
  // Any other name, including a different case or an empty one, gets the 13-entry table.
  for (const char* other : {"balanced", "Competitive", "Low-End", ""})
    EXPECT_EQ(options_preset(other).size(), 13u) << other;
  OptionsMap competitive;
  for (const auto& s : options_preset("competitive")) competitive.set(s.key, s.value);
  // Values are stored as they appear in options.txt, quotes included.
  EXPECT_EQ(*competitive.find("renderClouds"), "\"false\"");
  EXPECT_EQ(*competitive.find("entityDistanceScaling"), "0.65");
  OptionsMap other;
  for (const auto& s : options_preset("balanced")) other.set(s.key, s.value);
  EXPECT_EQ(*other.find("renderClouds"), "\"fast\"");
  EXPECT_EQ(*other.find("inactivityFpsLimit"), "\"minimized\"");
  EXPECT_EQ(other.find("fovEffectScale"), nullptr);
  EXPECT_EQ(launch_forced_always().size(), 3u);
  EXPECT_EQ(launch_forced_low_latency().size(), 9u);
}

class OptionsFileTest : public ::testing::Test {
 protected:
  OptionsFileTest() { profile_.gameDir = (dir_ / "game").string(); }
  fs::Path path(const char* name) const { return fs::Path(profile_.gameDir) / name; }
  std::string read(const char* name) const {
    return fs::read_file(path(name)).value_or("<missing>");
  }
  // Creates the game folder first, since the fixture only names it.
  void put(const char* name, const std::string& bytes) {
    ASSERT_TRUE(fs::create_dirs(profile_.gameDir).ok());
    ASSERT_TRUE(fs::write_file(path(name), bytes).ok());
  }
  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
};

TEST_F(OptionsFileTest, PresetMergesIntoThePlayersFileAndBacksItUpOnce) {
  const std::string old = "maxFps:120\r\nlang:de_de\r\n";
  put(kOptionsFileName, old);
  auto n = write_options_preset(profile_, "competitive", 4);
  ASSERT_TRUE(n.ok()) << n.message();
  EXPECT_EQ(*n, 17u);
  const auto lines = lines_of(read(kOptionsFileName));
  // The competitive preset has 17 settings and only maxFps is already in the file, so 2 existing
  // lines plus 16 new ones make 18.
  ASSERT_EQ(lines.size(), 18u);
  // The file's order is kept and the preset's new keys follow.
  EXPECT_EQ(lines[0], "maxFps:260");
  EXPECT_EQ(lines[1], "lang:de_de");
  EXPECT_EQ(lines[2], "renderDistance:8");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "renderClouds:\"false\""), lines.end());
  // The backup holds the original bytes, CRLF endings included, while the rewritten file uses LF.
  EXPECT_EQ(read(kOptionsBackupName), old);
  // The configuration files come with the preset.
  EXPECT_TRUE(fs::exists(path("config/sodium-options.json")));

  // A second preset leaves the backup alone.
  EXPECT_EQ(write_options_preset(profile_, "balanced", 4).value_or(0), 13u);
  // The second preset rewrites options.txt, but the backup still holds the very first file.
  EXPECT_EQ(read(kOptionsBackupName), old);
  EXPECT_NE(read(kOptionsFileName).find("renderDistance:10\n"), std::string::npos);
}

TEST_F(OptionsFileTest, PresetWithoutAFileCreatesItWithoutBackup) {
  // Without a file each preset setting becomes one line; "Competitive" in this case falls back to
  // the 13-entry table.
  for (const auto& [preset, count] : {std::pair{"low-end", 17u}, std::pair{"Competitive", 13u}}) {
    (void)fs::remove_file(path(kOptionsFileName));
    EXPECT_EQ(write_options_preset(profile_, preset, 4).value_or(0), count) << preset;
    EXPECT_EQ(lines_of(read(kOptionsFileName)).size(), count) << preset;
    // No backup is written when there was no file to back up.
    EXPECT_FALSE(fs::exists(path(kOptionsBackupName)));
  }
}

TEST_F(OptionsFileTest, PresetRefusesAFileThatIsNotUtf8) {
  const std::string old = "lang:\xff\xfe\nmaxFps:30\n";
  put(kOptionsFileName, old);
  auto n = write_options_preset(profile_, "competitive", 4);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.message(), "options.txt is not valid UTF-8 text; it was left unchanged.");
  EXPECT_EQ(read(kOptionsFileName), old);
  // The backup is written before the refusal, yet no config folder is created.
  EXPECT_EQ(read(kOptionsBackupName), old);
  EXPECT_FALSE(fs::exists(path("config")));
}

TEST_F(OptionsFileTest, PresetFailsWhenTheGameFolderCannotBeMade) {
  // A regular file at the game folder's path makes folder creation fail, with the OS error in the
  // message.
  ASSERT_TRUE(fs::write_file(dir_ / "game", "file").ok());
  auto n = write_options_preset(profile_, "competitive", 4);
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.message().find("(os error"), std::string::npos) << n.message();
}

TEST_F(OptionsFileTest, ForcedOptionsAtLaunch) {
  struct Row {
    const char* preset;
    const char* want;
  };
  // From the same three-line file, competitive sets ao false and appends ten keys, while balanced
  // raises maxFps, keeps ao true and appends two.
  const Row rows[] = {
      {"competitive",
       "maxFps:260\nao:false\nlang:en_us\ninactivityFpsLimit:\"minimized\"\nenableVsync:false\n"
       "mipmapLevels:0\nrenderClouds:\"false\"\nbiomeBlendRadius:0\nentityShadows:false\n"
       "glDebugVerbosity:0\nbobView:false\nfovEffectScale:0.0\nscreenEffectScale:0.3\n"},
      {"balanced",
       "maxFps:260\nao:true\nlang:en_us\ninactivityFpsLimit:\"minimized\"\nenableVsync:false\n"},
  };
  for (const Row& r : rows) {
    put(kOptionsFileName, "maxFps:30\nao:true\nlang:en_us\n");
    // apply_forced_options takes the folder path and preset name directly and writes no backup
    // here.
    apply_forced_options(profile_.gameDir, r.preset);
    EXPECT_EQ(read(kOptionsFileName), r.want) << r.preset;
    EXPECT_FALSE(fs::exists(path(kOptionsBackupName)));
  }
  // A file that is not UTF-8 is left as it is, and a missing one stays missing.
  put(kOptionsFileName, "maxFps:30\n\xff");
  apply_forced_options(profile_.gameDir, "competitive");
  EXPECT_EQ(read(kOptionsFileName), "maxFps:30\n\xff");
  ASSERT_TRUE(fs::remove_file(path(kOptionsFileName)).ok());
  // A missing file is not created.
  apply_forced_options(profile_.gameDir, "competitive");
  EXPECT_FALSE(fs::exists(path(kOptionsFileName)));
}

TEST_F(OptionsFileTest, RestorePutsTheBackupBack) {
  put(kOptionsFileName, "maxFps:30\n");
  // Without a backup, restore returns false and leaves the file as it is.
  EXPECT_FALSE(restore_options_backup(profile_));
  EXPECT_EQ(read(kOptionsFileName), "maxFps:30\n");

  put(kOptionsBackupName, "maxFps:120\r\nlang:de_de");
  EXPECT_TRUE(restore_options_backup(profile_));
  // The backup is copied byte for byte, CRLF and the missing final line feed included, and it is
  // kept afterwards.
  EXPECT_EQ(read(kOptionsFileName), "maxFps:120\r\nlang:de_de");
  EXPECT_EQ(read(kOptionsBackupName), "maxFps:120\r\nlang:de_de");
  ASSERT_TRUE(fs::remove_file(path(kOptionsFileName)).ok());
  // Restore also works when options.txt is gone.
  EXPECT_TRUE(restore_options_backup(profile_));
  EXPECT_EQ(read(kOptionsFileName), "maxFps:120\r\nlang:de_de");
}

}  // namespace
}  // namespace qx::minecraft
