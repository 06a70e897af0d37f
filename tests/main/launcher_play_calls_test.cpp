// "launcher_play" through the running app and its real command table: an
// offline account, a vanilla profile on the stand-in runtime, and a synthetic
// version on the fake internet whose client jar is the stand-in game.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "minecraft/launch/launcher_state.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "support/app_harness.h"
#include "support/eventually.h"

namespace qx {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::eventually;
namespace stdfs = std::filesystem;

std::string read_bytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LauncherPlayCallsTest : public testing::AppHarness {
 protected:
  // A runtime that answers "-version" as 21 (counting the questions in
  // jdk21/probes) and runs the test JVM otherwise. Each call installs it anew,
  // as an update puts a new file in place.
  std::string java21() {
    const auto path = home() / "jdk21" / "bin" / "java";
    stdfs::create_directories(path.parent_path());
    const auto fresh = path.string() + ".new";
    std::ofstream(fresh) << "#!/bin/sh\nif [ \"$1\" = -version ]; then\n  echo probe >> '"
                         << probes_file().string()
                         << "'\n  echo 'openjdk version \"21.0.4\" 2024-07-16' >&2\n  exit 0\nfi\n"
                            "exec " QX_TEST_JAVA " \"$@\"\n";
    ::chmod(fresh.c_str(), 0755);
    stdfs::rename(fresh, path);
    return path.string();
  }
  stdfs::path probes_file() const { return home() / "jdk21" / "probes"; }
  std::size_t probes() const {
    const std::string log = read_bytes(probes_file());
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // The version served, Steve's offline account active, and a vanilla profile
  // on the stand-in runtime.
  json vanilla_profile_for_steve(const std::string& name) {
    serve_version();
    const auto account = value_of("accounts_add_offline", {{"username", "Steve"}});
    EXPECT_EQ(value_of("accounts_set_active", {{"id", account["id"]}}), nullptr);
    json profile = value_of(
        "profiles_create",
        {{"name", name}, {"mcVersion", "1.21.11"}, {"modLoader", "vanilla"}, {"kind", "custom"}});
    profile["javaPath"] = java21();
    profile["ramMb"] = 512;
    value_of("profiles_save", {{"profile", profile}});
    return profile;
  }
  // One launch to its end.
  void play_to_the_end(const json& profile) {
    ASSERT_EQ(value_of("launcher_play", {{"profileId", profile["id"]}}), nullptr);
    EXPECT_TRUE(eventually([&] { return value_of("launcher_status")["state"] == "exited"; }));
  }

  void serve_version() {
    const std::string client = read_bytes(QX_STANDIN_JAR);
    net.serve("piston-data.mojang.com", "/client.jar", client);
    const std::string version = json{
        {"id", "1.21.11"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"downloads",
         {{"client",
           {{"url", "https://piston-data.mojang.com/client.jar"},
            {"sha1", sha1_hex(client)},
            {"size", client.size()}}}}},
        {"libraries",
         json::array()}}.dump();
    net.serve("piston-meta.mojang.com", "/v1/1.21.11.json", version);
    net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
              json{{"versions", json::array({{{"id", "1.21.11"},
                                              {"url",
                                               "https://piston-meta.mojang.com/v1/"
                                               "1.21.11.json"},
                                              {"sha1", sha1_hex(version)}}})}}
                  .dump());
  }
};

TEST_F(LauncherPlayCallsTest, AnOfflineVanillaProfileLaunchesTheGame) {
  const json profile = vanilla_profile_for_steve("Play");

  ASSERT_EQ(value_of("launcher_play", {{"profileId", profile["id"]}}), nullptr);
  const auto statuses = shell.payloads_of(minecraft::kLauncherStatusEvent);
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front()["state"], "preparing");
  EXPECT_EQ(statuses.front()["message"], "Preparing Minecraft 1.21.11 (vanilla)...");
  EXPECT_EQ(statuses.back()["state"], "running");
  EXPECT_TRUE(eventually([&] { return value_of("launcher_status")["state"] == "exited"; }));

  bool launched = false;
  for (const auto& line : value_of("launcher_logs"))
    launched |=
        line.get<std::string>().find("Launched Minecraft 1.21.11 as Steve") != std::string::npos;
  EXPECT_TRUE(launched);
  const auto game_dir = stdfs::path(profile["gameDir"].get<std::string>());
  const json record = json::parse(fs::read_file(game_dir / "standin-record.json").value_or("{}"));
  const auto argv = record["argv"].get<std::vector<std::string>>();
  const auto at = std::find(argv.begin(), argv.end(), "--version");
  ASSERT_NE(at, argv.end());
  EXPECT_EQ(*(at + 1), "1.21.11");
  EXPECT_TRUE(record["classPath"].get<std::string>().ends_with("/versions/1.21.11/1.21.11.jar"));
}

TEST_F(LauncherPlayCallsTest, AWarmLaunchAsksAnUnchangedRuntimeNothing) {
  const json profile = vanilla_profile_for_steve("Warm");

  play_to_the_end(profile);
  EXPECT_EQ(probes(), 1u);  // the start takes the choice's answer
  play_to_the_end(profile);
  EXPECT_EQ(probes(), 1u);
  // A runtime put in place anew is asked again, once.
  java21();
  play_to_the_end(profile);
  EXPECT_EQ(probes(), 2u);
}

TEST_F(LauncherPlayCallsTest, AFailedLaunchRejectsAndLeavesTheLauncherIdle) {
  const auto account = value_of("accounts_add_offline", {{"username", "Alex"}});
  ASSERT_EQ(value_of("accounts_set_active", {{"id", account["id"]}}), nullptr);
  json profile = value_of(
      "profiles_create",
      {{"name", "Gone"}, {"mcVersion", "1.21.11"}, {"modLoader", "vanilla"}, {"kind", "custom"}});
  profile["javaPath"] = java21();
  value_of("profiles_save", {{"profile", profile}});
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
            json{{"versions", json::array()}}.dump());
  EXPECT_EQ(error_of("launcher_play", {{"profileId", profile["id"]}}),
            "Minecraft version 1.21.11 not found in Mojang manifest.");
  const auto status = value_of("launcher_status");
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["message"], "Minecraft version 1.21.11 not found in Mojang manifest.");
  EXPECT_EQ(status["profileId"], nullptr);
}

// Every status of a launch carries its server address: one past its bound (10
// MiB once reached the page with each of some twenty events) is refused before
// any status and before the last-played stamp. The longest real address, a
// host name of 253 characters and a port, is carried as it is.
TEST_F(LauncherPlayCallsTest, AServerAddressPastItsBoundIsRefusedBeforeAnyStatus) {
  const json profile = vanilla_profile_for_steve("Server");
  const json before = value_of("profiles_list")["profiles"];
  shell.clear_events();
  EXPECT_EQ(error_of("launcher_play",
                     {{"profileId", profile["id"]}, {"serverAddress", std::string(10 << 20, 's')}}),
            "The server address must be at most 300 characters long.");
  EXPECT_EQ(error_of("launcher_play",
                     {{"profileId", "prof-none"}, {"serverAddress", std::string(301, 's')}}),
            "The server address must be at most 300 characters long.");
  EXPECT_TRUE(shell.payloads_of(minecraft::kLauncherStatusEvent).empty());
  EXPECT_EQ(value_of("launcher_status")["state"], "idle");
  EXPECT_EQ(value_of("profiles_list")["profiles"], before);

  const std::string label(63, 'h');
  const std::string address =
      label + "." + label + "." + label + "." + std::string(61, 'h') + ":25565";
  ASSERT_EQ(address.size(), 259u);
  ASSERT_EQ(value_of("launcher_play", {{"profileId", profile["id"]}, {"serverAddress", address}}),
            nullptr);
  EXPECT_TRUE(eventually([&] { return value_of("launcher_status")["state"] == "exited"; }));
  // Up to "running"; the game's end carries no address.
  std::size_t running = 0;
  for (const auto& status : shell.payloads_of(minecraft::kLauncherStatusEvent)) {
    if (status["state"] == "exited") break;
    EXPECT_EQ(status["serverAddress"], address) << status["state"];
    running += status["state"] == "running" ? 1 : 0;
  }
  EXPECT_EQ(running, 1u);
}

}  // namespace
}  // namespace qx
