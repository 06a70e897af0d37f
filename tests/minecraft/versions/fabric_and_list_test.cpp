/*
 * Drives install_fabric_loader and list_versions against a fake network that serves fixed bodies
 * per host and path and logs each request. A Fabric install reads the loader list for a game
 * version unless a loader is named. It then fetches that loader's profile JSON and stores it as
 * versions/<id>/<id>.json, with the id fabric-loader-<loader>-<game>. A profile already stored is
 * not fetched again. Bad loader texts, empty lists, and non-JSON or failed answers must fail
 * before any versions folder exists, while the version list reads a manifest whatever its HTTP
 * status.
 */
#include <gtest/gtest.h>

#include "minecraft/game_service_hosts.h"
#include "minecraft/versions/fabric_install.h"
#include "minecraft/versions/version_list.h"
#include "support/net_fixture.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;
using testing::FakeNetTest;
using testing::read_all;

class FabricInstallTest : public FakeNetTest {
 protected:
  Result<FabricInstall> install(const std::string& mc,
                                std::optional<std::string> loader = std::nullopt) {
    // With nullopt, the loader comes from the service's list.
    return install_fabric_loader(*env_.http, dir_.path(), mc, loader);
  }
};

TEST_F(FabricInstallTest, FirstLoaderOfTheListAndAStoredProfile) {
  net_.serve(kFabricMeta, "/v2/versions/loader/1.21.11",
             R"([{"loader":{"version":"0.16.10"}},{"loader":{"version":"0.16.9"}}])");
  net_.serve(kFabricMeta, "/v2/versions/loader/1.21.11/0.16.10/profile/json", R"({"id":"p"})");
  // An empty loader is treated like none, so the first entry of the list, 0.16.10, is used.
  auto r = install("1.21.11", "");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->profile_id, "fabric-loader-0.16.10-1.21.11");
  EXPECT_EQ(r->loader_version, "0.16.10");
  const auto file =
      dir_ / "versions/fabric-loader-0.16.10-1.21.11/fabric-loader-0.16.10-1.21.11.json";
  // The served profile body is stored byte for byte.
  EXPECT_EQ(read_all(file), R"({"id":"p"})");

  // A named loader needs no list, and a stored profile is not fetched again.
  net_.clear_log();
  r = install("1.21.11", "0.16.10");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(net_.request_count(), 0u);
}

TEST_F(FabricInstallTest, GameVersionsArePercentEncodedAndBadBytesReplaced) {
  // The request path carries %20 for the space, while the id and folder keep the space itself; the
  // stray 0xff byte in the body is replaced rather than failing the install.
  net_.serve(kFabricMeta, "/v2/versions/loader/1.21%20x/0.1/profile/json",
             std::string("{\"n\":\"a\xff\"}"));
  auto r = install("1.21 x", "0.1");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->profile_id, "fabric-loader-0.1-1.21 x");
  EXPECT_EQ(read_all(dir_ / "versions/fabric-loader-0.1-1.21 x/fabric-loader-0.1-1.21 x.json"),
            "{\"n\":\"a\xEF\xBF\xBD\"}");
}

TEST_F(FabricInstallTest, RefusalsAndFailures) {
  net_.serve(kFabricMeta, "/v2/versions/loader/9.9", "[]");
  // An empty loader list gives the refusal sentence, and no versions folder is made.
  auto r = install("9.9");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Fabric is not available for this Minecraft version.");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "versions"));

  // A loader version that is not a string counts the same as an empty list.
  net_.serve(kFabricMeta, "/v2/versions/loader/9.8", R"([{"loader":{"version":5}}])");
  EXPECT_EQ(install("9.8").message(), "Fabric is not available for this Minecraft version.");

  // A named loader holding a path separator or colon is refused.
  for (const char* loader : {"../x", "a:b", "a\\b"})
    EXPECT_FALSE(install("1.21.11", loader).ok()) << loader;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "versions"));

  // A loader version names a folder: one that is not a plain version text is
  // refused before anything is made, whether the page or the service gave it.
  const std::string dots = "The loader version must not be \".\" or \"..\".";
  const std::string layout =
      "The loader version must not hold direction embedding, override or isolate characters, or "
      "line or paragraph separators.";
  const std::pair<std::string, std::string> loaders[] = {
      {"..", dots},
      {".", dots},
      {"0.16\n\xE2\x80\xAE"
       "01.61",
       "The loader version must not hold control characters."},
      {"0.16\xE2\x80\xAE"
       "01.61",
       layout},
      {"0.16\xE2\x80\xA8", layout},
      {std::string(65, '1'), "The loader version must be at most 64 characters long."},
  };
  // Each bad loader is tried twice: named directly, and as the only entry of a served list for
  // 9.7. Both ways give the same sentence, and the 9.7 route is re-served on each pass.
  for (const auto& [loader, sentence] : loaders) {
    EXPECT_EQ(install("1.21.11", loader).message(), sentence) << loader;
    net_.serve(kFabricMeta, "/v2/versions/loader/9.7",
               json::array({{{"loader", {{"version", loader}}}}}).dump());
    EXPECT_EQ(install("9.7").message(), sentence) << loader;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "versions"));

  // Only a successful JSON answer becomes the profile.
  net_.serve(kFabricMeta, "/v2/versions/loader/1.21.11/0.2/profile/json", "<html>oops</html>");
  // An HTML body fails the install and leaves no profile file, even though the fake serves it
  // without an error status.
  r = install("1.21.11", "0.2");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(
      dir_ / "versions/fabric-loader-0.2-1.21.11/fabric-loader-0.2-1.21.11.json"));
  // A 500 answer gives a sentence naming the status and the profile file.
  net_.route(kFabricMeta, "/v2/versions/loader/1.21.11/0.3/profile/json",
             [](const fakenet::Request&) {
               return fakenet::Reply::json({{"error", "x"}}, 500);
             });
  EXPECT_EQ(install("1.21.11", "0.3").message(),
            "HTTP 500 downloading fabric-loader-0.3-1.21.11.json");
}

class VersionListTest : public FakeNetTest {};

// A 503 carrying a valid manifest is still read here, while download_game_version fails on the
// same status.
TEST_F(VersionListTest, ReadsTheManifestWhateverItsStatus) {
  net_.route("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
             [](const fakenet::Request&) {
               return fakenet::Reply::json(
                   {{"versions", {{{"id", "1.21.11"}, {"type", "release"}}}}}, 503);
             });
  auto r = list_versions(*env_.http, dir_.path(), false);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].id, "1.21.11");

  // A body that is not JSON fails the listing.
  net_.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", "not json");
  r = list_versions(*env_.http, dir_.path(), false);
  EXPECT_FALSE(r.ok());
  // Valid JSON without a versions array gives its own sentence.
  net_.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", R"({"latest":{}})");
  EXPECT_EQ(list_versions(*env_.http, dir_.path(), false).message(), "Invalid Mojang manifest");
}

}  // namespace
}  // namespace qx::minecraft
