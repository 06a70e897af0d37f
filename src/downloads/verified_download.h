#pragma once
// One game file fetched over the shared game-file client through the transfer
// kit (file_transfer.h) and stored only after its length and SHA-1 match; four
// attempts with growing pauses between them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/partial_files.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace qx::downloads {

// What the downloads of one operation share: the client (the shared engine and
// the game files' request settings) and the runtime. Bodies stream to disk on
// the engine's thread; the last checks, renames, completions and pauses run on
// the runtime's blocking pool: command bodies wait for their download sets on
// task-pool threads, so the sets must not need those threads.
struct DownloadEnv {
  std::shared_ptr<http::Client> http;
  Runtime* runtime = nullptr;
  asio::thread_pool& workers() const { return runtime->blocking(); }
  // Pause after the n-th failed attempt is (n + 1) times this.
  std::chrono::milliseconds retry_pause{600};
};

// One file of a download set (the library, loader-library and asset jobs).
struct LibraryDownloadJob {
  std::string url;
  std::filesystem::path destination;
  std::optional<std::string> expected_sha1;
  std::optional<std::uint64_t> expected_size;
};

// Cancelled to abandon a download: its request ends, no further attempt starts and
// nothing more is written.
using StopFlag = std::shared_ptr<const http::Cancel>;

inline constexpr unsigned kDownloadAttempts = 4;

// `done` runs once, on a task-pool thread (or at once for the existing-file shortcut).
// `cap` is the cap of the file's kind (transfer_limits.h): a declared size
// above it refuses the job before any request; without a declared size the
// body stops there, or at kGameFileCap when no cap is given.
void download_verified_file_async(const DownloadEnv& env, LibraryDownloadJob job,
                                  std::function<void(Status)> done, StopFlag stop = {},
                                  std::optional<std::uint64_t> cap = std::nullopt);
// Blocking form for the sequential steps of an install; never call it from the blocking pool.
Status download_verified_file(const DownloadEnv& env, const LibraryDownloadJob& job,
                              StopFlag stop = {}, std::optional<std::uint64_t> cap = std::nullopt);

// A small text file (a published digest) fetched with the same attempts and messages,
// returned instead of stored.
void fetch_text_async(const DownloadEnv& env, std::string url, std::string label,
                      std::function<void(Result<std::string>)> done, StopFlag stop = {});

// A non-empty regular file in place (not a link) with the expected size (any
// size when none is given) is taken as it is, without a request.
bool existing_file_accepted(const std::filesystem::path& destination,
                            std::optional<std::uint64_t> expected_size);

// A set's jobs split into the files already in place (existing_file_accepted) and
// the jobs still to run, in list order. The checks run here, one metadata read
// each, without a job or a hop to another thread per file: a warm launch checks
// thousands of files this way.
struct InPlaceSplit {
  std::uint64_t in_place = 0;
  std::vector<LibraryDownloadJob> to_fetch;
};
InPlaceSplit split_in_place(std::vector<LibraryDownloadJob> jobs);
// The file's name when it has one that is valid UTF-8, else the URL.
std::string download_label(const std::filesystem::path& destination, const std::string& url);
// Same length and equal under ASCII case folding; nothing is trimmed.
bool sha1_text_matches(std::string_view computed, std::string_view expected);
// Exactly 40 hexadecimal digits, in either case: a SHA-1 written out.
bool is_sha1_hex(std::string_view text);

}  // namespace qx::downloads
