/*
 * Runs a launch's download sets through a window of concurrent transfers. Library and asset jobs
 * go through run_counted_set, which keeps one job per destination, reports the files already in
 * place as the first ones finished, then reports each completed download with a running count out
 * of the total. Fabric library jobs use the same window with no reporting, and
 * asset_jobs_from_index turns an asset index into jobs, keeping only entries whose hash is a SHA-1
 * digest that resolves inside the objects folder.
 */
#include "minecraft/launch/launch_download_sets.h"

#include "downloads/download_window.h"
#include "downloads/json_fetch.h"
#include "minecraft/launch/launcher_state.h"
#include "minecraft/versions/game_hosts.h"
#include "platform/json/member.h"
#include "platform/safe_path.h"

namespace qx::minecraft {

namespace {

// The key for unique_destinations: two jobs that write the same file count as one.
const std::filesystem::path& destination_of(const downloads::LibraryDownloadJob& job) {
  return job.destination;
}

std::vector<Status> run_counted_set(
    const downloads::DownloadEnv& env, std::vector<downloads::LibraryDownloadJob> jobs,
    std::size_t window,
    std::optional<downloads::SetReport> (*report_for)(std::uint64_t, std::uint64_t),
    const SetReporter& report) {
  auto split =
      downloads::split_in_place(downloads::unique_destinations(std::move(jobs), destination_of));
  // The total counts both kinds of file. With 3 in place and 7 to fetch, counts 1 to 3 are
  // reported at once and 4 to 10 as downloads finish; a count for which report_for gives no report
  // sends nothing.
  const std::uint64_t total = split.in_place + split.to_fetch.size();
  // The files in place are the first ones done, and reported as such.
  for (std::uint64_t d = 1; d <= split.in_place; ++d)
    if (auto r = report_for(d, total); r && report) report(*r);
  // Shared so that every copy of the start callback indexes the same job vector.
  auto unique =
      std::make_shared<std::vector<downloads::LibraryDownloadJob>>(std::move(split.to_fetch));
  // Touched on the window's strand only, so each count is seen once and in order.
  auto finished = std::make_shared<std::uint64_t>(split.in_place);
  downloads::WindowCallbacks cb;
  cb.start = [env, unique](std::size_t i, std::function<void(Status)> finish) {
    downloads::download_verified_file_async(env, (*unique)[i], std::move(finish));
  };
  // `report` is captured by reference, so it stays valid only while this call runs; the index and
  // status of the finished job are not used, so a failure advances the count like a success.
  cb.on_finish = [finished, total, report_for, &report](std::size_t, const Status&) {
    const std::uint64_t d = ++*finished;
    if (auto r = report_for(d, total); r && report) report(*r);
  };
  // One status per fetched job; the callers decide what a failure means.
  return downloads::run_download_window(*env.runtime, unique->size(), window, std::move(cb));
}

}  // namespace

SetReporter launcher_status_reporter(LauncherState& launcher, EventSink& app,
                                     std::string profile_id,
                                     std::optional<std::string> server_address) {
  return [&launcher, &app, profile_id = std::move(profile_id),
          server_address = std::move(server_address)](const downloads::SetReport& r) {
    LauncherStatus status;
    status.state = "downloading";
    status.profile_id = profile_id;
    status.message = r.message;
    status.progress = r.progress;
    status.server_address = server_address;
    set_launcher_status(launcher, app, std::move(status));
  };
}

Status run_library_set(const downloads::DownloadEnv& env,
                       std::vector<downloads::LibraryDownloadJob> jobs, const SetReporter& report) {
  // In-place files yield no status, so only a fetched job can fail the set.
  return downloads::first_failure(run_counted_set(env, std::move(jobs), kLibrarySetWindow,
                                                  &downloads::library_set_report, report));
}

void run_asset_set(const downloads::DownloadEnv& env,
                   std::vector<downloads::LibraryDownloadJob> jobs, const SetReporter& report) {
  // The statuses are dropped: a failed asset leaves its object missing and the launch goes on.
  run_counted_set(env, std::move(jobs), kAssetSetWindow, &downloads::asset_set_report, report);
}

Status run_fabric_library_set(const downloads::DownloadEnv& env,
                              std::vector<downloads::CheckedLibraryJob> jobs) {
  // Keyed on the nested file destination; there is no in-place split here, so the caller must
  // leave out the files that already exist.
  auto unique =
      std::make_shared<std::vector<downloads::CheckedLibraryJob>>(downloads::unique_destinations(
          std::move(jobs),
          [](const downloads::CheckedLibraryJob& j) -> const std::filesystem::path& {
            return j.file.destination;
          }));
  downloads::WindowCallbacks cb;
  cb.start = [env, unique](std::size_t i, std::function<void(Status)> finish) {
    downloads::download_checked_library_async(env, (*unique)[i], std::move(finish));
  };
  return downloads::first_failure(
      downloads::run_download_window(*env.runtime, unique->size(), kFabricSetWindow, cb));
}

std::vector<downloads::LibraryDownloadJob> asset_jobs_from_index(
    const nlohmann::json& index, const std::filesystem::path& objects_dir) {
  std::vector<downloads::LibraryDownloadJob> jobs;
  const nlohmann::json& objects = json::member(index, "objects");
  // An index without an "objects" object yields no jobs.
  if (!objects.is_object()) return jobs;
  jobs.reserve(objects.size());
  for (const auto& object : objects) {
    const auto hash = json::string_member(object, "hash");
    // Anything but a digest could name a path outside the objects folder.
    if (!hash || !downloads::is_sha1_hex(*hash)) continue;
    const std::string& h = *hash;
    // The hash "ab12…" gives "ab/ab12…", used both as the URL suffix and as the path under the
    // objects folder.
    const std::string rel = h.substr(0, 2) + "/" + h;
    auto destination = join_inside(objects_dir, rel);
    // An entry whose path does not resolve inside the objects folder is skipped.
    if (!destination) continue;
    downloads::LibraryDownloadJob job;
    job.url = std::string(kAssetObjectsBase) + rel;
    job.destination = std::move(*destination);
    job.expected_sha1 = h;
    job.expected_size = json::size_member(object, "size");
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace qx::minecraft
