#pragma once
// A fake catalogue service for the fake internet: projects and versions held
// as the service's own JSON, answering
//   api.modrinth.com   /v2/search                       (query, facets, offset, limit)
//   api.modrinth.com   /v2/project/{id or slug}/version (game_versions, loaders filters)
//   api.modrinth.com   /v2/version/{id}
//   cdn.modrinth.com   the bytes of every file given with "content"
// and a builder for the game's version manifest.
//
//   qx::fakenet::FakeModrinth cat;
//   cat.add_project({{"project_id", "AAAA"}, {"slug", "sodium"}, {"project_type", "mod"}});
//   cat.add_version({{"id", "v1"}, {"project_id", "AAAA"}, {"version_type", "release"},
//                    {"game_versions", {"1.21.11"}}, {"loaders", {"fabric"}},
//                    {"date_published", "2025-01-01T00:00:00Z"},
//                    {"files", {{{"filename", "sodium.jar"}, {"content", "bytes"}}}}});
//   cat.install(net);   // later additions are seen too
//
// A file's "content" is taken out of the JSON; its "url" (on the file host),
// "hashes"."sha1" and "size" are filled in unless the JSON already has them
// (give "hashes": {} for a file without a digest). Projects are looked up by
// id exactly or by slug in any letter case, as the service does. Version lists
// come newest first. Handlers are thread-safe.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakenet/fakenet.h"

namespace qx::fakenet {

inline constexpr const char* kModrinthApiHost = "api.modrinth.com";
inline constexpr const char* kModrinthCdnHost = "cdn.modrinth.com";

class FakeModrinth {
 public:
  FakeModrinth();

  // A search hit; needs "project_id" and "slug" (and "project_type" to be found by type).
  void add_project(nlohmann::json hit);
  // A version object; returns it as served (urls and digests filled in).
  nlohmann::json add_version(nlohmann::json version);
  // A file body served on the file host (for hand-written file objects).
  std::string serve_file(const std::string& path, std::string bytes);
  // The served version object, or null.
  nlohmann::json version(const std::string& id) const;
  // The bytes behind a served file URL; empty when unknown.
  std::string file_bytes(const std::string& url) const;

  // {"projects": [hits], "versions": [version objects]}
  static FakeModrinth from_json(const nlohmann::json& catalogue);

  void install(Server& server) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// {"versions": [{"id", "type", "url", "time", "releaseTime"}...]} in the order given.
nlohmann::json game_manifest(const std::vector<std::pair<std::string, std::string>>& id_and_type);
// Serves it where the game's manifest lives.
void serve_game_manifest(Server& server, const nlohmann::json& manifest);

// "%5B%22a%22%5D" -> "[\"a\"]"; "+" stays "+".
std::string percent_decode(std::string_view s);
// The value of `key` in a query string, decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace qx::fakenet
