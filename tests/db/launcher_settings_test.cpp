/*
 * Checks launcher settings conversion: the default record's exact text, which keys may be left
 * out, the fixed messages for malformed input, and a round trip through a JSON value that drops
 * unknown keys.
 */
#include "db/launcher_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qx::db {
namespace {

TEST(LauncherSettings, DefaultRecordGolden) {
  // XDG_DATA_HOME points at a temporary folder, so the default root is predictably that folder
  // plus .quarrix-client.
  qx::testing::TempDir home;
  qx::testing::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());
  EXPECT_EQ(
      launcher_settings_to_text(default_settings()),
      R"({"minecraftRootDir":")" + (home.path() / ".quarrix-client").string() +
          R"(","defaultJavaPath":null,"defaultRamMb":2048,"renderScale":100,)"
          R"("closeLauncherOnStart":false,"keepLogsOpen":true,"checkUpdatesOnStartup":true,)"
          R"("autoDownloadUpdates":false,"enableTelemetry":false,"allowOfflineAccounts":true,)"
          R"("accentColor":"#8B5CF6","microsoftClientId":")" +
          std::string(builtin_microsoft_client_id()) + R"("})");
  EXPECT_EQ(builtin_microsoft_client_id().size(), 16u);
}

// Every field is listed except defaultJavaPath, renderScale and closeLauncherOnStart. The next
// test shows these three may be absent, falling back to null, 100 and false.
const char* kNineKeys =
    R"("minecraftRootDir":"/r","defaultRamMb":3000,"keepLogsOpen":false,)"
    R"("checkUpdatesOnStartup":false,"autoDownloadUpdates":true,"enableTelemetry":true,)"
    R"("allowOfflineAccounts":false,"accentColor":"#000000","microsoftClientId":"abc")";

TEST(LauncherSettings, ThreeKeysFallBackOnTheirOwn) {
  const auto s = launcher_settings_from_json(std::string("{") + kNineKeys + "}");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_FALSE(s->defaultJavaPath.has_value());
  EXPECT_EQ(s->renderScale, 100u);
  EXPECT_FALSE(s->closeLauncherOnStart);
  EXPECT_EQ(s->defaultRamMb, 3000u);
  EXPECT_TRUE(s->enableTelemetry);
}

// A repeated key is refused even when its earlier value was valid. renderScale accepts only
// integers that fit in 32 unsigned bits, so 4294967296, which is 2^32, is one past the range and
// 1.5 is the wrong type.
TEST(LauncherSettings, Rejections) {
  struct Case {
    std::string extra, error;
  };
  const Case cases[] = {
      {R"(,"defaultRamMb":-1)", "duplicate field `defaultRamMb`"},
      {R"(,"renderScale":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"(,"renderScale":1.5)", "invalid type: floating point `1.5`, expected u32"},
      {R"(,"closeLauncherOnStart":"yes")", "invalid type: string \"yes\", expected a boolean"},
      {R"(,"defaultJavaPath":false)", "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher_settings_from_json(std::string("{") + kNineKeys + c.extra + "}").message(),
              c.error);
  std::string no_accent = std::string("{") + kNineKeys + "}";
  // 24 is the length of "accentColor":"#000000", including its trailing comma: 13 + 1 + 9 + 1.
  // Removing it keeps the JSON valid.
  no_accent.replace(no_accent.find(R"("accentColor":"#000000",)"), 24, "");
  EXPECT_EQ(launcher_settings_from_json(no_accent).message(), "missing field `accentColor`");
  // An array is read position by position as the twelve fields, and the first field must be a
  // string.
  EXPECT_EQ(launcher_settings_from_json("[1]").message(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(launcher_settings_from_json(R"(["/r"])").message(),
            "invalid length 1, expected struct LauncherSettings with 12 elements");
  EXPECT_EQ(launcher_settings_from_json("7").message(),
            "invalid type: integer `7`, expected struct LauncherSettings");
}

// The value's first key is accentColor, so its keys come out sorted. An extra key is ignored on
// read and absent from the text written back.
TEST(LauncherSettings, ValueRoundTripDropsUnknownKeys) {
  LauncherSettings s = default_settings();
  s.defaultJavaPath = "/usr/bin/java";
  nlohmann::json v = launcher_settings_to_value(s);
  EXPECT_EQ(v.begin().key(), "accentColor");
  v["somethingElse"] = {1, 2};
  const auto back = launcher_settings_from_value(v);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(launcher_settings_to_text(*back).find("somethingElse"), std::string::npos);
}

}  // namespace
}  // namespace qx::db
