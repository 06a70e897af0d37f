// The command bodies read the game folder from the store's settings.
#include "minecraft/versions/version_commands.h"

#include <gtest/gtest.h>

#include "net_fixture.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;
using testing::GameNetTest;
using testing::write_all;

// Detection reports one Java 21, and install returns an error, so any attempt to install a runtime
// would fail the command.
class NoJava final : public JavaRuntimes {
 public:
  Result<std::vector<JavaCandidate>> detect() override {
    return std::vector<JavaCandidate>{{"/jvm/21/bin/java", 21}};
  }
  Result<std::string> install(std::uint32_t) override { return err("not expected"); }
};

class VersionCommandsTest : public GameNetTest {
 protected:
  // data_home_ is set in the initialiser list, so XDG_DATA_HOME already points into the temp
  // folder when open_app_db runs in the body. The saved settings then aim the game folder at
  // root_.
  VersionCommandsTest() : data_home_("XDG_DATA_HOME", (dir_ / "data").string()) {
    auto opened = db::open_app_db();
    EXPECT_TRUE(opened.ok()) << opened.message();
    db_ = std::make_unique<db::AppDb>(std::move(opened).value());
    root_ = dir_ / "game";
    auto settings = db::get_settings(*db_);
    settings.minecraftRootDir = root_.string();
    EXPECT_TRUE(db::save_settings(*db_, settings).ok());
  }

  qx::testing::ScopedEnv data_home_;
  std::unique_ptr<db::AppDb> db_;
  std::filesystem::path root_;
  NoJava java_;
  // Declared after java_, so the runtime stub it is given is already built.
  GameServices services_{engine_, runtime_, java_};
};

TEST_F(VersionCommandsTest, ListAndDeleteUseTheGameFolderSetting) {
  write_all(root_ / "versions/1.21.11/1.21.11.json", "{}");
  net_.serve(
      "piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
      R"({"versions":[{"id":"26.3-snap","type":"snapshot"},{"id":"1.21.11","type":"release"}]})");
  // With nullopt one entry comes back, the installed 1.21.11; passing true returns both manifest
  // entries, the snapshot included.
  auto list = versions_list(engine_, *db_, std::nullopt);
  ASSERT_TRUE(list.ok()) << list.message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_TRUE((*list)[0].installed);
  EXPECT_EQ(versions_list(engine_, *db_, true)->size(), 2u);

  ASSERT_TRUE(versions_delete_installed(*db_, "1.21.11").ok());
  EXPECT_FALSE(std::filesystem::exists(root_ / "versions/1.21.11"));
  // ".." is refused, and the game folder itself survives.
  EXPECT_FALSE(versions_delete_installed(*db_, "..").ok());
  EXPECT_TRUE(std::filesystem::exists(root_));
}

TEST_F(VersionCommandsTest, FabricAndDownloadBodies) {
  net_.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11",
             R"([{"loader":{"version":"0.16.10"}}])");
  net_.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11/0.16.10/profile/json",
             R"({"libraries":[]})");
  // No loader is named, so the first list entry is used; the body is JSON with customId and
  // loaderVersion.
  auto fabric = versions_install_fabric(engine_, *db_, "1.21.11", std::nullopt);
  ASSERT_TRUE(fabric.ok()) << fabric.message();
  EXPECT_EQ(fabric->dump(),
            R"({"customId":"fabric-loader-0.16.10-1.21.11","loaderVersion":"0.16.10"})");

  // No loader given means Fabric.
  write_all(root_ / "versions/1.21.11/1.21.11.json", R"({"id":"1.21.11"})");
  // The version file already in place lets the vanilla part run without a manifest, and the item's
  // label names the loader chosen.
  RecordingEventSink sink;
  auto tracker = downloads::new_download_tracker();
  auto r = versions_download(services_, sink, *db_, *tracker, "1.21.11", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)["fabricId"], "fabric-loader-0.16.10-1.21.11");
  EXPECT_EQ(tracker->list_downloads()[0].label, "Minecraft 1.21.11 (fabric)");
}

}  // namespace
}  // namespace qx::minecraft
