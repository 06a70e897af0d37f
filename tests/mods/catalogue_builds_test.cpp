/*
 * Tests the reader that trims catalogue build JSON: it parses a response body, keeps only the
 * members that the build choice and the install need, and cuts long lists at fixed limits. A parse
 * failure's message is the caller's prefix, a colon, and the parser's own message. The expected
 * dumps list members sorted by key.
 */
#include "mods/catalogue_builds.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::mods {
namespace {

using nlohmann::json;

// Of each build the reader keeps what the choice and the install read; the
// changelog and every other member are gone, and so is what stands past a
// list's limit.
TEST(CatalogueBuilds, KeepOnlyWhatTheInstallReads) {
  // Besides the changelog, this drops name, version_number, downloads and featured, each file's
  // sha512 and file_type, and a dependency's null file_name. A dependency's null version_id is
  // kept.
  const std::string body = R"([{
    "id":"v2","project_id":"P","name":"Build 2","version_number":"2.0",
    "changelog":"a long story","downloads":12345,"version_type":"release",
    "date_published":"2025-02-01T00:00:00Z","game_versions":["1.21.10","1.21.11"],
    "loaders":["fabric"],"featured":false,
    "dependencies":[{"dependency_type":"required","project_id":"D","version_id":null,
                     "file_name":null}],
    "files":[{"hashes":{"sha1":"aa","sha512":"bb"},"url":"https://cdn.modrinth.com/f.jar",
              "filename":"f.jar","primary":true,"size":3,"file_type":null}]
  },{"id":"v1","changelog":"older","files":[]}])";
  const auto builds = read_catalogue_builds(body, "error decoding response body");
  ASSERT_TRUE(builds.ok()) << builds.message();
  EXPECT_EQ(builds->dump(),
            R"([{"date_published":"2025-02-01T00:00:00Z","dependencies":[{"dependency_type":)"
            R"("required","project_id":"D","version_id":null}],"files":[{"filename":"f.jar",)"
            R"("hashes":{"sha1":"aa"},"primary":true,"size":3,"url":)"
            R"("https://cdn.modrinth.com/f.jar"}],"game_versions":["1.21.10","1.21.11"],"id":)"
            R"("v2","loaders":["fabric"],"project_id":"P","version_type":"release"},)"
            R"({"files":[],"id":"v1"}])");
  // A single build goes through the same trimming, and an empty error prefix is accepted.
  const auto one = read_catalogue_build(R"({"id":"v3","changelog":"x","loaders":["forge"]})", "");
  ASSERT_TRUE(one.ok()) << one.message();
  EXPECT_EQ(one->dump(), R"({"id":"v3","loaders":["forge"]})");

  // A body cut off mid-object fails instead of yielding a partial list.
  EXPECT_TRUE(read_catalogue_builds("[{\"id\":", "error decoding response body")
                  .message()
                  .starts_with("error decoding response body: parse error at line 1, column "));
}

// One build more than kCatalogueBuildLimit and one game version more than kBuildGameVersionLimit
// are written, so each kept list should end at index limit minus one. That shows the reader keeps
// the first entries and drops the rest.
TEST(CatalogueBuilds, ListsEndAtTheirLimits) {
  std::string games;
  for (std::size_t i = 0; i <= kBuildGameVersionLimit; ++i)
    games += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
  std::string body = R"([{"id":"b0","game_versions":[)" + games + "]}";
  for (std::size_t i = 1; i <= kCatalogueBuildLimit; ++i)
    body += R"(,{"id":"b)" + std::to_string(i) + "\"}";
  const auto builds = read_catalogue_builds(body + "]", "");
  ASSERT_TRUE(builds.ok()) << builds.message();
  ASSERT_EQ(builds->size(), kCatalogueBuildLimit);
  EXPECT_EQ(builds->back()["id"], "b" + std::to_string(kCatalogueBuildLimit - 1));
  const json& kept = (*builds)[0]["game_versions"];
  ASSERT_EQ(kept.size(), kBuildGameVersionLimit);
  EXPECT_EQ(kept.back(), std::to_string(kBuildGameVersionLimit - 1));
}

}  // namespace
}  // namespace qx::mods
