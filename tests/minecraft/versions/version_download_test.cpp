/*
 * Runs download_game_version end to end against a fake network. A run covers a version listed in a
 * manifest, its client jar, its libraries, an optional Fabric loader, and a Java runtime chosen or
 * installed through a recording stub. Each call gets a fresh context over the same event sink and
 * download tracker, so progress_of reads the whole event history of one item, keyed
 * mc-version-<id>, across runs. serve_version appends to manifest_ and re-serves it, so all
 * versions built in one test are listed together. The tests check the progress steps, reuse of
 * files on disk, refusal of bad ids and local hosts, error sentences, and stops asked through the
 * tracker.
 */
#include "minecraft/versions/version_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "minecraft/game_service_hosts.h"
#include "minecraft/versions/fabric_install.h"
#include "support/net_fixture.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;
using testing::FakeNetTest;
using testing::read_all;
using testing::write_all;

constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";

// detect returns whatever the test put in present; install records the major version asked for and
// returns a made-up path under /java.
class RecordingJava final : public JavaRuntimes {
 public:
  std::vector<JavaCandidate> present;
  std::vector<std::uint32_t> installs;
  Result<std::vector<JavaCandidate>> detect() override { return present; }
  Result<std::string> install(std::uint32_t major) override {
    installs.push_back(major);
    return "/java/jre" + std::to_string(major) + "/bin/java";
  }
};

class VersionDownloadTest : public FakeNetTest {
 protected:
  VersionDownloadTest() {
    tracker_ = downloads::new_download_tracker();
    // By default one Java 21 is present, so vanilla runs install nothing.
    java_.present = {{"/usr/lib/jvm/java-21/bin/java", 21}};
  }

  // A version with a client jar and `libraries` libraries (one more, for another
  // system, is never fetched), listed in the manifest with the version file's
  // digest; the jar is served by `data`, the libraries by `libs`.
  void serve_version(const std::string& id, std::size_t libraries, const std::string& data = kData,
                     const std::string& libs_host = kLibs) {
    const std::string jar = "client jar of " + id;
    net_.serve(data, "/client/" + id + ".jar", jar);
    json libs = json::array();
    // The <= builds libraries + 1 entries, and the last gets a Windows-only rule. So
    // serve_version(id, 13) serves l0 to l13, but only 13 are expected on disk.
    for (std::size_t i = 0; i <= libraries; ++i) {
      const std::string body = "library " + std::to_string(i) + " of " + id;
      const std::string path =
          "org/example/l" + std::to_string(i) + "/1/l" + std::to_string(i) + "-1.jar";
      net_.serve(libs_host, "/" + path, body);
      json lib = {{"name", "org.example:l" + std::to_string(i) + ":1"},
                  {"downloads",
                   {{"artifact",
                     {{"path", path},
                      {"url", "https://" + libs_host + "/" + path},
                      {"sha1", sha1_hex(body)},
                      {"size", body.size()}}}}}};
      if (i == libraries)
        lib["rules"] = json::parse(R"([{"action":"allow","os":{"name":"windows"}}])");
      libs.push_back(lib);
    }
    // The manifest carries the SHA-1 of this exact dumped text, so the file served and the digest
    // listed come from the same string.
    const std::string version_json = json{
        {"id", id},
        {"downloads",
         {{"client",
           {{"url", "https://" + data + "/client/" + id + ".jar"},
            {"sha1", sha1_hex(jar)},
            {"size", jar.size()}}}}},
        {"libraries", libs}}.dump();
    net_.serve(kMeta, "/v1/packages/" + id + ".json", version_json);
    manifest_["versions"].push_back(
        {{"id", id},
         {"type", "release"},
         {"url", std::string("https://") + kMeta + "/v1/packages/" + id + ".json"},
         {"sha1", sha1_hex(version_json)}});
    // Re-served after every append, so the newest manifest lists every version built so far.
    net_.serve(kMeta, kManifestPath, manifest_.dump());
  }

  // The loader's profile and `libraries` libraries in the repository `maven`.
  void serve_fabric(const std::string& mc, const std::string& loader, std::size_t libraries,
                    const std::string& maven = kFabricMaven) {
    // The loader list holds the one given loader.
    net_.serve(kFabricMeta, "/v2/versions/loader/" + mc,
               json::array({{{"loader", {{"version", loader}}}}}).dump());
    json libs = json::array();
    for (std::size_t i = 0; i < libraries; ++i) {
      const std::string body = "loader library " + std::to_string(i);
      const std::string path = "/net/fabricmc/f" + std::to_string(i) + "/" + loader + "/f" +
                               std::to_string(i) + "-" + loader + ".jar";
      net_.serve(maven, path, body);
      // A .sha1 sidecar is served beside each jar; the Fabric test counts how often it is asked
      // for.
      net_.serve(maven, path + ".sha1", sha1_hex(body));
      // A library names a Maven coordinate and repository root; the jar path served above follows
      // the usual Maven layout of that name.
      libs.push_back({{"name", "net.fabricmc:f" + std::to_string(i) + ":" + loader},
                      {"url", "https://" + maven + "/"}});
    }
    net_.serve(kFabricMeta, "/v2/versions/loader/" + mc + "/" + loader + "/profile/json",
               json{{"id", "fabric-loader-" + loader + "-" + mc}, {"libraries", libs}}.dump());
  }

  Result<json> download(const std::string& v, const std::string& loader) {
    // The context is built per call but borrows the fixture's sink, tracker, Java stub and network
    // environment.
    VersionDownloadContext ctx{sink_, *tracker_, java_, env_};
    return download_game_version(ctx, dir_.path(), v, loader);
  }

  // The item's progress values in event order, ending with its final status.
  std::vector<std::string> progress_of(const std::string& v) {
    std::vector<std::string> out;
    for (const auto& list : sink_.payloads_of("downloads:change"))
      for (const auto& item : list)
        if (item["id"] == "mc-version-" + v) {
          const std::string step = std::to_string(item["bytesDownloaded"].get<std::uint64_t>());
          const std::string status = item["status"];
          // Downloading events add their byte count and any other status adds its name, so the
          // list ends with the item's final status.
          out.push_back(status == "downloading" ? step : status);
        }
    return out;
  }

  json manifest_ = {{"versions", json::array()}};
  RecordingEventSink sink_;
  std::shared_ptr<downloads::DownloadTracker> tracker_;
  RecordingJava java_;
};

TEST_F(VersionDownloadTest, InstallsAVanillaVersionWithItsProgressSteps) {
  serve_version("1.21.11", 13);
  auto r = download("1.21.11", "vanilla");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(
      *r, json::parse(R"({"fabricId":null,"javaMajor":21,"javaPath":"/usr/lib/jvm/java-21/bin/java",
                               "librariesDownloaded":13,"mcVersion":"1.21.11"})"));
  // With no libraries the steps run 0, 20, 30, 45 and then 100, so 68, 91 and 95 here come from
  // the library phase.
  EXPECT_EQ(progress_of("1.21.11"), (std::vector<std::string>{"0", "20", "30", "45", "68", "91",
                                                              "95", "100", "completed"}));
  const auto items = tracker_->list_downloads();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Minecraft 1.21.11 (vanilla)");
  EXPECT_EQ(items[0].percent, 100);
  EXPECT_EQ(read_all(dir_ / "versions/1.21.11/1.21.11.jar"), "client jar of 1.21.11");
  // l12 is the last library for this system.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "libraries/org/example/l12/1/l12-1.jar"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "libraries/org/example/l13"));  // another system's
  EXPECT_TRUE(java_.installs.empty());

  // Installed: no manifest request, and every file is taken from the disk.
  net_.clear_log();
  ASSERT_TRUE(download("1.21.11", "vanilla").ok());
  EXPECT_EQ(net_.request_count(), 0u);
}

TEST_F(VersionDownloadTest, JavaIsChosenOrInstalled) {
  serve_version("26.3", 0);
  // With 25 and 21 both present, the 25 path is returned and nothing is installed.
  java_.present = {{"/j25/bin/java", 25}, {"/j21/bin/java", 21}};
  auto r = download("26.3", "vanilla");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)["javaPath"], "/j25/bin/java");
  EXPECT_EQ((*r)["librariesDownloaded"], 0);
  EXPECT_EQ(progress_of("26.3"),
            (std::vector<std::string>{"0", "20", "30", "45", "100", "completed"}));

  // Without 25, the stub is asked once for 25, and its path and major are reported.
  java_.present = {{"/j21/bin/java", 21}};
  r = download("26.3", "vanilla");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(java_.installs, std::vector<std::uint32_t>{25});
  EXPECT_EQ((*r)["javaMajor"], 25);
  EXPECT_EQ((*r)["javaPath"], "/java/jre25/bin/java");
}

TEST_F(VersionDownloadTest, FabricAddsTheLoaderProfileAndItsCheckedLibraries) {
  serve_version("1.21.11", 2);
  serve_fabric("1.21.11", "0.16.10", 3);
  // The loader name is matched without regard to case; the count adds 2 game libraries and 3
  // loader libraries.
  auto r = download("1.21.11", "FABRIC");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)["fabricId"], "fabric-loader-0.16.10-1.21.11");
  EXPECT_EQ((*r)["librariesDownloaded"], 5);
  EXPECT_TRUE(std::filesystem::exists(
      dir_ / "versions/fabric-loader-0.16.10-1.21.11/fabric-loader-0.16.10-1.21.11.json"));
  EXPECT_EQ(read_all(dir_ / "libraries/net/fabricmc/f2/0.16.10/f2-0.16.10.jar"),
            "loader library 2");
  // The checksum sidecar for f0 is fetched exactly once.
  EXPECT_EQ(requests_to(kFabricMaven, "/net/fabricmc/f0/0.16.10/f0-0.16.10.jar.sha1"), 1u);
}

TEST_F(VersionDownloadTest, FailuresEndTheItemWithTheirSentence) {
  // fast_retries keeps the failing library from slowing the test.
  fast_retries();
  serve_version("1.21.11", 8);
  net_.route(kLibs, "/org/example/l3/1/l3-1.jar",
             [](const fakenet::Request&) { return fakenet::Reply::not_found(); });
  auto r = download("1.21.11", "vanilla");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "HTTP 404 downloading l3-1.jar");
  EXPECT_EQ(progress_of("1.21.11").back(), "failed");
  // The tracker item stores the same sentence the command returns.
  EXPECT_EQ(tracker_->list_downloads()[0].error, r.message());

  // A stop asked by the player while the download runs keeps the item "cancelled";
  // the command still fails with its own sentence.
  net_.route(kMeta, kManifestPath, [this](const fakenet::Request&) {
    tracker_->cancel_download(sink_, "mc-version-1.99");
    return fakenet::Reply::text(200, manifest_.dump(), "application/json");
  });
  r = download("1.99", "vanilla");
  ASSERT_FALSE(r.ok());
  // 1.99 is not in the manifest, so the run fails with its own sentence, while the item keeps the
  // cancelled status set during the manifest request.
  EXPECT_EQ(r.message(), "Minecraft version 1.99 not found in Mojang manifest.");
  EXPECT_EQ(progress_of("1.99").back(), "cancelled");

  // Ids that are empty, dot-dot, or hold a separator or colon are refused, and none of them makes
  // a folder beside the temp folder.
  for (const char* bad : {"..", "a/b", "a\\b", "c:d", ""}) {
    r = download(bad, "vanilla");
    EXPECT_FALSE(r.ok()) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "a"));
}

// The addresses a version file or a loader profile names are judged before
// their first request, as a redirect to them would be: none on this machine
// or its network is asked, though each would answer.
TEST_F(VersionDownloadTest, AddressesTheFilesNameAreJudgedBeforeTheyAreAsked) {
  // Loopback, link-local and private-network addresses.
  const std::string local[] = {"127.0.0.1", "169.254.169.254", "192.168.1.1"};
  int n = 0;
  for (const auto& host : local) {
    // Each host is tried once as the client jar host and once as the library host, each under a
    // new id from 1.21.0 to 1.21.5.
    for (const bool client : {true, false}) {
      SCOPED_TRACE(host + (client ? " client" : " library"));
      const std::string id = "1.21." + std::to_string(n++);
      serve_version(id, 2, client ? host : kData, client ? kLibs : host);
      auto r = download(id, "vanilla");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(),
                "Refused to download from " + host + ", which is not an allowed host.");
      EXPECT_EQ(tracker_->list_downloads().back().error, r.message());
    }
  }
  serve_version("1.21.11", 1);
  // This time only the loader's Maven repository is local.
  serve_fabric("1.21.11", "0.16.10", 2, "127.0.0.1");
  auto r = download("1.21.11", "fabric");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Refused to download from 127.0.0.1, which is not an allowed host.");
  // No request at all reached any of the local hosts.
  for (const auto& req : net_.requests())
    for (const auto& host : local) EXPECT_NE(req.host, host) << req.path;
  // No loader library was stored.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "libraries/net/fabricmc"));
}

TEST_F(VersionDownloadTest, AFabricProfileThatIsNotServedIsNotStored) {
  serve_version("1.21.11", 1);
  net_.serve(kFabricMeta, "/v2/versions/loader/1.21.11", R"([{"loader":{"version":"0.16.10"}}])");
  // The loader list is served but the profile is not, so the fake's 404 ends the run.
  auto r = download("1.21.11", "fabric");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "HTTP 404 downloading fabric-loader-0.16.10-1.21.11.json");
  EXPECT_FALSE(std::filesystem::exists(
      dir_ / "versions/fabric-loader-0.16.10-1.21.11/fabric-loader-0.16.10-1.21.11.json"));
}

TEST_F(VersionDownloadTest, AVersionFileInPlaceIsUsedWithoutTheManifest) {
  // A version file on disk with no manifest behind it is used as it is, with zero requests.
  write_all(dir_ / "versions/old/old.json", R"({"id":"old"})");
  auto r = download("old", "vanilla");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(net_.request_count(), 0u);
  write_all(dir_ / "versions/broken/broken.json", "{not json");
  r = download("broken", "vanilla");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(progress_of("broken").back(), "failed");
}

TEST_F(VersionDownloadTest, ADamagedVersionFileIsFetchedAgain) {
  serve_version("1.21.11", 2);
  ASSERT_TRUE(download("1.21.11", "vanilla").ok());
  const auto file = dir_ / "versions/1.21.11/1.21.11.json";
  const std::string good = read_all(file);
  // A truncated file, an empty file, and one with a stray closing brace are each replaced with the
  // served text, and the run completes.
  for (const std::string& damaged : {good.substr(0, good.size() / 2), std::string(), good + "}"}) {
    write_all(file, damaged);
    auto r = download("1.21.11", "vanilla");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(read_all(file), good);
    EXPECT_EQ(progress_of("1.21.11").back(), "completed");
  }
}

TEST_F(VersionDownloadTest, AManifestErrorAnswerIsToldByItsStatus) {
  serve_version("1.21.11", 0);
  // Even a 503 carrying the valid manifest fails, as do the other bodies; the sentence names only
  // the status.
  const std::pair<int, std::string> answers[] = {
      {503, manifest_.dump()}, {503, "Service Unavailable"}, {404, "{}"}, {500, ""}};
  for (const auto& [status, body] : answers) {
    // The bindings are copied into named captures because the lambda must own its status and body.
    net_.route(kMeta, kManifestPath, [status = status, body = body](const fakenet::Request&) {
      return fakenet::Reply::text(status, body, "application/json");
    });
    auto r = download("1.21.11", "vanilla");
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.message(),
              "HTTP " + std::to_string(status) + " downloading version_manifest_v2.json");
    EXPECT_EQ(progress_of("1.21.11").back(), "failed");
  }
}

TEST_F(VersionDownloadTest, APlayersStopEndsTheDownloadBetweenFilesAndMidTransfer) {
  const std::string cancelled = "Minecraft 1.21.11 download cancelled.";
  // Between files: the stop arrives while the first library is served; no
  // library starts after it (only those already under way may still ask) and
  // the item never turns "completed".
  serve_version("1.21.11", 60);
  // Shared atomic counters, because the route handlers can run concurrently and are kept by the
  // fake network after this scope.
  auto served = std::make_shared<std::atomic<std::size_t>>(0);
  auto at_stop = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    // Routes replace the served libraries with handlers that count each request. The first request
    // for l0 stops the item once and records the count reached.
    net_.route(kLibs, "/org/example/l" + n + "/1/l" + n + "-1.jar",
               [this, i, n, served, at_stop](const fakenet::Request&) {
                 const std::size_t count = ++*served;
                 if (i == 0 && at_stop->load() == 0) {
                   tracker_->cancel_download(sink_, "mc-version-1.21.11");
                   at_stop->store(count);
                 }
                 return fakenet::Reply::text(200, "library " + n + " of 1.21.11");
               });
  }
  auto r = download("1.21.11", "vanilla");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), cancelled);
  auto steps = progress_of("1.21.11");
  EXPECT_EQ(steps.back(), "cancelled");
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "completed"), 0);
  ASSERT_GT(at_stop->load(), 0u);
  // After the stop, fewer than kVersionLibraryWindow more libraries were asked for.
  EXPECT_LT(served->load() - at_stop->load(), kVersionLibraryWindow);
  EXPECT_EQ(tracker_->list_downloads()[0].status, "cancelled");

  // Mid-transfer: the client jar stalls after a few bytes; the stop ends the
  // transfer at once instead of after the no-data limit, and nothing is stored.
  std::filesystem::remove_all(dir_ / "versions");
  net_.clear_log();
  // The client jar sends 5 bytes and then stalls.
  net_.script(kData, "/client/1.21.11.jar", {fakenet::fault::stall_after(5)});
  auto running = std::async(std::launch::async, [this] { return download("1.21.11", "vanilla"); });
  // Waits up to 6000 steps of 10 ms each, about 60 s, for the jar request, so the stop lands
  // during the transfer.
  for (int i = 0; i < 6000 && requests_to(kData, "/client/1.21.11.jar") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tracker_->cancel_download(sink_, "mc-version-1.21.11");
  // The 60 s bound makes a download held by the stall fail here instead of hanging the test.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the stalled jar held the download after the stop";
  r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), cancelled);
  EXPECT_EQ(progress_of("1.21.11").back(), "cancelled");
  EXPECT_EQ(requests_to(kData, "/client/1.21.11.jar"), 1u);  // no second attempt
  EXPECT_FALSE(std::filesystem::exists(dir_ / "versions/1.21.11/1.21.11.jar"));

  // A new run of the same version is not held by the earlier stop.
  r = download("1.21.11", "vanilla");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(progress_of("1.21.11").back(), "completed");
}

}  // namespace
}  // namespace qx::minecraft
