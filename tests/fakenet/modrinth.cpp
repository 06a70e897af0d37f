// The fake catalogue service.

#include "fakenet/modrinth.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/digest.h"
#include "platform/text.h"

namespace qx::fakenet {

using nlohmann::json;

// Each FakeModrinth copy and each route that install() puts on a server share this one State, so
// projects, versions and files added after install still show up in answers. mu guards all three
// containers because handlers run on the server's connection threads.
struct FakeModrinth::State {
  mutable std::mutex mu;
  std::vector<json> projects;
  std::vector<json> versions;
  // Keyed by the path alone, without the CDN host prefix, e.g. "/data/p1/versions/v1/a.jar".
  std::map<std::string, std::shared_ptr<const std::string>> files;  // path on the file host
};

namespace {

// Gives an empty string when the value is not an object, or the key is missing or is not a string,
// so callers treat a missing field as "".
std::string text_of(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only when the key names an array that holds exactly this string. Elements that are not
// strings are skipped.
bool array_has(const json& object, const char* key, const std::string& value) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(),
                     [&](const json& e) { return e.is_string() && e.get<std::string>() == value; });
}

// Case-insensitive substring test. An empty needle matches any text.
bool contains_folded(const std::string& hay, const std::string& needle) {
  return text::to_lower(hay).find(text::to_lower(needle)) != std::string::npos;
}

// Every group must match; within a group, any value.
bool facets_match(const json& hit, const json& facets) {
  // Facets look like [["project_type:mod"],["versions:1.21","versions:1.20"]]. Facets that are not
  // an array filter nothing, and groups that are not arrays are skipped.
  if (!facets.is_array()) return true;
  for (const auto& group : facets) {
    if (!group.is_array()) continue;
    bool any = false;
    for (const auto& f : group) {
      if (!f.is_string()) continue;
      const std::string s = f.get<std::string>();
      // The split is at the first colon, so "versions:1.21:x" looks for the value "1.21:x".
      // Entries with no colon, and keys other than the three handled here, never set any.
      const auto colon = s.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = s.substr(0, colon);
      const std::string value = s.substr(colon + 1);
      if (key == "project_type")
        any = any || text_of(hit, "project_type") == value;
      else if (key == "versions" || key == "categories")
        any = any || array_has(hit, key.c_str(), value);
    }
    // A group where nothing matched rejects the hit. This includes an empty group, or one holding
    // only unusable entries.
    if (!any) return false;
  }
  return true;
}

// Exact project_id is tried across all projects before slugs, which are compared
// case-insensitively. An id therefore wins over another project whose slug equals it.
const json* find_project(const FakeModrinth::State& st, const std::string& key) {
  for (const auto& p : st.projects)
    if (text_of(p, "project_id") == key) return &p;
  for (const auto& p : st.projects)
    if (text::to_lower(text_of(p, "slug")) == text::to_lower(key)) return &p;
  return nullptr;
}

// Keeps the versions listing one of the wanted values (no filter when absent).
bool intersects(const json& version, const char* key, const std::optional<json>& wanted) {
  if (!wanted) return true;
  // A filter that is present but not an array, or an empty array, rejects every version.
  if (!wanted->is_array()) return false;
  for (const auto& w : *wanted)
    if (w.is_string() && array_has(version, key, w.get<std::string>())) return true;
  return false;
}

// 404 maps to "not_found"; every other status maps to "invalid_input".
Reply error_json(int status, const std::string& what) {
  return Reply::json(
      {{"error", status == 404 ? "not_found" : "invalid_input"}, {"description", what}}, status);
}

}  // namespace

// "a%2Fb" becomes "a/b". A "%" not followed by two hex digits, such as "%G1" or a trailing "%4",
// is copied as is, and "+" stays "+".
std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Only the value is decoded, never the key, and the first matching pair wins. For "a=1&b", key "b"
// gives "" while key "c" gives nullopt. An empty query still checks one empty pair.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    // With no "=", substr(0, npos) is the whole pair, so a bare key matches.
    if (pair.substr(0, eq) == key)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return std::nullopt;
}

FakeModrinth::FakeModrinth() : state_(std::make_shared<State>()) {}

void FakeModrinth::add_project(json hit) {
  std::lock_guard lock(state_->mu);
  state_->projects.push_back(std::move(hit));
}

// A second call with the same path replaces the earlier bytes. The returned URL is the CDN host
// plus the path.
std::string FakeModrinth::serve_file(const std::string& path, std::string bytes) {
  std::lock_guard lock(state_->mu);
  state_->files[path] = std::make_shared<const std::string>(std::move(bytes));
  return std::string("https://") + kModrinthCdnHost + path;
}

// Each file that carries "content" loses it, and its bytes are served at
// /data/<project>/<id>/<filename> with each part percent-encoded. hashes, size and url are filled
// in only when the catalogue left them out.
json FakeModrinth::add_version(json version) {
  const std::string project = text_of(version, "project_id");
  const std::string id = text_of(version, "id");
  if (version.is_object() && version.contains("files") && version["files"].is_array()) {
    for (auto& file : version["files"]) {
      if (!file.is_object() || !file.contains("content")) continue;
      std::string bytes = file["content"].get<std::string>();
      file.erase("content");
      const std::string path = "/data/" + text::percent_encode(project) + "/versions/" +
                               text::percent_encode(id) + "/" +
                               text::percent_encode(text_of(file, "filename"));
      // The hash and size must be taken here, before the bytes are moved into serve_file.
      if (!file.contains("hashes")) file["hashes"] = {{"sha1", sha1_hex(bytes)}};
      if (!file.contains("size")) file["size"] = bytes.size();
      const std::string url = serve_file(path, std::move(bytes));
      if (!file.contains("url")) file["url"] = url;
    }
  }
  // The lock is taken only after the loop, because serve_file locks the same non-recursive mutex.
  std::lock_guard lock(state_->mu);
  state_->versions.push_back(version);
  return version;
}

// Gives JSON null for an unknown id. With duplicate ids, the first one added wins.
json FakeModrinth::version(const std::string& id) const {
  std::lock_guard lock(state_->mu);
  for (const auto& v : state_->versions)
    if (text_of(v, "id") == id) return v;
  return nullptr;
}

// A URL outside the CDN host, or an unknown path, gives an empty string, the same as an empty
// file.
std::string FakeModrinth::file_bytes(const std::string& url) const {
  const std::string prefix = std::string("https://") + kModrinthCdnHost;
  if (!url.starts_with(prefix)) return {};
  std::lock_guard lock(state_->mu);
  auto it = state_->files.find(url.substr(prefix.size()));
  return it == state_->files.end() ? std::string() : *it->second;
}

FakeModrinth FakeModrinth::from_json(const json& catalogue) {
  FakeModrinth cat;
  if (catalogue.contains("projects"))
    for (const auto& p : catalogue["projects"]) cat.add_project(p);
  if (catalogue.contains("versions"))
    for (const auto& v : catalogue["versions"]) cat.add_version(v);
  return cat;
}

void FakeModrinth::install(Server& server) const {
  auto st = state_;
  server.route(kModrinthApiHost, "/v2/search", [st](const Request& r) {
    const std::string q = query_value(r.query, "query").value_or("");
    const auto facets_text = query_value(r.query, "facets");
    json facets = json::array();
    if (facets_text) {
      facets = json::parse(*facets_text, nullptr, false);
      if (facets.is_discarded()) return error_json(400, "Invalid facets");
    }
    // stoul throws on text that does not start with a digit, and that becomes the 400 below.
    std::size_t offset = 0, limit = 10;
    try {
      if (auto o = query_value(r.query, "offset")) offset = std::stoul(*o);
      if (auto l = query_value(r.query, "limit")) limit = std::stoul(*l);
    } catch (...) {
      return error_json(400, "Invalid offset or limit");
    }
    std::vector<json> matched;
    {
      std::lock_guard lock(st->mu);
      for (const auto& p : st->projects) {
        // The search text is matched, folded to lower case, against title, slug or description. An
        // empty query keeps every project.
        const bool text_ok = q.empty() || contains_folded(text_of(p, "title"), q) ||
                             contains_folded(text_of(p, "slug"), q) ||
                             contains_folded(text_of(p, "description"), q);
        if (text_ok && facets_match(p, facets)) matched.push_back(p);
      }
    }
    json hits = json::array();
    // With 25 matches, offset 20 and limit 10, the hits are matches 20 to 24 and total_hits is 25.
    // An offset past the end gives no hits.
    for (std::size_t i = offset; i < matched.size() && hits.size() < limit; ++i)
      hits.push_back(matched[i]);
    return Reply::json(
        {{"hits", hits}, {"offset", offset}, {"limit", limit}, {"total_hits", matched.size()}});
  });
  server.route(kModrinthApiHost, "/v2/project/*", [st](const Request& r) {
    // /v2/project/{key}/version
    const std::string rest = r.path.substr(std::string("/v2/project/").size());
    const auto slash = rest.find('/');
    // Only "/v2/project/<key>/version" is served. "/v2/project/abc" and
    // "/v2/project/abc/version/x" both answer 404.
    if (slash == std::string::npos || rest.substr(slash) != "/version")
      return error_json(404, "Unknown route");
    const std::string key = percent_decode(rest.substr(0, slash));
    std::optional<json> game_versions, loaders;
    // Both filters are JSON arrays carried in the query, e.g. game_versions=["1.21"]. Text that
    // does not parse answers 400 naming the parameter.
    for (auto [name, out] : {std::pair{"game_versions", &game_versions}, {"loaders", &loaders}}) {
      if (auto v = query_value(r.query, name)) {
        json parsed = json::parse(*v, nullptr, false);
        if (parsed.is_discarded()) return error_json(400, std::string("Invalid ") + name);
        *out = std::move(parsed);
      }
    }
    // The lock stays held for the rest of the handler, because find_project returns a pointer into
    // projects.
    std::lock_guard lock(st->mu);
    const json* project = find_project(*st, key);
    if (project == nullptr) return error_json(404, "The requested project was not found");
    const std::string id = text_of(*project, "project_id");
    std::vector<json> list;
    for (const auto& v : st->versions)
      if (text_of(v, "project_id") == id && intersects(v, "game_versions", game_versions) &&
          intersects(v, "loaders", loaders))
        list.push_back(v);
    // Newest first, comparing date_published as text. The sort is stable, so equal dates keep the
    // order they were added in, and missing dates sort last.
    std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
      return text_of(a, "date_published") > text_of(b, "date_published");
    });
    return Reply::json(json(list));
  });
  server.route(kModrinthApiHost, "/v2/version/*", [st](const Request& r) {
    const std::string id = percent_decode(r.path.substr(std::string("/v2/version/").size()));
    std::lock_guard lock(st->mu);
    for (const auto& v : st->versions)
      if (text_of(v, "id") == id) return Reply::json(v);
    return error_json(404, "The requested version was not found");
  });
  // The lookup uses the exact path, and the reply holds the stored shared pointer.
  server.route(kModrinthCdnHost, "/*", [st](const Request& r) {
    std::lock_guard lock(st->mu);
    auto it = st->files.find(r.path);
    if (it == st->files.end()) return Reply::not_found();
    return Reply::bytes(it->second, "application/java-archive");
  });
}

json game_manifest(const std::vector<std::pair<std::string, std::string>>& id_and_type) {
  json versions = json::array();
  for (const auto& [id, type] : id_and_type)
    versions.push_back({{"id", id},
                        {"type", type},
                        {"url", "https://piston-meta.mojang.com/v1/packages/0/" + id + ".json"},
                        {"time", "2025-01-01T00:00:00+00:00"},
                        {"releaseTime", "2025-01-01T00:00:00+00:00"}});
  // "latest.release" is the first entry whatever its type, or an empty string when the list is
  // empty.
  return {{"latest", {{"release", id_and_type.empty() ? "" : id_and_type.front().first}}},
          {"versions", versions}};
}

void serve_game_manifest(Server& server, const json& manifest) {
  server.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", manifest.dump(),
               "application/json");
}

}  // namespace qx::fakenet
