// "profiles_import_zip" called through the headless shell and the real table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/app_db.h"
#include "db/kv_keys.h"
#include "support/app_harness.h"
#include "support/zip_writer.h"

namespace qx {
namespace {

class ProfileImportCall : public testing::AppHarness {};

TEST_F(ProfileImportCall, BytesArriveAsAnArrayOfNumbers) {
  const std::string zip = testing::build_zip(
      {{.name = "Pack/mods/a.jar", .data = "jar", .method = testing::kZipDeflate}});
  nlohmann::json bytes = nlohmann::json::array();
  for (const unsigned char c : zip) bytes.push_back(c);
  const auto reply = call("profiles_import_zip", {{"path", "Pack.zip"}, {"bytes", bytes}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["value"]["filesExtracted"], 1);
  EXPECT_EQ(reply["value"]["modsCount"], 1);
  EXPECT_EQ(reply["value"]["profile"]["name"], "Pack");
  EXPECT_EQ(db::kv_get(store(), db::kv::kActiveProfileId), reply["value"]["profile"]["id"]);

  const auto refused = call("profiles_import_zip", {{"path", "pack.rar"}, {"bytes", nullptr}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"],
            "Only .zip files are supported for Profile Upload (selected: pack.rar).");
}

}  // namespace
}  // namespace qx
