// The content folder commands through the headless shell against the real
// command table and store.
#include <gtest/gtest.h>

#include "db/app_db.h"
#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "platform/fs.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace qx {
namespace {

namespace stdfs = std::filesystem;

class ContentCallsTest : public ::testing::Test {
 protected:
  ContentCallsTest()
      : data_home("XDG_DATA_HOME", home.path().string()),
        tmp_dir("TMPDIR", home.path().string()),
        runtime(shell, 1, 1),
        dispatcher(command_table(), shell, states, runtime) {
    auto opened = db::open_app_db();
    EXPECT_TRUE(opened.ok()) << opened.message();
    store = std::make_shared<db::AppDb>(std::move(*opened));
    EXPECT_TRUE(states.manage(store).ok());
    shell.attach(dispatcher);
    db::ProfileRecord p;
    p.id = "prof-1";
    p.name = "One";
    p.gameDir = game_dir().string();
    EXPECT_TRUE(db::upsert_profile(*store, p).ok());
  }
  stdfs::path game_dir() const { return home / "game"; }
  std::string call(const std::string& cmd, const nlohmann::json& args) {
    return shell.call(cmd, args).dump();
  }

  testing::TempDir home;
  testing::ScopedEnv data_home, tmp_dir;
  HeadlessShell shell;
  StateRegistry states;
  std::shared_ptr<db::AppDb> store;
  Runtime runtime;
  ipc::Dispatcher dispatcher;
};

TEST_F(ContentCallsTest, UnknownProfileTouchesNothing) {
  const std::string missing = R"({"ok":false,"error":"Profile not found"})";
  EXPECT_EQ(call("mods_list_installed", {{"profileId", "prof-2"}}), missing);
  EXPECT_EQ(call("mods_toggle", {{"profileId", "PROF-1"}, {"fileName", "a.jar"}}), missing);
  EXPECT_EQ(call("mods_remove", {{"profileId", "prof-2"}, {"fileName", "a.jar"}}), missing);
  EXPECT_EQ(call("mods_upload_file", {{"profileId", "prof-2"}, {"path", "a.jar"}}), missing);
  EXPECT_FALSE(fs::exists(game_dir()));
}

TEST_F(ContentCallsTest, UploadedBytesAreListedToggledAndRemoved) {
  const std::string jar = testing::build_zip({{"fabric.mod.json", R"({"id":"a"})"}});
  nlohmann::json bytes = nlohmann::json::array();
  for (const unsigned char c : jar) bytes.push_back(c);
  EXPECT_EQ(
      call(
          "mods_upload_file",
          {{"profileId", "prof-1"}, {"path", "C:\\x\\a.jar"}, {"kind", nullptr}, {"bytes", bytes}}),
      R"({"ok":true,"value":"a.jar"})");
  const auto listed = shell.call("mods_list_installed", {{"profileId", "prof-1"}});
  ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["value"][0]["kind"], "mod");
  EXPECT_EQ(listed["value"][0]["sizeBytes"], jar.size());
  EXPECT_EQ(call("mods_toggle", {{"profileId", "prof-1"}, {"fileName", "a.jar"}}),
            R"({"ok":true,"value":null})");
  EXPECT_TRUE(fs::is_file(game_dir() / "mods/a.jar.disabled"));
  // The kind picks the folder: nothing of that name among the shader packs.
  EXPECT_EQ(call("mods_toggle",
                 {{"profileId", "prof-1"}, {"fileName", "a.jar.disabled"}, {"kind", "shader"}}),
            R"({"ok":false,"error":"File not found."})");
  EXPECT_EQ(call("mods_remove", {{"profileId", "prof-1"}, {"fileName", "a.jar.disabled"}}),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(call("mods_list_installed", {{"profileId", "prof-1"}, {"kind", "mod"}}),
            R"({"ok":true,"value":[]})");
}

}  // namespace
}  // namespace qx
