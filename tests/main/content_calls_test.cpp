// The content folder commands through the headless shell against the real
// command table and store.
#include <gtest/gtest.h>

#include "db/app_db.h"
#include "platform/fs.h"
#include "support/app_harness.h"
#include "support/zip_writer.h"

namespace qx {
namespace {

namespace stdfs = std::filesystem;

// Runs the content-folder commands end to end through the harness's command table and store. The
// fixture stores a single profile, prof-1, whose game folder is recorded under home but never
// created. reply dumps the whole envelope, so tests compare exact JSON text, key order included.
// One test shows that calls naming no known profile fail alike. The other uploads a jar and
// follows it through listing, toggling and removal.
class ContentCallsTest : public testing::AppHarness {
 protected:
  ContentCallsTest() {
    db::ProfileRecord p;
    p.id = "prof-1";
    p.name = "One";
    p.gameDir = game_dir().string();
    EXPECT_TRUE(db::upsert_profile(store(), p).ok());
  }
  stdfs::path game_dir() const { return home() / "game"; }
  std::string reply(const std::string& cmd, const nlohmann::json& args) {
    return call(cmd, args).dump();
  }
};

TEST_F(ContentCallsTest, UnknownProfileTouchesNothing) {
  const std::string missing = R"({"ok":false,"error":"Profile not found"})";
  EXPECT_EQ(reply("mods_list_installed", {{"profileId", "prof-2"}}), missing);
  // PROF-1 differs from the stored id only in case, and it still gets Profile not found, so the
  // profile id lookup is case-sensitive.
  EXPECT_EQ(reply("mods_toggle", {{"profileId", "PROF-1"}, {"fileName", "a.jar"}}), missing);
  EXPECT_EQ(reply("mods_remove", {{"profileId", "prof-2"}, {"fileName", "a.jar"}}), missing);
  EXPECT_EQ(reply("mods_upload_file", {{"profileId", "prof-2"}, {"path", "a.jar"}}), missing);
  // The game folder was never created, so its absence shows that none of the four rejected calls
  // wrote anything to disk.
  EXPECT_FALSE(fs::exists(game_dir()));
}

TEST_F(ContentCallsTest, UploadedBytesAreListedToggledAndRemoved) {
  const std::string jar = testing::build_zip({{"fabric.mod.json", R"({"id":"a"})"}});
  nlohmann::json bytes = nlohmann::json::array();
  // Each char goes through unsigned char so that bytes above 0x7F become numbers 128 to 255 in the
  // JSON array, not negative values.
  for (const unsigned char c : jar) bytes.push_back(c);
  // Only the last component of the Windows-style path is kept as the file name: C:\x\a.jar is
  // stored as a.jar. A null kind ends up listed as a mod.
  EXPECT_EQ(
      reply(
          "mods_upload_file",
          {{"profileId", "prof-1"}, {"path", "C:\\x\\a.jar"}, {"kind", nullptr}, {"bytes", bytes}}),
      R"({"ok":true,"value":"a.jar"})");
  const auto listed = value_of("mods_list_installed", {{"profileId", "prof-1"}});
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["kind"], "mod");
  EXPECT_EQ(listed[0]["sizeBytes"], jar.size());
  EXPECT_EQ(reply("mods_toggle", {{"profileId", "prof-1"}, {"fileName", "a.jar"}}),
            R"({"ok":true,"value":null})");
  // Toggling renames the file in place, adding .disabled to its name inside the mods folder.
  EXPECT_TRUE(fs::is_file(game_dir() / "mods/a.jar.disabled"));
  // The kind picks the folder: nothing of that name among the shader packs.
  EXPECT_EQ(reply("mods_toggle",
                  {{"profileId", "prof-1"}, {"fileName", "a.jar.disabled"}, {"kind", "shader"}}),
            R"({"ok":false,"error":"File not found."})");
  // Remove takes the disabled name with no kind, and afterward the mod listing is empty.
  EXPECT_EQ(reply("mods_remove", {{"profileId", "prof-1"}, {"fileName", "a.jar.disabled"}}),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(reply("mods_list_installed", {{"profileId", "prof-1"}, {"kind", "mod"}}),
            R"({"ok":true,"value":[]})");
}

}  // namespace
}  // namespace qx
