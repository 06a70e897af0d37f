// "profiles_import_zip" called through the headless shell and the real table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/app_db.h"
#include "db/kv_keys.h"
#include "platform/fs.h"
#include "support/app_harness.h"
#include "support/zip_writer.h"

namespace qx {
namespace {

// The harness supplies call, value_of, error_of, store() and home() over the real command table.
class ProfileImportCall : public testing::AppHarness {};

TEST_F(ProfileImportCall, BytesArriveAsAnArrayOfNumbers) {
  const std::string zip = testing::build_zip(
      {{.name = "Pack/mods/a.jar", .data = "jar", .method = testing::kZipDeflate}});
  nlohmann::json bytes = nlohmann::json::array();
  // Iterating as unsigned char keeps each byte in 0 to 255, so no value is sent as a negative
  // number.
  for (const unsigned char c : zip) bytes.push_back(c);
  const auto reply = call("profiles_import_zip", {{"path", "Pack.zip"}, {"bytes", bytes}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["value"]["filesExtracted"], 1);
  EXPECT_EQ(reply["value"]["modsCount"], 1);
  EXPECT_EQ(reply["value"]["profile"]["name"], "Pack");
  // A successful import also makes the new profile the active one.
  EXPECT_EQ(db::kv_get(store(), db::kv::kActiveProfileId), reply["value"]["profile"]["id"]);

  // The extension is checked first, so a null bytes value is never read.
  const auto refused = call("profiles_import_zip", {{"path", "pack.rar"}, {"bytes", nullptr}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"],
            "Only .zip files are supported for Profile Upload (selected: pack.rar).");
}

// The file name is outside input: what a profile name must not hold is
// dropped, and a NUL never makes the system read a shorter path.
TEST_F(ProfileImportCall, NamesFromHostilePathsKeepToTheNameBounds) {
  const std::string zip = testing::build_zip({{.name = "mods/a.jar", .data = "jar"}});
  nlohmann::json bytes = nlohmann::json::array();
  for (const unsigned char c : zip) bytes.push_back(c);
  const struct {
    std::string path;
    const char* name;
  } cases[] = {
      {"/home/p/Evil\x1b[2J\a\nName\xe2\x80\xae.zip", "Evil[2JName"},
      {std::string("/home/p/x\0y.zip", 15), "xy"},
      {"/home/p/\xe2\x80\xae\xe2\x80\xa8.zip", "Imported Profile"},
  };
  for (const auto& c : cases) {
    const auto reply = call("profiles_import_zip", {{"path", c.path}, {"bytes", bytes}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["value"]["profile"]["name"], c.name);
    const auto id = reply["value"]["profile"]["id"];
    bool stored = false;
    const auto list = value_of("profiles_list");
    // The profile must be stored under the cleaned name, not only reported with it in the reply.
    for (const auto& p : list["profiles"]) stored |= p["id"] == id && p["name"] == c.name;
    EXPECT_TRUE(stored) << c.name;
  }

  // Read up to the NUL, this path would name the archive beside it.
  const std::string shorter = (home() / "x").string();
  // A real archive sits at the truncated path, so reading only up to the NUL would import
  // successfully.
  ASSERT_TRUE(fs::write_file(shorter, zip).ok());
  const std::size_t profiles = value_of("profiles_list")["profiles"].size();
  EXPECT_EQ(error_of("profiles_import_zip", {{"path", shorter + std::string("\0y.zip", 6)}}),
            "Could not read selected .zip: the path holds a NUL character.");
  // The profile count is unchanged, so the refused path added nothing.
  EXPECT_EQ(value_of("profiles_list")["profiles"].size(), profiles);
}

}  // namespace
}  // namespace qx
