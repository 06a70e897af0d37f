/*
 * Tests how catalogue versions are chosen and how version names are read: pick_best_version and
 * only_alpha_builds over a JSON version list, the predicates they rest on, pinned_version_matches
 * for a stored version, the number parsing behind version_is_newer and major_minor,
 * candidate_game_versions over a manifest, and mark_dependency_installed. Most tests are tables
 * checked in a loop, with SCOPED_TRACE naming each row.
 */
#include "mods/version_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::mods {
namespace {

using nlohmann::json;

// A null type or date leaves that key out, so rows can test versions missing those fields.
json ver(const char* id, json type, std::vector<std::string> games, json date = nullptr) {
  json v = {{"id", id}, {"game_versions", games}};
  if (!type.is_null()) v["version_type"] = type;
  if (!date.is_null()) v["date_published"] = date;
  return v;
}

// Gives the chosen version's id, or "none" when nothing is chosen.
std::string picked(const std::vector<json>& list, const char* game) {
  auto v = pick_best_version(json(list), game);
  return v ? (*v)["id"].get<std::string>() : "none";
}

TEST(VersionChoice, PicksByRankThenDateThenListOrder) {
  struct Case {
    const char* name;
    std::vector<json> list;
    const char* expected;
    bool only_alpha;
  };
  // The rows show the order: release, then beta alongside untyped, numeric or differently-cased
  // types, then snapshot; alpha is never picked. Within a rank the newest date wins, an undated
  // version loses to a dated one, and equal dates keep list order. The game must be listed exactly
  // as given.
  const Case cases[] = {
      {"empty list", {}, "none", false},
      {"only alpha for the game",
       {ver("a1", "alpha", {"1.21.11"}, "2025"), ver("a2", "alpha", {"1.21.11"}, "2024")},
       "none",
       true},
      {"only other versions of the same line",
       {ver("r", "release", {"1.21.10"}), ver("a", "alpha", {"1.21.4"})},
       "none",
       false},
      {"old release beats new beta",
       {ver("beta", "beta", {"1.21.11"}, "2025-06-01"),
        ver("rel", "release", {"1.21.11"}, "2023-01-01")},
       "rel",
       false},
      {"untyped ranks with betas, newest date wins",
       {ver("beta", "beta", {"1.21.11"}, "2025-01-01"),
        ver("untyped", nullptr, {"1.21.11"}, "2025-02-01")},
       "untyped",
       false},
      {"snapshot only when nothing better",
       {ver("snap", "snapshot", {"1.21.11"}, "2026"), ver("alpha", "alpha", {"1.21.11"}, "2026")},
       "snap",
       false},
      {"snapshot loses to an older beta",
       {ver("snap", "snapshot", {"1.21.11"}, "2026"), ver("beta", "beta", {"1.21.11"}, "2020")},
       "beta",
       false},
      {"equal dates keep the catalogue's order",
       {ver("first", "release", {"1.21.11"}, "2025-01-01"),
        ver("second", "release", {"1.21.11"}, "2025-01-01")},
       "first",
       false},
      {"undated release loses to a dated one",
       {ver("undated", "release", {"1.21.11"}), ver("dated", "release", {"1.21.11"}, "2000")},
       "dated",
       false},
      {"trailing blank and other case do not list the game",
       {ver("blank", "release", {"1.21.11 "}), ver("case", "release", {"1.21.11-RC1"})},
       "none",
       false},
      {"capitalised Release ranks as other type but stays eligible",
       {ver("cap", "Release", {"1.21.11"}, "2026")},
       "cap",
       false},
      {"alpha mixed with a non-alpha listing",
       {ver("a", "alpha", {"1.21.11"}), ver("b", json(5), {"1.21.11"})},
       "b",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picked(c.list, "1.21.11"), c.expected);
    // only_alpha_builds is true only when the game is listed and every listing for it is alpha; an
    // empty list or no listing at all gives false.
    EXPECT_EQ(only_alpha_builds(json(c.list), "1.21.11"), c.only_alpha);
  }
}

TEST(VersionChoice, NonArrayGameVersionsAndNonObjectsNeverList) {
  // Game versions must be an array of strings inside an object; the number 1 does not match "1".
  EXPECT_FALSE(version_lists_game(json{{"game_versions", "1.21.11"}}, "1.21.11"));
  EXPECT_FALSE(version_lists_game(json::array({"1.21.11"}), "1.21.11"));
  EXPECT_FALSE(version_lists_game(json{{"game_versions", {1, nullptr}}}, "1"));
  // A non-string type ranks 1, the rank untyped and beta versions share in the table above.
  EXPECT_EQ(version_type_rank(json{{"version_type", 2}}), 1u);
  // The alpha test is case-sensitive, so Alpha counts as not alpha.
  EXPECT_TRUE(version_is_not_alpha(json{{"version_type", "Alpha"}}));
}

TEST(VersionChoice, PinnedVersionTests) {
  const json good = {{"id", "v1"},
                     {"project_id", "P"},
                     {"version_type", "beta"},
                     {"game_versions", {"1.21.11"}},
                     {"loaders", {"fabric"}},
                     {"files", {{{"filename", "a.jar"}}}}};
  // Copies the good version and sets one key, or erases it when given the discarded marker.
  auto with = [&](const char* key, json value) {
    json v = good;
    if (value.is_discarded())
      v.erase(key);
    else
      v[key] = value;
    return v;
  };
  const json gone = json(json::value_t::discarded);
  struct Case {
    const char* name;
    json version;
    const char* kind;
    bool expected;
  };
  // A version needs a string id, a non-empty files array, the right project and game, and a
  // non-alpha type; loaders are checked only when the kind is exactly "mod".
  const Case cases[] = {
      {"beta accepted", good, "mod", true},
      {"no id", with("id", gone), "mod", false},
      {"numeric id", with("id", 7), "mod", false},
      {"empty files", with("files", json::array()), "mod", false},
      {"files not an array", with("files", json::object()), "mod", false},
      {"other project", with("project_id", "Q"), "mod", false},
      {"other game version", with("game_versions", {"1.21.10"}), "mod", false},
      {"alpha", with("version_type", "alpha"), "mod", false},
      {"mod without loaders", with("loaders", gone), "mod", false},
      {"mod, loaders not an array", with("loaders", "fabric"), "mod", false},
      {"mod, other loader", with("loaders", {"forge"}), "mod", false},
      {"resource pack ignores loaders", with("loaders", {"minecraft"}), "resourcepack", true},
      {"Mod is not mod", with("loaders", gone), "Mod", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pinned_version_matches(c.version, "P", "1.21.11", "fabric", c.kind), c.expected);
  }
}

TEST(VersionChoice, VersionNamesKeyAndOrder) {
  using V = std::vector<std::uint64_t>;
  // Numbers are read from the leading digits of each dot-separated part, so a suffix like -pre1 is
  // dropped, parts without leading digits or empty parts are skipped, and leading zeros are
  // ignored.
  EXPECT_EQ(version_numbers("1.21.11"), (V{1, 21, 11}));
  EXPECT_EQ(version_numbers("1.21.11-pre1"), (V{1, 21, 11}));
  EXPECT_EQ(version_numbers("25w14a"), (V{25}));
  EXPECT_EQ(version_numbers("b1.7.3"), (V{7, 3}));
  EXPECT_EQ(version_numbers(""), V{});
  EXPECT_EQ(version_numbers("1..2."), (V{1, 2}));
  EXPECT_EQ(version_numbers("1.18446744073709551615"), (V{1, 18446744073709551615ull}));
  // One past the largest std::uint64_t value drops that part rather than wrapping it.
  EXPECT_EQ(version_numbers("1.18446744073709551616"), (V{1}));
  EXPECT_EQ(version_numbers("1.100000000000000000000"), (V{1}));  // 21 digits
  EXPECT_EQ(version_numbers("007"), (V{7}));
  EXPECT_EQ(leading_digits("12a3"), "12");
  EXPECT_EQ(leading_digits("\xd9\xa3"), "");  // ARABIC-INDIC DIGIT THREE is not ASCII

  struct Newer {
    const char* a;
    const char* b;
    bool a_newer;
    bool b_newer;
  };
  // A longer list with an equal prefix is newer, even when the extra number is 0; 1.21.11-rc1
  // reads as 1.21.11, so neither is newer.
  const Newer pairs[] = {
      {"1.21.1", "1.21", true, false},    {"1.21.0", "1.21", true, false},
      {"1.21.10", "1.21.9", true, false}, {"1.21.11", "1.21.11-rc1", false, false},
      {"26.3", "1.21.11", true, false},   {"1.21", "1.21", false, false},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
    EXPECT_EQ(version_is_newer(p.a, p.b), p.a_newer);
    EXPECT_EQ(version_is_newer(p.b, p.a), p.b_newer);
  }

  // The first two numbers joined with a dot, or just the one; no numbers gives "".
  const std::pair<const char*, const char*> mm[] = {
      {"1.21.11", "1.21"}, {"1.21", "1.21"},  {"26.3", "26.3"}, {"26.3.1", "26.3"},
      {"24w14a", "24"},    {"b1.7.3", "7.3"}, {"a.b.c", ""},    {"", ""},
  };
  for (const auto& [name, expected] : mm) EXPECT_EQ(major_minor(name), expected) << name;
}

TEST(VersionChoice, CandidateGameVersionsFromTheManifest) {
  json entries = json::array();
  // Releases 1.21 through 1.21.11, followed by a snapshot, a release candidate, another line, a
  // non-string id and a duplicate.
  for (int minor = 0; minor <= 11; ++minor)
    entries.push_back(
        {{"id", minor == 0 ? "1.21" : "1.21." + std::to_string(minor)}, {"type", "release"}});
  entries.push_back({{"id", "1.21.12-pre1"}, {"type", "snapshot"}});
  entries.push_back({{"id", "1.21.11-rc1"}, {"type", "release"}});  // equal key to 1.21.11
  entries.push_back({{"id", "25w14a"}, {"type", "snapshot"}});
  entries.push_back({{"id", "1.20.6"}, {"type", "release"}});
  entries.push_back({{"id", 121}, {"type", "release"}});
  entries.push_back({{"id", "1.21.10"}, {"type", "release"}});  // listed twice

  using L = std::vector<std::string>;
  // The asked version comes first, then releases of the same line that are not newer, newest
  // first, with eight entries in all; the snapshot, the 1.20 release and the numeric id are left
  // out, and 1.21.10 appears once.
  EXPECT_EQ(
      candidate_game_versions("1.21.11", entries),
      (L{"1.21.11", "1.21.11-rc1", "1.21.10", "1.21.9", "1.21.8", "1.21.7", "1.21.6", "1.21.5"}));
  // Index 13 is the 1.21.11-rc1 entry, so its slot passes to 1.21.4.
  entries.erase(entries.begin() + 13);  // without the release candidate
  EXPECT_EQ(candidate_game_versions("1.21.11", entries),
            (L{"1.21.11", "1.21.10", "1.21.9", "1.21.8", "1.21.7", "1.21.6", "1.21.5", "1.21.4"}));
  // The asked version leads even when the manifest does not list it.
  EXPECT_EQ(
      candidate_game_versions("1.21.2", json::array({{{"id", "1.21.1"}, {"type", "release"}}})),
      (L{"1.21.2", "1.21.1"}));
  // With no same-line releases, a version that has numbers, an unparsable name or a manifest that
  // is not an array each give just the asked version.
  EXPECT_EQ(candidate_game_versions("26.3", entries), (L{"26.3"}));
  EXPECT_EQ(candidate_game_versions("latest", entries), (L{"latest"}));
  EXPECT_EQ(candidate_game_versions("1.21.11", json::object()), (L{"1.21.11"}));
}

TEST(VersionChoice, MarkDependencyInstalledFoldsAsciiOnly) {
  std::vector<DependencyRecord> records = {{"sodium", std::nullopt, std::nullopt},
                                           {"SODIUM", std::nullopt, std::nullopt},
                                           {"\xc3\xa9tude", std::nullopt, std::nullopt}};
  // Sodium matches only the first record, so only the first case-folded match is marked and SODIUM
  // stays unset.
  mark_dependency_installed(records, "Sodium", "sodium.jar");
  mark_dependency_installed(records, "\xc3\x89tude", "etude.jar");  // É vs é
  EXPECT_EQ(records[0].installed_file, "sodium.jar");
  EXPECT_EQ(records[1].installed_file, std::nullopt);
  EXPECT_EQ(records[2].installed_file, std::nullopt);
  // Marking again overwrites the earlier file name.
  mark_dependency_installed(records, "sodium", "sodium-2.jar");
  EXPECT_EQ(records[0].installed_file, "sodium-2.jar");
}

}  // namespace
}  // namespace qx::mods
