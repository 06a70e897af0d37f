// The version commands through the headless shell, with the engine and the
// runtime registered as start-up registers them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "db/app_db.h"
#include "downloads/download_tracker.h"
#include "minecraft/java/fake_java.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "support/app_harness.h"
#include "support/eventually.h"

namespace qx {
namespace {

class VersionCallsTest : public testing::AppHarness {
 protected:
  std::filesystem::path game_root() const { return db::get_settings(store()).minecraftRootDir; }
  // The game folder as the player set it.
  std::filesystem::path move_game_root() {
    auto settings = db::get_settings(store());
    settings.minecraftRootDir = (home() / "game").string();
    EXPECT_TRUE(db::save_settings(store(), settings).ok());
    return home() / "game";
  }
};

TEST_F(VersionCallsTest, ListAndDelete) {
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
            R"({"versions":[{"id":"1.21.11","type":"release","url":"u","releaseTime":"t"}]})");
  ASSERT_TRUE(fs::create_dirs(game_root() / "versions/1.21.11").ok());
  ASSERT_TRUE(fs::write_file(game_root() / "versions/1.21.11/1.21.11.json", "{}").ok());
  EXPECT_EQ(
      call("versions_list", {{"includeSnapshots", nullptr}}).dump(),
      R"({"ok":true,"value":[{"id":"1.21.11","type":"release","releaseTime":"t","url":"u","installed":true}]})");

  EXPECT_EQ(call("versions_delete_installed", {{"versionId", "1.21.11"}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_FALSE(fs::exists(game_root() / "versions/1.21.11"));
  EXPECT_EQ(call("versions_delete_installed", {{"versionId", ".."}})["ok"], false);
  EXPECT_TRUE(fs::exists(game_root() / "versions"));
}

TEST_F(VersionCallsTest, ListAndDeleteUseTheGameFolderSetting) {
  const auto root = move_game_root();
  ASSERT_TRUE(fs::create_dirs(root / "versions/1.21.11").ok());
  ASSERT_TRUE(fs::write_file(root / "versions/1.21.11/1.21.11.json", "{}").ok());
  net.serve(
      "piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
      R"({"versions":[{"id":"26.3-snap","type":"snapshot"},{"id":"1.21.11","type":"release"}]})");
  const auto releases = value_of("versions_list");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0]["installed"], true);
  EXPECT_EQ(value_of("versions_list", {{"includeSnapshots", true}}).size(), 2u);

  EXPECT_EQ(value_of("versions_delete_installed", {{"versionId", "1.21.11"}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "versions/1.21.11"));
  EXPECT_FALSE(error_of("versions_delete_installed", {{"versionId", ".."}}).empty());
  EXPECT_TRUE(fs::exists(root));
}

TEST_F(VersionCallsTest, FabricInstallAnswersItsIdAndLoader) {
  net.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11/0.16.10/profile/json", "{}");
  EXPECT_EQ(
      call("versions_install_fabric", {{"mcVersion", "1.21.11"}, {"loaderVersion", "0.16.10"}})
          .dump(),
      R"({"ok":true,"value":{"customId":"fabric-loader-0.16.10-1.21.11","loaderVersion":"0.16.10"}})");
}

TEST_F(VersionCallsTest, FabricIsTheDefaultLoaderOfInstallsAndDownloads) {
  const auto root = move_game_root();
  net.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11",
            R"([{"loader":{"version":"0.16.10"}}])");
  net.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11/0.16.10/profile/json",
            R"({"libraries":[]})");
  EXPECT_EQ(
      call("versions_install_fabric", {{"mcVersion", "1.21.11"}}).dump(),
      R"({"ok":true,"value":{"customId":"fabric-loader-0.16.10-1.21.11","loaderVersion":"0.16.10"}})");
  EXPECT_TRUE(fs::exists(root / "versions/fabric-loader-0.16.10-1.21.11"));

  // A runtime of the release the version needs, in the launcher's own folder:
  // nothing is installed.
  testing::write_fake_java(home() / "data/quarrix-client/java/jre21",
                           "openjdk version \"21.0.5\"\nTemurin");
  ASSERT_TRUE(fs::create_dirs(root / "versions/1.21.11").ok());
  ASSERT_TRUE(fs::write_file(root / "versions/1.21.11/1.21.11.json", R"({"id":"1.21.11"})").ok());
  const auto downloaded = value_of("versions_download", {{"mcVersion", "1.21.11"}});
  EXPECT_EQ(downloaded["fabricId"], "fabric-loader-0.16.10-1.21.11");
  EXPECT_EQ(downloaded["javaMajor"], 21);
  const auto items = state<downloads::DownloadTracker>()->list_downloads();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Minecraft 1.21.11 (fabric)");
}

// Any loader text but "fabric" (in any case) installs the plain version, the
// empty one and one of several words included; the item names it as sent.
TEST_F(VersionCallsTest, AnyOtherLoaderTextInstallsThePlainVersion) {
  const auto root = move_game_root();
  testing::write_fake_java(home() / "data/quarrix-client/java/jre21",
                           "openjdk version \"21.0.5\"\nTemurin");
  ASSERT_TRUE(fs::create_dirs(root / "versions/1.21.11").ok());
  ASSERT_TRUE(fs::write_file(root / "versions/1.21.11/1.21.11.json", R"({"id":"1.21.11"})").ok());
  for (const std::string& loader :
       {std::string(), std::string("Fabric Loader"), std::string("vanilla"), std::string(" fabric"),
        std::string(64, 'q')}) {
    SCOPED_TRACE(loader);
    const auto downloaded =
        value_of("versions_download", {{"mcVersion", "1.21.11"}, {"modLoader", loader}});
    EXPECT_EQ(downloaded["fabricId"], nullptr);
    EXPECT_EQ(downloaded["mcVersion"], "1.21.11");
    const auto items = state<downloads::DownloadTracker>()->list_downloads();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Minecraft 1.21.11 (" + loader + ")");
    EXPECT_EQ(items[0].status, "completed");
  }
  EXPECT_FALSE(fs::exists(root / "versions/fabric-loader-0.16.10-1.21.11"));
}

// A game version or loader past its bound is refused before the download
// tracker holds it: no item, no event (a 10 MiB version once stayed in the
// list and travelled with every later download's events). One that only names
// no folder is tracked and fails, as before.
TEST_F(VersionCallsTest, AVersionPastItsBoundIsRefusedBeforeItIsTracked) {
  shell.clear_events();
  EXPECT_EQ(error_of("versions_download", {{"mcVersion", std::string(10 << 20, '1')}}),
            "The game version must be at most 64 characters long.");
  EXPECT_EQ(error_of("versions_download",
                     {{"mcVersion", "1.21.11"}, {"modLoader", std::string(1 << 20, 'f')}}),
            "The mod loader must be at most 64 characters long.");
  EXPECT_EQ(value_of("downloads_list").dump(), "[]");
  EXPECT_TRUE(shell.events().empty());

  EXPECT_EQ(error_of("versions_download", {{"mcVersion", ".."}, {"modLoader", "vanilla"}}),
            "Invalid game version \"..\": it must name a single folder.");
  const auto listed = value_of("downloads_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "mc-version-..");
  EXPECT_EQ(listed[0]["status"], "failed");
}

// Clearing the launcher's data waits for the downloads: while a version's
// client jar is on its way, the clearing is refused and changes nothing, and
// the download still ends whole; once it has ended the data clears.
TEST_F(VersionCallsTest, ClearingDataIsRefusedWhileAVersionDownloads) {
  const auto root = move_game_root();
  testing::write_fake_java(home() / "data/quarrix-client/java/jre21",
                           "openjdk version \"21.0.5\"\nTemurin");
  const std::string jar = "the client jar";
  const nlohmann::json version = {{"id", "1.21.11"},
                                  {"downloads",
                                   {{"client",
                                     {{"url", "https://piston-data.mojang.com/client.jar"},
                                      {"sha1", sha1_hex(jar)},
                                      {"size", jar.size()}}}}}};
  ASSERT_TRUE(fs::create_dirs(root / "versions/1.21.11").ok());
  ASSERT_TRUE(fs::write_file(root / "versions/1.21.11/1.21.11.json", version.dump()).ok());
  // The jar is held at the fake internet until the test lets it go.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool asked = false, open = false;
  };
  auto gate = std::make_shared<Gate>();
  net.route("piston-data.mojang.com", "/client.jar", [gate, jar](const fakenet::Request&) {
    std::unique_lock lock(gate->mu);
    gate->asked = true;
    // Bounded only so that a failing test cannot hang the server.
    gate->cv.wait_for(lock, std::chrono::seconds(120), [&] { return gate->open; });
    return fakenet::Reply::text(200, jar, "application/java-archive");
  });

  std::atomic<bool> answered{false};
  nlohmann::ordered_json downloaded;
  shell.submit({"main", "versions_download", {{"mcVersion", "1.21.11"}, {"modLoader", "vanilla"}}},
               [&](nlohmann::ordered_json envelope) {
                 downloaded = std::move(envelope);
                 answered = true;
               });
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    std::lock_guard lock(gate->mu);
    return gate->asked;
  }));
  EXPECT_EQ(error_of("settings_clear_data", {{"deleteGameFiles", true}}),
            "Wait for the downloads and installs to finish before clearing launcher data.");
  EXPECT_EQ(db::get_settings(store()).minecraftRootDir, root.string()) << "the store was cleared";

  {
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    return answered.load();
  }));
  EXPECT_EQ(downloaded["ok"], true) << downloaded.dump();
  ASSERT_TRUE(fs::read_file(root / "versions/1.21.11/1.21.11.jar").ok());
  EXPECT_EQ(*fs::read_file(root / "versions/1.21.11/1.21.11.jar"), jar);

  EXPECT_EQ(value_of("settings_clear_data", {{"deleteGameFiles", false}}), nullptr);
  EXPECT_NE(db::get_settings(store()).minecraftRootDir, root.string());
}

// The game services' documents that their reader refuses say why: the
// reader's own sentence for a text nested too deep or holding too many
// values, "expected JSON" only for one that is no JSON at all.
TEST_F(VersionCallsTest, RefusedDocumentsSayWhy) {
  const std::string manifest = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
  const std::string loaders = "https://meta.fabricmc.net/v2/versions/loader/1.21.11";
  std::string many_values = R"({"versions":[{})";
  while (many_values.size() < 100'000) many_values += ",{}";
  many_values += "]}";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const struct {
    const char* what;
    std::string body;
    std::string reason;
  } cases[] = {
      {"nested too deep", deep, "nested deeper than 127 levels"},
      {"too many values", many_values,
       "too many values for a document of " + std::to_string(many_values.size()) + " bytes"},
      {"not JSON", "{\"versions\":", "expected JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", c.body);
    net.serve("meta.fabricmc.net", "/v2/versions/loader/1.21.11", c.body);
    EXPECT_EQ(error_of("versions_list"),
              "error decoding response body from " + manifest + ": " + c.reason);
    EXPECT_EQ(error_of("versions_install_fabric", {{"mcVersion", "1.21.11"}}),
              "error decoding response body from " + loaders + ": " + c.reason);
  }
  // Past its cap a manifest is not read at all.
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
            std::make_shared<const std::string>(std::string((8 << 20) + 1, ' ')));
  EXPECT_EQ(error_of("versions_list"), "error sending request for url (" + manifest +
                                           "): The answer from piston-meta.mojang.com is "
                                           "larger than 8 MiB.");
}

// A version file past its cap in the versions folder is not read: like a
// damaged one, it is fetched again, and the download goes on.
TEST_F(VersionCallsTest, AVersionFilePastItsCapOnDiskIsFetchedAgain) {
  const auto root = move_game_root();
  testing::write_fake_java(home() / "data/quarrix-client/java/jre21",
                           "openjdk version \"21.0.5\"\nTemurin");
  const std::string good = R"({"id":"1.21.11"})";
  net.serve("piston-meta.mojang.com", "/v1/1.21.11.json", good);
  net.serve(
      "piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
      nlohmann::json{{"versions", nlohmann::json::array(
                                      {{{"id", "1.21.11"},
                                        {"url", "https://piston-meta.mojang.com/v1/1.21.11.json"},
                                        {"sha1", sha1_hex(good)}}})}}
          .dump());
  const auto file = root / "versions/1.21.11/1.21.11.json";
  ASSERT_TRUE(fs::create_dirs(file.parent_path()).ok());
  ASSERT_TRUE(fs::write_file(file, good + std::string(4 << 20, ' ')).ok());
  const auto downloaded =
      value_of("versions_download", {{"mcVersion", "1.21.11"}, {"modLoader", "vanilla"}});
  EXPECT_EQ(downloaded["mcVersion"], "1.21.11");
  EXPECT_EQ(fs::read_file(file).value_or(""), good);
}

}  // namespace
}  // namespace qx
