#pragma once
// Library files whose source publishes no digest in the version data (the loader's
// libraries) are checked against the "<file>.sha1" next to them in the Maven
// repository; they are code the game runs and are never stored unchecked.

#include <string>
#include <string_view>
#include <vector>

#include "downloads/verified_download.h"

namespace qx::downloads {

struct CheckedLibraryJob {
  LibraryDownloadJob file;
  // Where the published SHA-1 lives, used when `file.expected_sha1` is absent;
  // empty for files whose version data gives their digest.
  std::string digest_url;
};

// The published digest's text: its first word, which must be 40 hexadecimal digits.
Result<std::string> parse_published_sha1(std::string_view text, const std::string& label);

// Existing-file shortcut first (no request at all), else the published digest,
// then the verified download.
void download_checked_library_async(const DownloadEnv& env, CheckedLibraryJob job,
                                    std::function<void(Status)> done, StopFlag stop = {});

// Keeps the first job of each destination: several entries may name one file.
template <typename Job, typename DestinationOf>
std::vector<Job> unique_destinations(std::vector<Job> jobs, DestinationOf destination_of);

}  // namespace qx::downloads

#include <unordered_set>

namespace qx::downloads {
template <typename Job, typename DestinationOf>
std::vector<Job> unique_destinations(std::vector<Job> jobs, DestinationOf destination_of) {
  std::unordered_set<std::string> seen;
  seen.reserve(jobs.size());
  std::vector<Job> out;
  out.reserve(jobs.size());
  for (auto& job : jobs)
    if (seen.insert(destination_of(job).lexically_normal().string()).second)
      out.push_back(std::move(job));
  return out;
}
}  // namespace qx::downloads
