#pragma once
// Installs one game version: a Java runtime of the release it needs, the version
// file, the client jar and the libraries, and for Fabric the loader profile and
// its libraries; reported as one item of the download list in steps of 100.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_tracker.h"
#include "downloads/library_download.h"
#include "downloads/verified_download.h"
#include "minecraft/versions/java_choice.h"
#include "platform/events.h"

namespace qx::minecraft {

inline constexpr std::size_t kVersionLibraryWindow = 24;

struct VersionDownloadContext {
  EventSink& app;
  downloads::DownloadTracker& tracker;
  JavaRuntimes& java;
  // Its client serves every request of the download.
  downloads::DownloadEnv env;
};

// One library of a version file for this system: an entry the rules allow that
// carries "downloads"."artifact" with a "path" and a "url".
struct VersionLibrary {
  std::optional<std::string> name;
  std::string path;  // the artifact's, below the libraries folder
  downloads::LibraryDownloadJob job;
};

// The version file's libraries for this system, in file order. A path that would
// leave `libraries` is refused.
Result<std::vector<VersionLibrary>> version_libraries(const nlohmann::json& version,
                                                      const std::filesystem::path& libraries);

// The version file of `game_version` at `json_path`, parsed. One in place is used
// without a request; one that cannot be read, is past its cap
// (downloads::kVersionFileCap) or is not JSON (a download cut short, say) is
// fetched again from the game maker's manifest, never trusted.
// A cancelled `stop` ends the version file's transfer (not the manifest's).
Result<nlohmann::json> ensure_version_file(const downloads::DownloadEnv& env,
                                           const std::string& game_version,
                                           const std::filesystem::path& json_path,
                                           const downloads::StopFlag& stop = {});

// The client jar the version file names, stored at `jar` after its size and
// digest matched; nothing when the version names none.
Status download_client_jar(const downloads::DownloadEnv& env, const nlohmann::json& version,
                           const std::filesystem::path& jar, const downloads::StopFlag& stop = {});

// The failure of a version download the player stopped.
std::string version_download_cancelled_message(const std::string& game_version);

// The refusal of a game version that does not name a single folder.
std::string invalid_game_version_message(const std::string& game_version);

// The player's stop (downloads_cancel) is looked at before each step and between
// files, and ends the transfers in flight: the item stays "cancelled" and the
// download fails with version_download_cancelled_message. A step that fails on
// its own keeps its sentence.
// A game version or loader past its bound (db/value_bounds.h) is refused
// before anything is tracked.
// Returns {"fabricId","javaMajor","javaPath","librariesDownloaded","mcVersion"}.
// Blocking: run it on a task-pool thread, never on the blocking pool.
Result<nlohmann::json> download_game_version(VersionDownloadContext& ctx,
                                             const std::filesystem::path& game_root,
                                             const std::string& game_version,
                                             const std::string& loader);

}  // namespace qx::minecraft
