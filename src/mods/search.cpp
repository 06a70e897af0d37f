/*
 * Builds the catalogue search address from a query and turns the answer into project records. The
 * answer is parsed through a pick that keeps only the hit members the records read, capped at
 * kSearchHitLimit hits and kHitListLimit list texts. Each hit is then consumed member by member,
 * with its texts moved into the record. Missing or mistyped members fall back to empty text, the
 * author "Unknown", or the requested type.
 */
#include "mods/search.h"

#include "platform/json/member.h"
#include "platform/json/pick.h"
#include "platform/text.h"

namespace qx::mods {

namespace {

using nlohmann::json;

// Texts are moved out of the hit: a long one is not held twice.
std::optional<std::string> take_text(json& hit, const char* key) {
  const auto it = hit.find(key);
  if (it == hit.end() || !it->is_string()) return std::nullopt;
  // The member is left in a moved-from state, so each key is read only once.
  return std::move(it->get_ref<std::string&>());
}

std::string text_or(json& hit, const char* key, std::string fallback) {
  return take_text(hit, key).value_or(std::move(fallback));
}

// Elements that are not text are skipped, so the result can be shorter than the array.
std::vector<std::string> texts_of(json& hit, const char* key) {
  std::vector<std::string> out;
  const auto list = hit.find(key);
  if (list == hit.end() || !list->is_array()) return out;
  for (auto& e : *list)
    if (e.is_string()) out.push_back(std::move(e.get_ref<std::string&>()));
  return out;
}

// A hit keeps the members the record reads; lists keep their first texts.
const qx::json::Pick& answer_pick() {
  using qx::json::Pick;
  static const Pick kList = Pick::first(kHitListLimit, Pick::scalar());
  static const Pick kHit = Pick::object({{"project_id", Pick::scalar()},
                                         {"slug", Pick::scalar()},
                                         {"title", Pick::scalar()},
                                         {"description", Pick::scalar()},
                                         {"icon_url", Pick::scalar()},
                                         {"downloads", Pick::scalar()},
                                         {"categories", kList},
                                         {"versions", kList},
                                         {"author", Pick::scalar()},
                                         {"project_type", Pick::scalar()}});
  static const Pick kAnswer = Pick::object({{"hits", Pick::first(kSearchHitLimit, kHit)}});
  return kAnswer;
}

}  // namespace

// For example, type "mod", version "1.21.11" and loader "fabric" give the compact text
// [["project_type:mod"],["versions:1.21.11"],["categories:fabric"]].
std::string search_facets(std::string_view project_type, std::string_view mc_version,
                          std::string_view loader) {
  auto group = [](std::string_view key, std::string_view value) {
    return json::array({std::string(key) + ":" + std::string(value)});
  };
  json groups = json::array();
  groups.push_back(group("project_type", project_type));
  if (project_type == "modpack") {
    groups.push_back(group("categories", "fabric"));
    // Modpack searches ignore the loader and always filter to fabric. The version is "26.3" only
    // when exactly that is asked; any other version becomes "1.21.11".
    groups.push_back(group("versions", mc_version == "26.3" ? "26.3" : "1.21.11"));
  } else {
    if (!mc_version.empty()) groups.push_back(group("versions", mc_version));
    // An empty version adds no version group. The loader group applies only to mods, and "vanilla"
    // adds none.
    if (project_type == "mod" && loader != "vanilla") groups.push_back(group("categories", loader));
  }
  // The page's arguments may hold any bytes; replace rather than throw.
  return groups.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string search_url(std::string_view api_base, const SearchQuery& q) {
  // The query is trimmed before it is encoded. The limit is always kSearchHitLimit, and the offset
  // is sent as given.
  const std::string query = text::trim(q.query);
  const std::string offset = std::to_string(q.offset);
  const std::string facets = search_facets(q.project_type, q.mc_version, q.loader);
  const std::string limit = std::to_string(kSearchHitLimit);
  return modrinth_url(api_base, {"search"},
                      {{"query", query}, {"limit", limit}, {"offset", offset}, {"facets", facets}});
}

// The hit is taken by value so its texts can be moved out. A non-object hit still yields a record,
// with only the author and type set.
db::ModrinthProject project_from_hit(json hit, std::string_view requested_type) {
  db::ModrinthProject p;
  if (!hit.is_object()) {
    p.author = "Unknown";
    p.project_type = std::string(requested_type);
    return p;
  }
  p.project_id = text_or(hit, "project_id", "");
  p.slug = text_or(hit, "slug", "");
  p.title = text_or(hit, "title", "");
  p.description = text_or(hit, "description", "");
  p.icon_url = take_text(hit, "icon_url");
  // downloads is set only when size_member yields a value; otherwise the record's default stays.
  if (auto n = qx::json::size_member(hit, "downloads")) p.downloads = *n;
  p.categories = texts_of(hit, "categories");
  p.versions = texts_of(hit, "versions");
  p.author = text_or(hit, "author", "Unknown");
  p.project_type = text_or(hit, "project_type", std::string(requested_type));
  return p;
}

Result<std::vector<db::ModrinthProject>> search_projects(http::Engine& engine, const SearchQuery& q,
                                                         const ModrinthSettings& settings) {
  const http::Client client = modrinth_client(engine, settings);
  auto response = client.fetch(client.get(search_url(settings.api_base, q))).get();
  // Only a transport failure is an error here; the body is parsed whatever the status.
  if (!response) return err(response.message());
  return hits_of_answer(response->body, q.project_type);
}

Result<std::vector<db::ModrinthProject>> hits_of_answer(std::string_view body,
                                                        std::string_view requested_type) {
  json answer = QX_TRY(qx::json::parse_picked(body, "error decoding response body", answer_pick()));
  std::vector<db::ModrinthProject> out;
  // An answer that is not an object, or has no hits array, gives an empty list rather than an
  // error.
  if (!answer.is_object()) return out;
  const auto hits = answer.find("hits");
  if (hits == answer.end() || !hits->is_array()) return out;
  // One record per hit, in its place: the page pages by their count.
  out.reserve(hits->size());
  for (auto& hit : *hits) out.push_back(project_from_hit(std::move(hit), requested_type));
  return out;
}

}  // namespace qx::mods
