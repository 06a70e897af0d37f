// The version commands through the headless shell, with the engine and the
// runtime registered as start-up registers them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "fakenet/fakenet.h"
#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "platform/fs.h"
#include "platform/http/http.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

class VersionCallsTest : public ::testing::Test {
 protected:
  VersionCallsTest()
      : data_home("XDG_DATA_HOME", home.path().string()),
        runtime(shell, 2, 2),
        dispatcher(command_table(), shell, states, runtime) {
    auto opened = db::open_app_db();
    EXPECT_TRUE(opened.ok()) << opened.message();
    store = std::make_shared<db::AppDb>(std::move(*opened));
    for (Status s : {states.manage(store), states.manage(tracker)}) EXPECT_TRUE(s.ok());
    net.route_engine(*engine);
    shell.attach(dispatcher);
  }
  void register_network() {
    EXPECT_TRUE(states.manage(engine).ok());
    EXPECT_TRUE(states.manage(std::shared_ptr<Runtime>(&runtime, [](Runtime*) {})).ok());
  }
  std::filesystem::path game_root() const { return db::get_settings(*store).minecraftRootDir; }

  testing::TempDir home;
  testing::ScopedEnv data_home;
  HeadlessShell shell;
  StateRegistry states;
  std::shared_ptr<db::AppDb> store;
  std::shared_ptr<downloads::DownloadTracker> tracker = downloads::new_download_tracker();
  fakenet::Server net;
  std::shared_ptr<http::Engine> engine = std::make_shared<http::Engine>();
  Runtime runtime;
  ipc::Dispatcher dispatcher;
};

TEST_F(VersionCallsTest, ListAndDelete) {
  EXPECT_EQ(shell.call("versions_list", {}).dump(),
            R"({"ok":false,"error":"The download service is not running."})");
  register_network();
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
            R"({"versions":[{"id":"1.21.11","type":"release","url":"u","releaseTime":"t"}]})");
  ASSERT_TRUE(fs::create_dirs(game_root() / "versions/1.21.11").ok());
  ASSERT_TRUE(fs::write_file(game_root() / "versions/1.21.11/1.21.11.json", "{}").ok());
  EXPECT_EQ(
      shell.call("versions_list", {{"includeSnapshots", nullptr}}).dump(),
      R"({"ok":true,"value":[{"id":"1.21.11","type":"release","releaseTime":"t","url":"u","installed":true}]})");

  EXPECT_EQ(shell.call("versions_delete_installed", {{"versionId", "1.21.11"}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_FALSE(fs::exists(game_root() / "versions/1.21.11"));
  EXPECT_EQ(shell.call("versions_delete_installed", {{"versionId", ".."}})["ok"], false);
  EXPECT_TRUE(fs::exists(game_root() / "versions"));
}

TEST_F(VersionCallsTest, FabricInstallAnswersItsIdAndLoader) {
  register_network();
  net.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11/0.16.10/profile/json", "{}");
  EXPECT_EQ(
      shell
          .call("versions_install_fabric", {{"mcVersion", "1.21.11"}, {"loaderVersion", "0.16.10"}})
          .dump(),
      R"({"ok":true,"value":{"customId":"fabric-loader-0.16.10-1.21.11","loaderVersion":"0.16.10"}})");
}

}  // namespace
}  // namespace qx
