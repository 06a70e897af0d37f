#pragma once
// One streamed self-updater download: the answer's body goes into a new
// temporary file (O_EXCL, 0600) in a given folder while it is counted against
// the 200 MiB cap, its first four bytes kept and its SHA-256 computed. The
// caller judges the outcome and renames the file to its name only when it
// accepts it, so an earlier file of that name survives every failed attempt.
//
// The sink runs on the engine thread: the per-piece work is a write to the
// page cache and a hash update; the cancellation test and the throttled
// progress report are the caller's hooks and must stay short. The calling
// thread waits for the end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/http.h"

namespace qx::updater {

struct TransferHooks {
  // At a 2xx head, before the file exists: a sentence refuses the body.
  std::function<std::optional<std::string>(const http::Head&)> at_head;
  // Asked first for every piece of the body, and for a failed end of it.
  std::function<bool()> cancelled;
  // While data arrives, at most once per interval.
  std::function<void(std::uint64_t received)> progress;
};

enum class TransferEnd {
  Complete,     // the whole body is in `file`
  NoAnswer,     // no head arrived; `error` is the transport's text
  HttpStatus,   // a head outside 200..299; `status` holds it
  Refused,      // `at_head` refused; `error` is its sentence
  OpenFailed,   // the temporary file could not be made; `error` is the system's text
  Cancelled,    // `cancelled` said yes
  Interrupted,  // the body failed; `error` is the transport's text
  TooLarge,     // more than kMaxUpdateBytes arrived
  WriteFailed,  // a write failed; `error` is the system's text
};

struct TransferOutcome {
  TransferEnd end = TransferEnd::Complete;
  int status = 0;
  std::string error;
  std::uint64_t received = 0;
  std::string head;            // up to the first four body bytes
  std::string sha256;          // lower-case hex, when complete
  std::filesystem::path file;  // the closed temporary file, when complete
};

// Every end but Complete leaves no file behind.
TransferOutcome transfer_to_folder(
    http::Engine& engine, http::Request request, const std::filesystem::path& folder,
    const TransferHooks& hooks,
    std::chrono::milliseconds interval = std::chrono::milliseconds(120));

}  // namespace qx::updater
