#pragma once
// The one way a download reaches the disk. The answer's body streams into a
// new temporary file beside the target (see partial_files.h) while it is
// counted and hashed; it stops at the declared size (or the caller's cap when
// none is declared), at the total deadline, at the stall limit and at the stop
// signal; and the file takes the target's name only when its size and digest
// are accepted. Whatever the end, no temporary file is left behind, and only a
// regular file (or nothing) is ever replaced at the target: a link, a FIFO or a
// folder standing there refuses the download before it starts.
//
//   downloads::FileTransfer file;
//   file.target = mods_dir / "sodium.jar";
//   file.size = 824;                                 // or file.cap without a size
//   file.hash = DigestKind::Sha1;
//   file.expected_digest = "9a0f…";
//   file.allowed_url = [&](std::string_view u) { return trusted(u); };  // and redirects
//   TransferOutcome t = downloads::transfer_to_file(engine, client.get(url), file);
//   if (!t.ok()) return err(word(t));                // the caller's sentence per End
//
// Threads: body pieces are written and hashed on the HTTP engine's thread (a
// write to the page cache and a digest update); the last checks and the rename
// run on the waiting thread (blocking form) or on `finish_on` (asynchronous
// form). Progress and the `cancelled` test run on the waiting thread.

#include <sys/types.h>

#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/transfer_outcome.h"
#include "platform/digest.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::downloads {

struct FileTransfer {
  std::filesystem::path target;
  // The body must be exactly this long; it is also the cap.
  std::optional<std::uint64_t> size;
  // The most bytes taken when no size is declared (must then be set).
  std::uint64_t cap = 0;
  // Computed while the body streams; `expected_digest` (hex, case ignored,
  // nothing trimmed) must then match it.
  std::optional<DigestKind> hash;
  std::optional<std::string> expected_digest;
  mode_t mode = 0644;
  // Names the temporary file (the game files' retries count it up).
  unsigned attempt = 0;
  // The whole exchange; when absent, deadline_for() of the size or the cap.
  std::optional<std::chrono::milliseconds> deadline;
  // Judges the first URL and every redirect, besides the rules every URL is
  // judged by (first_url.h); a refusal ends as Refused.
  std::function<bool(std::string_view url)> allowed_url;
  // On the engine thread, at a success head, before the file exists: a
  // sentence refuses the body.
  std::function<std::optional<std::string>(const http::Head&)> at_head;
  // After the size check and before the digest check: a sentence refuses the
  // file (it is removed).
  std::function<std::optional<std::string>(const TransferOutcome&)> before_rename;
  // Runs the final placement (`place`: the check of what stands at the target
  // and the rename) inside the caller's own condition, e.g. under a lock while
  // the folder's owner still exists; its failure ends as PlaceFailed with its
  // sentence, and the file is removed. Empty: placed as it is.
  std::function<Status(const std::function<Status()>& place)> place_under;
  // Blocking form only, on the waiting thread: the bytes taken so far, at most
  // once per interval and whenever the count changed; and the stop test, asked
  // as often.
  std::function<void(std::uint64_t received)> progress;
  std::function<bool()> cancelled;
  std::chrono::milliseconds interval{120};
};

// "<target's name> is not a regular file, so it is left alone."
std::string not_regular_text(const std::filesystem::path& target);

// Blocking: waits on the calling thread, never the engine's.
TransferOutcome transfer_to_file(http::Engine& engine, http::Request request, FileTransfer file);

// Asynchronous: `done` runs once, on `finish_on`. `progress` and `cancelled`
// are not used; `request.cancel` stops it.
void transfer_to_file_async(http::Engine& engine, http::Request request, FileTransfer file,
                            asio::thread_pool& finish_on,
                            std::function<void(TransferOutcome)> done);

}  // namespace qx::downloads
