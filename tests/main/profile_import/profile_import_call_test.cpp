// "profiles_import_zip" called through the headless shell and the real table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/app_db.h"
#include "db/kv_keys.h"
#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace qx {
namespace {

TEST(ProfileImportCall, BytesArriveAsAnArrayOfNumbers) {
  testing::TempDir home;
  testing::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());
  testing::ScopedEnv tmp_dir("TMPDIR", home.path().string());
  HeadlessShell shell;
  StateRegistry states;
  Runtime runtime(shell, 1, 1);
  ipc::Dispatcher dispatcher(command_table(), shell, states, runtime);
  auto opened = db::open_app_db();
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto store = std::make_shared<db::AppDb>(std::move(*opened));
  ASSERT_TRUE(states.manage(store).ok());
  shell.attach(dispatcher);

  const std::string zip = testing::build_zip(
      {{.name = "Pack/mods/a.jar", .data = "jar", .method = testing::kZipDeflate}});
  nlohmann::json bytes = nlohmann::json::array();
  for (const unsigned char c : zip) bytes.push_back(c);
  const auto reply = shell.call("profiles_import_zip", {{"path", "Pack.zip"}, {"bytes", bytes}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["value"]["filesExtracted"], 1);
  EXPECT_EQ(reply["value"]["modsCount"], 1);
  EXPECT_EQ(reply["value"]["profile"]["name"], "Pack");
  EXPECT_EQ(db::kv_get(*store, db::kv::kActiveProfileId), reply["value"]["profile"]["id"]);

  const auto refused =
      shell.call("profiles_import_zip", {{"path", "pack.rar"}, {"bytes", nullptr}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"],
            "Only .zip files are supported for Profile Upload (selected: pack.rar).");
}

}  // namespace
}  // namespace qx
