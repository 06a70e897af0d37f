#include <gtest/gtest.h>

#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "minecraft/java/fake_java.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(JavaCommands, DetectAnswersTheRuntimesAsRecordsFromATask) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  ScopedEnv path("PATH", (dir / "no-bin").string());
  ScopedEnv home("JAVA_HOME", std::nullopt);
  const auto java = testing::write_fake_java(dir / "quarrix-client" / "java" / "jre21",
                                             "openjdk version \"21.0.5\"\nTemurin");

  HeadlessShell shell;
  StateRegistry states;
  Runtime runtime(shell, 2, 1);
  ipc::Dispatcher dispatcher(command_table(), shell, states, runtime);
  shell.attach(dispatcher);
  const auto reply = shell.call("system_detect_java", nlohmann::json::object());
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

}  // namespace
}  // namespace qx
