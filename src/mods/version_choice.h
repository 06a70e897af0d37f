#pragma once
// Which catalogue build of a project fits a profile's exact game version, and
// how game version names are keyed and ordered. Pure functions of their
// arguments: no I/O, no shared state, safe on any thread. Version objects are
// the catalogue's untyped JSON; a missing key reads as null and simply fails
// the test that reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::mods {

// A required dependency of one install: filled in once its file is in place.
struct DependencyRecord {
  std::string project_key;
  std::optional<std::string> pinned_version;
  std::optional<std::string> installed_file;
};

// 2 for "release", 1 for "beta" or a missing/non-text type, 0 for any other text.
unsigned version_type_rank(const nlohmann::json& version);
bool version_lists_game(const nlohmann::json& version, std::string_view game_version);
bool version_is_not_alpha(const nlohmann::json& version);
// Rank first, then the newer "date_published" text (compared as bytes).
bool version_preferred(const nlohmann::json& a, const nlohmann::json& b);
// Of `versions` (a catalogue list: an array, anything else lists none), those
// listing the game version that are not alpha, in list order. The list is read
// where it stands, never copied.
std::vector<const nlohmann::json*> filter_versions_for_game(const nlohmann::json& versions,
                                                            std::string_view game_version);
std::optional<nlohmann::json> pick_best_version(const nlohmann::json& versions,
                                                std::string_view game_version);
// Builds for the game version exist, but every one of them is alpha.
bool only_alpha_builds(const nlohmann::json& versions, std::string_view game_version);
// Whether a version named by a dependency can be used as it is (no ranking).
bool pinned_version_matches(const nlohmann::json& version, std::string_view expected_project_id,
                            std::string_view game_version, std::string_view loader,
                            std::string_view kind);

std::string leading_digits(std::string_view text);
std::optional<std::uint64_t> version_part_number(std::string_view piece);
std::vector<std::uint64_t> version_numbers(std::string_view name);
bool version_is_newer(std::string_view a, std::string_view b);
// "1.21.11" -> "1.21", "24w14a" -> "24", "b1.7.3" -> "7.3".
std::string major_minor(std::string_view name);
// The game version, then up to seven other releases of its major.minor from the
// manifest's "versions", newest first.
std::vector<std::string> candidate_game_versions(std::string_view game_version,
                                                 const nlohmann::json& entries);
// Records the file of the first record whose key matches (ASCII case ignored).
void mark_dependency_installed(std::vector<DependencyRecord>& records, std::string_view project_key,
                               std::string_view file_name);

}  // namespace qx::mods
