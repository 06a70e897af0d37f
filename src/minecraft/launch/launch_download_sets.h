#pragma once
// The three download sets of a launch: the version's libraries (24 in flight,
// reported from 22 to 48), the loader's libraries (16, not reported) and the
// asset objects (48, reported from 60 to 94, failures dropped).

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "downloads/download_progress.h"
#include "downloads/library_download.h"
#include "downloads/verified_download.h"
#include "platform/events.h"

namespace qx::minecraft {

inline constexpr std::size_t kLibrarySetWindow = 24;
inline constexpr std::size_t kFabricSetWindow = 16;
inline constexpr std::size_t kAssetSetWindow = 48;

// The launch binds this to its launcher status ("downloading", with the profile id
// and server address of the launch). Reports arrive one at a time in increasing order.
using SetReporter = std::function<void(const downloads::SetReport&)>;

class LauncherState;
// Reports a set on the launcher status: "downloading", with the launch's profile
// id and server address.
SetReporter launcher_status_reporter(LauncherState& launcher, EventSink& app,
                                     std::string profile_id,
                                     std::optional<std::string> server_address);

// Every job is attempted; fails with the first failure in completion order.
Status run_library_set(const downloads::DownloadEnv& env,
                       std::vector<downloads::LibraryDownloadJob> jobs, const SetReporter& report);
// Every job is attempted; fails with the first failure in completion order.
Status run_fabric_library_set(const downloads::DownloadEnv& env,
                              std::vector<downloads::CheckedLibraryJob> jobs);
// Every job is attempted; a missing object is left missing.
void run_asset_set(const downloads::DownloadEnv& env,
                   std::vector<downloads::LibraryDownloadJob> jobs, const SetReporter& report);

// The asset objects named by an asset index ("objects" -> name -> {"hash","size"}),
// stored under `objects_dir`/<first two digits>/<hash>. A hash must be 40 hexadecimal
// digits: a member that names another is left out, like an asset that fails to
// download, and the others are kept.
std::vector<downloads::LibraryDownloadJob> asset_jobs_from_index(
    const nlohmann::json& index, const std::filesystem::path& objects_dir);

}  // namespace qx::minecraft
