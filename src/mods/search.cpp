#include "mods/search.h"

#include "platform/json/member.h"
#include "platform/text.h"

namespace qx::mods {

namespace {

using nlohmann::json;

std::string text_or(const json& hit, const char* key, std::string fallback) {
  return qx::json::string_member(hit, key).value_or(std::move(fallback));
}

std::vector<std::string> texts_of(const json& hit, const char* key) {
  std::vector<std::string> out;
  const json& list = qx::json::member(hit, key);
  if (!list.is_array()) return out;
  for (const auto& e : list)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace

std::string search_facets(std::string_view project_type, std::string_view mc_version,
                          std::string_view loader) {
  auto group = [](std::string_view key, std::string_view value) {
    return json::array({std::string(key) + ":" + std::string(value)});
  };
  json groups = json::array();
  groups.push_back(group("project_type", project_type));
  if (project_type == "modpack") {
    groups.push_back(group("categories", "fabric"));
    groups.push_back(group("versions", mc_version == "26.3" ? "26.3" : "1.21.11"));
  } else {
    if (!mc_version.empty()) groups.push_back(group("versions", mc_version));
    if (project_type == "mod" && loader != "vanilla") groups.push_back(group("categories", loader));
  }
  // The page's arguments may hold any bytes; replace rather than throw.
  return groups.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string search_url(std::string_view api_base, const SearchQuery& q) {
  const std::string query = text::trim(q.query);
  const std::string offset = std::to_string(q.offset);
  const std::string facets = search_facets(q.project_type, q.mc_version, q.loader);
  return modrinth_url(api_base, {"search"},
                      {{"query", query}, {"limit", "20"}, {"offset", offset}, {"facets", facets}});
}

db::ModrinthProject project_from_hit(const json& hit, std::string_view requested_type) {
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
  p.icon_url = qx::json::string_member(hit, "icon_url");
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
  if (!response) return err(response.message());
  const json body = QX_TRY(response->json());
  std::vector<db::ModrinthProject> out;
  const json& hits = qx::json::member(body, "hits");
  if (hits.is_array())
    for (const auto& hit : hits) out.push_back(project_from_hit(hit, q.project_type));
  return out;
}

}  // namespace qx::mods
