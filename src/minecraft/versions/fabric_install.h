#pragma once
// The Fabric loader's launch profile for one game version, stored as the version
// file of its own version id ("fabric-loader-<loader>-<game version>").

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "downloads/library_download.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::minecraft {

struct FabricInstall {
  std::string profile_id;
  std::string loader_version;
};

// Asks the loader service for a loader when none (or an empty one) is given,
// then stores its profile unless one is in place already.
Result<FabricInstall> install_fabric_loader(http::Client& client,
                                            const std::filesystem::path& game_root,
                                            const std::string& game_version,
                                            const std::optional<std::string>& loader_version);

// The loader's libraries named by a stored profile: Maven coordinates under the
// element's own repository (HTTPS only) or the project's, each checked against
// the digest the repository publishes unless the profile gives one.
Result<std::vector<downloads::CheckedLibraryJob>> fabric_library_jobs(
    const nlohmann::json& profile, const std::filesystem::path& libraries);

}  // namespace qx::minecraft
