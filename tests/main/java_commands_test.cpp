#include <gtest/gtest.h>

#include "downloads/download_tracker.h"
#include "minecraft/java/fake_java.h"
#include "minecraft/java/tar_builder.h"
#include "platform/digest.h"
#include "support/app_harness.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class JavaCommands : public testing::AppHarness {};

TEST_F(JavaCommands, DetectAnswersTheRuntimesAsRecordsFromATask) {
  ScopedEnv path("PATH", (home() / "no-bin").string());
  ScopedEnv java_home("JAVA_HOME", std::nullopt);
  const auto java = testing::write_fake_java(home() / "data" / "quarrix-client" / "java" / "jre21",
                                             "openjdk version \"21.0.5\"\nTemurin");

  const auto reply = call("system_detect_java");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  ASSERT_TRUE(reply["value"].is_array());
  // The machine's own runtimes may be listed as well; ours must be there, whole.
  const std::string ours =
      R"({"path":")" + java.string() +
      R"(","version":"21.0.5","major":21,"vendor":"Eclipse Temurin","isDefault":false})";
  bool found = false;
  for (const auto& item : reply["value"]) found = found || item.dump() == ours;
  EXPECT_TRUE(found) << reply.dump();
}

TEST_F(JavaCommands, InstallRunsThroughTheTableWithTheTrackerAndEngine) {
  const std::string archive = testing::make_tar_gz(
      {testing::folder("jdk-25+36-jre/"),
       testing::file("jdk-25+36-jre/bin/java",
                     "#!/bin/sh\necho 'openjdk version \"25\" 2025-09-16' >&2\n", 0755)});
  const std::string link = "https://github.com/adoptium/temurin25-binaries/jre.tar.gz";
  net.route("api.adoptium.net", "/v3/assets/latest/25/hotspot", [&](const fakenet::Request&) {
    return fakenet::Reply::json(nlohmann::json::array(
        {{{"binary", {{"package", {{"link", link}, {"checksum", sha256_hex(archive)}}}}}}}));
  });
  net.serve("github.com", "/adoptium/temurin25-binaries/jre.tar.gz", archive);

  const auto java = home() / "data" / "quarrix-client" / "java" / "jre25" / "bin" / "java";
  EXPECT_EQ(call("system_install_java", {{"major", 25}}).dump(),
            R"({"ok":true,"value":")" + java.string() + R"("})");
  EXPECT_EQ(state<downloads::DownloadTracker>()->list_downloads().at(0).status, "completed");
  EXPECT_EQ(
      call("system_install_java", {{"major", 17}}).dump(),
      R"({"ok":false,"error":"Automatic Java install supports releases 21 and 25, got 17."})");
}

}  // namespace
}  // namespace qx
