/*
 * Streams one HTTP body into a fresh temporary file on the engine thread while the calling thread
 * waits on a promise. A shared Call carries the state between on_head, on_piece and on_done: the
 * file descriptor, the running digest, the byte count and the first reason a callback stopped the
 * transfer. After the wait, the caller closes the file and reads the digest on success, or deletes
 * the file on any other end.
 */
#include "updater/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/result.h"
#include "platform/unique_fd.h"
#include "platform/uuid.h"
#include "updater/update_guards.h"

namespace qx::updater {

namespace {

using Clock = std::chrono::steady_clock;

// Written by the engine thread only, read by the caller after `done`.
struct Call {
  // Points at the caller's hooks, which outlive the call because transfer_to_folder waits for
  // on_done.
  const TransferHooks* hooks = nullptr;
  std::filesystem::path folder;
  std::chrono::milliseconds interval{};
  bool head_seen = false;
  std::optional<TransferEnd> stopped;  // set when a callback ended the transfer
  TransferOutcome out;
  UniqueFd fd;
  Digest digest{DigestKind::Sha256};
  Clock::time_point last_report;
  std::promise<void> done;
};

// A name no other download uses; only this process's user can reach the folder.
Result<std::pair<std::filesystem::path, UniqueFd>> create_temp_in(
    const std::filesystem::path& folder) {
  // Retries only on a name collision (EEXIST), at most 8 times; any other open error is returned
  // at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path path = folder / (".download-" + uuid::random_v4() + ".part");
    // O_EXCL fails if the path exists and O_NOFOLLOW refuses a symlink as the last component, so
    // the file is always newly created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return std::make_pair(std::move(path), UniqueFd(fd));
    if (errno != EEXIST) return err(os_error_text(errno));
  }
  return err(os_error_text(EEXIST));
}

// The status is checked before at_head, and the file is created only after both accept, so a
// refused answer never creates a file.
bool on_head(Call& c, const http::Head& head) {
  c.head_seen = true;
  c.out.status = head.status;
  if (!head.success()) {
    c.stopped = TransferEnd::HttpStatus;
    return false;
  }
  if (c.hooks->at_head) {
    if (auto refusal = c.hooks->at_head(head)) {
      c.stopped = TransferEnd::Refused;
      c.out.error = std::move(*refusal);
      return false;
    }
  }
  auto created = create_temp_in(c.folder);
  if (!created) {
    c.stopped = TransferEnd::OpenFailed;
    c.out.error = created.message();
    return false;
  }
  c.out.file = std::move(created->first);
  c.fd = std::move(created->second);
  // The throttle starts at the head, so the first progress report comes one interval after it.
  c.last_report = Clock::now();
  return true;
}

bool on_piece(Call& c, std::string_view piece) {
  // Cancellation is tested before the piece is counted or written.
  if (c.hooks->cancelled && c.hooks->cancelled()) {
    c.stopped = TransferEnd::Cancelled;
    return false;
  }
  // Keeps only the first four body bytes. For example, pieces "ab" then "cdef" give "abcd".
  if (c.out.head.size() < 4) c.out.head.append(piece.substr(0, 4 - c.out.head.size()));
  c.out.received += piece.size();
  // The cap is tested before the write, so the piece that crosses it never reaches the file.
  if (c.out.received > kMaxUpdateBytes) {
    c.stopped = TransferEnd::TooLarge;
    return false;
  }
  if (Status w = fs::write_all(c.fd.get(), piece); !w.ok()) {
    c.stopped = TransferEnd::WriteFailed;
    c.out.error = w.message();
    return false;
  }
  c.digest.update(piece);
  const auto now = Clock::now();
  // With the default 120 ms, a piece 100 ms after the last report is not reported and one at 130
  // ms is. A final report is not guaranteed.
  if (now - c.last_report >= c.interval) {
    if (c.hooks->progress) c.hooks->progress(c.out.received);
    c.last_report = now;
  }
  return true;
}

}  // namespace

TransferOutcome transfer_to_folder(http::Engine& engine, http::Request request,
                                   const std::filesystem::path& folder, const TransferHooks& hooks,
                                   std::chrono::milliseconds interval) {
  auto call = std::make_shared<Call>();
  call->hooks = &hooks;
  call->folder = folder;
  call->interval = interval;
  auto finished = call->done.get_future();

  http::StreamSink sink;
  sink.on_head = [call](const http::Head& head) { return on_head(*call, head); };
  sink.on_data = [call](std::string_view piece) { return on_piece(*call, piece); };
  sink.on_done = [call](const Status& s) {
    Call& c = *call;
    // A stop chosen by a callback wins over whatever status the transport ends with.
    if (c.stopped) {
      c.out.end = *c.stopped;
    } else if (!s.ok() && !c.head_seen) {
      c.out.end = TransferEnd::NoAnswer;
      c.out.error = s.message();
    } else if (!s.ok()) {
      // A failed end counts as a piece for the cancellation test.
      const bool cancelled = c.hooks->cancelled && c.hooks->cancelled();
      c.out.end = cancelled ? TransferEnd::Cancelled : TransferEnd::Interrupted;
      if (!cancelled) c.out.error = s.message();
    } else {
      c.out.end = TransferEnd::Complete;
    }
    call->done.set_value();
  };
  engine.stream(std::move(request), std::move(sink));
  finished.wait();

  Call& c = *call;
  if (c.out.end == TransferEnd::Complete) {
    // The descriptor is released so that the later reset cannot close it a second time. A failed
    // close turns success into WriteFailed, which then deletes the file.
    if (::close(c.fd.release()) != 0) {
      c.out.end = TransferEnd::WriteFailed;
      c.out.error = os_error_text(errno);
    } else {
      c.out.sha256 = c.digest.finish_hex();
      return std::move(c.out);
    }
  }
  c.fd.reset();
  // Any end other than Complete deletes the temporary file and clears the path.
  if (!c.out.file.empty()) (void)fs::remove_file(c.out.file);
  c.out.file.clear();
  return std::move(c.out);
}

}  // namespace qx::updater
