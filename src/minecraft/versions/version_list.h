#pragma once
// The game's releases (and optionally snapshots) from the version manifest, and
// the removal of one installed version.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::minecraft {

struct VersionEntry {
  std::string id;
  std::string type;
  std::string release_time;
  std::string url;
  bool installed = false;
};

// Keys in declared order: id, type, releaseTime, url, installed.
nlohmann::ordered_json to_json(const VersionEntry& entry);
nlohmann::ordered_json to_json(const std::vector<VersionEntry>& entries);

inline constexpr std::size_t kVersionListLimit = 100;

// The first 100 releases (and snapshots when asked) in manifest order, each marked
// installed when versions/<id>/<id>.json exists under the game root.
Result<std::vector<VersionEntry>> parse_version_manifest(const nlohmann::json& manifest,
                                                         const std::filesystem::path& game_root,
                                                         bool include_snapshots);
Result<std::vector<VersionEntry>> list_versions(http::Client& client,
                                                const std::filesystem::path& game_root,
                                                bool include_snapshots);

// Removes versions/<id> with everything in it; a missing folder is success.
Status delete_installed_version(const std::filesystem::path& game_root,
                                const std::string& version_id);

// The refusal of an id that does not name a single folder.
std::string invalid_version_id_message(const std::string& version_id);

}  // namespace qx::minecraft
