#pragma once
// Modpacks on the fake catalogue: a ".mrpack" builder (index, override
// folders, extra raw entries) and a publisher that serves the archive and
// its files with their SHA-1s.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakenet/modrinth.h"
#include "platform/digest.h"
#include "support/zip_writer.h"

namespace qx::mods::testing {

struct MrpackSpec {
  nlohmann::json index = nlohmann::json::object();
  std::string index_text;  // used instead of `index` when not empty
  bool no_index = false;
  std::map<std::string, std::string> overrides;         // path -> bytes
  std::map<std::string, std::string> client_overrides;  // path -> bytes
  std::vector<qx::testing::ZipEntrySpec> extra;         // raw entries, written last
};

inline std::string build_mrpack(const MrpackSpec& spec) {
  std::vector<qx::testing::ZipEntrySpec> entries;
  if (!spec.no_index)
    entries.push_back({.name = "modrinth.index.json",
                       .data = spec.index_text.empty() ? spec.index.dump() : spec.index_text,
                       .method = qx::testing::kZipDeflate});
  for (const auto& [path, bytes] : spec.overrides)
    entries.push_back({.name = "overrides/" + path, .data = bytes});
  for (const auto& [path, bytes] : spec.client_overrides)
    entries.push_back({.name = "client-overrides/" + path, .data = bytes});
  for (const auto& e : spec.extra) entries.push_back(e);
  return qx::testing::build_zip(entries);
}

// An index file entry served on the file host.
inline nlohmann::json pack_file(fakenet::FakeModrinth& cat, const std::string& path,
                                const std::string& bytes) {
  const std::string url = cat.serve_file("/data/packfiles/" + path, bytes);
  return {{"path", path},
          {"hashes", {{"sha1", sha1_hex(bytes)}, {"sha512", "ignored"}}},
          {"env", {{"client", "required"}, {"server", "unsupported"}}},
          {"downloads", {url}},
          {"fileSize", bytes.size()}};
}

// A modpack project `slug` (id "PK-" + slug) with one release for 1.21.11
// whose primary file is the archive; `file` overrides fields of that file.
inline nlohmann::json publish_pack(fakenet::FakeModrinth& cat, const std::string& slug,
                                   const std::string& archive,
                                   nlohmann::json file = nlohmann::json::object()) {
  const std::string id = "PK-" + slug;
  cat.add_project({{"project_id", id}, {"slug", slug}, {"project_type", "modpack"}});
  nlohmann::json f = {{"filename", slug + ".mrpack"}, {"primary", true}};
  f["url"] = cat.serve_file("/data/" + id + "/" + slug + ".mrpack", archive);
  f["hashes"] = {{"sha1", sha1_hex(archive)}};
  f.update(file);
  return cat.add_version({{"id", id + "-v1"},
                          {"project_id", id},
                          {"version_type", "release"},
                          {"game_versions", {"1.21.11"}},
                          {"loaders", {"fabric"}},
                          {"date_published", "2025-02-01T00:00:00Z"},
                          {"files", {f}}});
}

}  // namespace qx::mods::testing
