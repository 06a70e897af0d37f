/*
 * Tests the rules that read version metadata: which Java major a version id needs, whether a
 * library's OS rules allow it on this host, how a Maven coordinate becomes a jar path, what counts
 * as one folder name, and how an installed Java is picked. Most tests run a table of inputs and
 * tag each failure with its input. The expected values hold on a Linux host.
 */
#include "minecraft/versions/version_rules.h"

#include <gtest/gtest.h>

#include "minecraft/versions/java_choice.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;

// 25 is needed when the first number is 26 or more, or when the id is "1." followed by 26 or more.
// For example, "1.30" gives 25 and "1.25" gives 21. Everything else gives 21: empty ids, ids that
// start with a letter ("x26"), and numbers too large for 32 bits.
TEST(RequiredJavaMajor, FollowsTheFirstTwoNumbers) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"26.3", 25},     {"26w01a", 25},  {"1.26", 25},  {"26", 25},     {"26.1", 25},
      {"1.30", 25},     {"1.21.11", 21}, {"1.8.9", 21}, {"25w14a", 21}, {"1", 21},
      {"", 21},         {"25.9", 21},    {"1.25", 21},  {"x26", 21},    {"4294967296.0", 21},
      {"1.26-pre1", 25}};
  for (const auto& [version, major] : cases)
    EXPECT_EQ(required_java_major(version), major) << version;
}

// Missing rules allow and an empty rules array disallows, but a non-array rules member allows. A
// rule naming linux without an action allows here. Action and os name are matched
// case-sensitively, and a rule whose os gives only a version still applies.
TEST(LibraryRules, LastRuleForThisSystemDecides) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"name":"a"})", true},
      {R"({"rules":[]})", false},
      {R"({"rules":"x"})", true},
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]})", true},
      {R"({"rules":[{"action":"allow","os":{"name":"osx"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows"}}]})", false},
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"name":"linux"}}]})", true},
      {R"({"rules":[{"os":{"name":"linux","arch":"x86"}}]})", true},
      {R"({"rules":[{"action":"Allow"}]})", false},
      {R"({"rules":[{"action":"allow","os":{"name":"Linux"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"version":"^10"}}]})", true},
  };
  for (const auto& [text, allowed] : cases)
    EXPECT_EQ(library_rules_allow(json::parse(text)), allowed) << text;
}

TEST(MavenArtifactPath, NeedsThreeParts) {
  EXPECT_EQ(maven_artifact_path("org.example.tools:lib:1.2"),
            "org/example/tools/lib/1.2/lib-1.2.jar");
  // Dots in the group become folders, and a fourth part (the classifier) does not change the path.
  EXPECT_EQ(maven_artifact_path("g.h:a:1.0:natives"), "g/h/a/1.0/a-1.0.jar");
  EXPECT_EQ(maven_artifact_path("a:b"), std::nullopt);
  EXPECT_EQ(maven_artifact_path(""), std::nullopt);
}

TEST(SingleFolderName, RefusesSeparatorsAndDots) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "../x"})
    EXPECT_FALSE(is_single_folder_name(bad)) << bad;
  EXPECT_FALSE(is_single_folder_name(std::string_view("a\0b", 3)));
  for (const char* good : {"1.21.11", "...", "fabric-loader-0.16.10-1.21.11", "26.3 pre"})
    EXPECT_TRUE(is_single_folder_name(good)) << good;
}

// An exact major match wins even when a newer Java comes first. Failing that, a newer one is
// taken, never an older one, and an empty list gives nothing.
TEST(JavaChoice, ExactMajorFirstThenNewest) {
  const std::vector<JavaCandidate> both{{"/j25/bin/java", 25}, {"/j21/bin/java", 21}};
  const std::vector<JavaCandidate> only25{{"/j25/bin/java", 25}};
  const std::vector<JavaCandidate> old{{"/j17/bin/java", 17}};
  EXPECT_EQ(choose_java(both, 21)->path, "/j21/bin/java");
  EXPECT_EQ(choose_java(only25, 21)->major, 25u);
  EXPECT_EQ(choose_java(only25, 21)->path, "/j25/bin/java");
  EXPECT_FALSE(choose_java(old, 21).has_value());
  EXPECT_FALSE(choose_java({}, 25).has_value());
}

}  // namespace
}  // namespace qx::minecraft
