/*
 * Pins the exact JSON each result record writes, mostly from default-built records: member order,
 * camelCase names, and null for each empty optional. Also checks the telemetry queue writer and
 * reader. The reader takes each entry either as an object or as a four-element array, and ignores
 * extra object members. It reports a missing, repeated or mistyped member, or a wrong shape, with
 * a fixed message.
 */
#include "db/result_records.h"

#include <gtest/gtest.h>

#include "db/telemetry_entry.h"

namespace qx::db {
namespace {

TEST(ResultRecords, KeyOrderAndNulls) {
  // Only a few members are set; the expected texts show the rest at their defaults of empty
  // string, zero, false, empty list or null.
  ReleaseInfo release;
  release.version = "1.0.65";
  release.changes.push_back({"fix", "t"});
  UpdateStatus update;
  update.status = "idle";
  // The member current_version is written under the key currentVersion.
  update.current_version = "1.0.64";
  update.progress = 7;
  ModrinthProject project;
  project.categories = {"a"};
  PreflightIssue issue;
  issue.id = "vulkan-sodium";
  issue.suggestions = {"s"};

  // Each pair is compared through dump() of ordered JSON, so member order is part of every
  // expectation.
  const std::pair<nlohmann::ordered_json, std::string> cases[] = {
      {to_json(project),
       R"({"projectId":"","slug":"","title":"","description":"","iconUrl":null,"downloads":0,"categories":["a"],"versions":[],"author":"","projectType":""})"},
      {to_json(InstalledContentFile{}),
       R"({"fileName":"","name":"","projectId":null,"version":null,"enabled":false,"sizeBytes":0,"sha256":"","kind":"","compatible":false,"warning":null})"},
      {to_json(release),
       R"({"version":"1.0.65","date":"","title":"","summary":"","platform":"","fileName":"","downloadUrl":"","sizeBytes":0,"sha256":null,"binaryUrl":null,"binarySha256":null,"binarySizeBytes":null,"optional":false,"mcVersions":[],"changes":[{"category":"fix","text":"t"}]})"},
      {to_json(update),
       R"({"status":"idle","currentVersion":"1.0.64","latestVersion":null,"optional":false,"progress":7,"downloadedBytes":null,"totalBytes":null,"releaseDate":null,"releaseTitle":null,"releaseNotes":null,"downloadUrl":null,"fileName":null,"sizeBytes":null,"sha256":null,"binaryUrl":null,"binarySha256":null,"binarySizeBytes":null,"changes":[],"releases":[],"updatesPageUrl":"","downloadPageUrl":"","installerPath":null,"checkedAt":null,"error":null})"},
      {to_json(ServerStatus{}),
       R"({"address":"","online":false,"playersOnline":0,"playersMax":0,"version":null,"motd":null,"latencyMs":null,"icon":null,"checkedAt":"","error":null})"},
      {to_json(DetectedImporter{}),
       R"({"id":"","modName":"","label":"","targetRelDir":"","targetAbsDir":"","extensions":[],"fileCount":0})"},
      {to_json(issue),
       R"({"id":"vulkan-sodium","severity":"","title":"","message":"","suggestions":["s"],"fixLabel":null,"disableFiles":[]})"},
      {to_json(WorldImportResult{"w", "/d", 3, 4, 5}),
       R"({"worldName":"w","destination":"/d","filesCopied":3,"totalBytes":4,"elapsedMs":5})"},
      {to_json_list(std::vector<ChangeItem>{}), "[]"},
  };
  for (const auto& [j, text] : cases) EXPECT_EQ(j.dump(), text);
  // An absent import result becomes JSON null rather than an empty object.
  EXPECT_TRUE(world_import_result_to_json(std::nullopt).is_null());
}

TEST(TelemetryQueue, ReadAndWrite) {
  const std::vector<TelemetryEntry> queue{{"client_use", "pc", "1.0.64", "id-1"}};
  const std::string text = telemetry_queue_to_text(queue);
  EXPECT_EQ(text,
            R"([{"event":"client_use","platform":"pc","version":"1.0.64","clientId":"id-1"}])");
  // Writing and then reading gives back an equal queue.
  EXPECT_EQ(*telemetry_queue_from_json(text), queue);

  // The first entry carries an extra member and the second is an array in field order; both are
  // accepted.
  const auto extra = telemetry_queue_from_json(
      R"([{"event":"e","platform":"p","version":"v","clientId":"c","more":[1]},["e","p","v","c"]])");
  ASSERT_TRUE(extra.ok()) << extra.message();
  EXPECT_EQ(extra->size(), 2u);

  // Each text breaks one rule, and the whole queue fails with the message for that entry.
  const std::pair<std::string, std::string> bad[] = {
      {R"([{"event":"e","platform":"p","version":"v"}])", "missing field `clientId`"},
      {R"([{"event":"e","event":"e","platform":"p","version":"v","clientId":"c"}])",
       "duplicate field `event`"},
      {R"([{"event":1,"platform":"p","version":"v","clientId":"c"}])",
       "invalid type: integer `1`, expected a string"},
      {R"([5])", "invalid type: integer `5`, expected struct TelemetryEntry"},
      {R"([["e"]])", "invalid length 1, expected struct TelemetryEntry with 4 elements"},
      {R"({})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [t, msg] : bad) EXPECT_EQ(telemetry_queue_from_json(t).message(), msg) << t;
  // The initializer list builds an object that lacks clientId.
  EXPECT_EQ(
      telemetry_entry_from_value({{"event", "e"}, {"platform", "p"}, {"version", "v"}}).message(),
      "missing field `clientId`");
}

}  // namespace
}  // namespace qx::db
