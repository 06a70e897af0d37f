/*
 * Pure helpers over the catalogue's version JSON and over game version names.
 * filter_versions_for_game and pick_best_version keep the non-alpha builds that list the exact
 * game version, then take the first under version_preferred: release over beta over other types,
 * then the later publish date. candidate_game_versions widens one game version to sibling
 * releases. It splits names at dots into leading-digit numbers (version_numbers, major_minor) and
 * orders them with version_is_newer. A member of the wrong type fails the test that reads it
 * instead of throwing.
 */
#include "mods/version_choice.h"

#include <algorithm>

#include "platform/json/member.h"
#include "platform/text.h"

namespace qx::mods {

namespace {

using nlohmann::json;

using qx::json::find_member;

// A null pointer, a non-string or a different text all give false; the comparison is exact and
// case-sensitive.
bool text_is(const json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool array_holds_text(const json* value, std::string_view expected) {
  if (value == nullptr || !value->is_array()) return false;
  return std::any_of(value->begin(), value->end(),
                     [&](const json& e) { return text_is(&e, expected); });
}

std::string_view date_text(const json& version) {
  const json* d = find_member(version, "date_published");
  // A missing or non-text date reads as empty, which compares lowest, so an undated build loses a
  // rank tie to any dated one.
  if (d == nullptr || !d->is_string()) return {};
  return d->get_ref<const std::string&>();
}

// Calls f once for each dot-separated piece, empty ones included: "1..2" gives "1", "" and "2",
// and "" gives one empty piece.
template <typename F>
void for_each_piece(std::string_view name, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    f(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

}  // namespace

unsigned version_type_rank(const json& version) {
  const json* type = find_member(version, "version_type");
  if (type == nullptr || !type->is_string()) return 1;
  const auto& t = type->get_ref<const std::string&>();
  if (t == "release") return 2;
  if (t == "beta") return 1;
  // Any other text, "alpha" included, ranks below a missing type.
  return 0;
}

bool version_lists_game(const json& version, std::string_view game_version) {
  return array_holds_text(find_member(version, "game_versions"), game_version);
}

bool version_is_not_alpha(const json& version) {
  return !text_is(find_member(version, "version_type"), "alpha");
}

bool version_preferred(const json& a, const json& b) {
  const unsigned ra = version_type_rank(a);
  const unsigned rb = version_type_rank(b);
  // Equal rank and equal date give false both ways, a strict weak order that stable_sort needs.
  if (ra != rb) return ra > rb;
  // string_view compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  return date_text(a) > date_text(b);
}

std::vector<const json*> filter_versions_for_game(const json& versions,
                                                  std::string_view game_version) {
  std::vector<const json*> out;
  if (!versions.is_array()) return out;
  for (const auto& v : versions)
    if (version_lists_game(v, game_version) && version_is_not_alpha(v)) out.push_back(&v);
  return out;
}

std::optional<json> pick_best_version(const json& versions, std::string_view game_version) {
  auto eligible = filter_versions_for_game(versions, game_version);
  if (eligible.empty()) return std::nullopt;
  // stable_sort keeps list order among builds of equal rank and date, so the earliest of them
  // wins; the chosen JSON is copied out because the pointers point into `versions`.
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const json* a, const json* b) { return version_preferred(*a, *b); });
  return *eligible.front();
}

// Gives false when no build lists the game version, and true only when at least one does and all
// that do are alpha; a build with no type counts as not alpha.
bool only_alpha_builds(const json& versions, std::string_view game_version) {
  if (!versions.is_array()) return false;
  bool any = false;
  for (const auto& v : versions) {
    if (!version_lists_game(v, game_version)) continue;
    any = true;
    if (!text_is(find_member(v, "version_type"), "alpha")) return false;
  }
  return any;
}

// The loader is checked only when kind is "mod", so a build of any other kind passes whatever
// loaders it lists; the files array must also be non-empty.
bool pinned_version_matches(const json& version, std::string_view expected_project_id,
                            std::string_view game_version, std::string_view loader,
                            std::string_view kind) {
  const json* id = find_member(version, "id");
  if (id == nullptr || !id->is_string()) return false;
  const json* files = find_member(version, "files");
  if (files == nullptr || !files->is_array() || files->empty()) return false;
  if (!text_is(find_member(version, "project_id"), expected_project_id)) return false;
  if (!version_lists_game(version, game_version)) return false;
  if (!version_is_not_alpha(version)) return false;
  if (kind == "mod" && !array_holds_text(find_member(version, "loaders"), loader)) return false;
  return true;
}

// "12a" gives "12", and "b1" gives "".
std::string leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return std::string(text.substr(0, n));
}

std::optional<std::uint64_t> version_part_number(std::string_view piece) {
  const std::string digits = leading_digits(piece);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // The digit is refused if value * 10 + d would pass UINT64_MAX, so a 20-digit piece such as
    // "99999999999999999999" gives nullopt and is skipped like a non-number.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::vector<std::uint64_t> version_numbers(std::string_view name) {
  std::vector<std::uint64_t> out;
  for_each_piece(name, [&](std::string_view piece) {
    // Pieces without leading digits are dropped rather than read as zero: "1.21-pre1" gives [1,
    // 21] and "1.x.3" gives [1, 3].
    if (auto n = version_part_number(piece)) out.push_back(*n);
  });
  return out;
}

// True when b's numbers sort before a's: "1.21.1" against "1.21" compares [1, 21, 1] with [1, 21],
// a longer list with an equal start, so it is newer.
bool version_is_newer(std::string_view a, std::string_view b) {
  const auto na = version_numbers(a);
  const auto nb = version_numbers(b);
  // Lexicographic order: the first unequal number decides, and a proper prefix is older.
  return std::lexicographical_compare(nb.begin(), nb.end(), na.begin(), na.end());
}

std::string major_minor(std::string_view name) {
  std::vector<std::string> parts;
  for_each_piece(name, [&](std::string_view piece) {
    // Stops after two numbers; pieces without leading digits are skipped, which is why "b1.7.3"
    // gives "7.3".
    if (parts.size() == 2) return;
    std::string d = leading_digits(piece);
    if (!d.empty()) parts.push_back(std::move(d));
  });
  if (parts.empty()) return {};
  return parts.size() == 1 ? parts[0] : parts[0] + "." + parts[1];
}

std::vector<std::string> candidate_game_versions(std::string_view game_version,
                                                 const json& entries) {
  // The requested version always comes first, even when the manifest does not list it or it has no
  // digits.
  std::vector<std::string> out{std::string(game_version)};
  const std::string mm = major_minor(game_version);
  if (mm.empty() || !entries.is_array()) return out;
  std::vector<std::string> found;
  for (const auto& e : entries) {
    // Only "release" entries with a text id count, and the requested version itself is skipped.
    if (!text_is(find_member(e, "type"), "release")) continue;
    const json* id = find_member(e, "id");
    if (id == nullptr || !id->is_string()) continue;
    const auto& name = id->get_ref<const std::string&>();
    if (name == game_version || major_minor(name) != mm) continue;
    found.push_back(name);
  }
  std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return version_is_newer(a, b);
  });
  // unique removes only adjacent duplicates; identical ids have equal numbers and so sit together
  // after the stable sort.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  // At most seven siblings, so at most eight names in all.
  for (std::size_t i = 0; i < found.size() && i < 7; ++i) out.push_back(found[i]);
  return out;
}

void mark_dependency_installed(std::vector<DependencyRecord>& records, std::string_view project_key,
                               std::string_view file_name) {
  for (auto& r : records) {
    // Only the first match is updated; a later record with the same key is left alone, and no
    // match changes nothing.
    if (text::equals_ignore_ascii_case(r.project_key, project_key)) {
      r.installed_file = std::string(file_name);
      return;
    }
  }
}

}  // namespace qx::mods
