#include "downloads/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <utility>

#include "downloads/first_url.h"
#include "downloads/partial_files.h"
#include "downloads/transfer_limits.h"
#include "platform/fs.h"
#include "platform/result.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace qx::downloads {

namespace {

using End = TransferOutcome::End;

// The most of a refusal's body read (and dropped) to keep its connection.
constexpr std::uint64_t kRefusalBodyKept = 64ull * 1024;

std::string name_of(const std::filesystem::path& target) {
  return text::lossy_utf8(target.filename().string());
}

// A sentence when something other than a regular file stands at `target`.
std::optional<std::string> in_the_way(const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return not_regular_text(target);
}

// One transfer's state. The engine thread owns it until `on_done`; then the
// finishing thread does. Only `received` is read by the waiting thread meanwhile.
struct Stream {
  FileTransfer file;
  std::uint64_t limit = 0;
  std::filesystem::path temp;
  UniqueFd fd;
  std::optional<Digest> digest;
  std::shared_ptr<http::Cancel> cancel;
  std::atomic<std::uint64_t> received{0};
  // Engine thread: a redirect target that the allow-list refused.
  std::string refused_redirect;
  std::optional<End> stopped;
  std::uint64_t over = 0;       // the announced or arrived count that passed the limit
  bool refused_status = false;  // a head outside 200..299: its body is dropped
  std::uint64_t dropped = 0;
  Status transport;
  TransferOutcome out;

  bool stop(End end, std::string error = {}) {
    stopped = end;
    out.error = std::move(error);
    return false;
  }

  bool on_head(const http::Head& head) {
    out.status = head.status;
    out.url = head.url;
    // A refusal's short body is read and dropped, so that its connection can
    // serve the next request (a retry, the next file) instead of being closed.
    if (!head.success()) {
      refused_status = true;
      return true;
    }
    if (file.at_head) {
      if (auto refusal = file.at_head(head)) return stop(End::Refused, std::move(*refusal));
    }
    if (head.content_length && *head.content_length > limit) {
      over = *head.content_length;
      return stop(End::TooLarge, too_large());
    }
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, file.mode));
    if (!fd) return stop(End::WriteFailed, os_error_text(errno));
    return true;
  }

  bool on_data(std::string_view piece) {
    if (cancel->cancelled()) return stop(End::Cancelled);
    if (refused_status) {
      dropped += piece.size();
      return dropped <= kRefusalBodyKept || stop(End::HttpStatus);
    }
    const std::uint64_t have = received.load(std::memory_order_relaxed);  // this thread's own
    if (piece.size() > limit - have) {
      over = have + piece.size();
      return stop(End::TooLarge, too_large());
    }
    if (Status w = fs::write_all(fd.get(), piece); !w.ok())
      return stop(End::WriteFailed, w.message());
    if (digest) digest->update(piece);
    if (out.first_bytes.size() < TransferOutcome::kFirstBytes)
      out.first_bytes.append(
          piece.substr(0, TransferOutcome::kFirstBytes - out.first_bytes.size()));
    // Release: what the head hook wrote is visible to a progress reader that sees the count.
    received.store(have + piece.size(), std::memory_order_release);
    return true;
  }

  std::string too_large() const {
    return name_of(file.target) + " is larger than " + std::to_string(limit) + " bytes.";
  }

  void discard() {
    fd.reset();
    if (!temp.empty()) ::unlink(temp.c_str());
  }

  TransferOutcome fail(End end, std::string error = {}) {
    discard();
    out.end = end;
    if (!error.empty()) out.error = std::move(error);
    return std::move(out);
  }

  // After the engine's last word: the remaining checks and the rename.
  TransferOutcome finish() {
    out.received = over != 0 ? over : received.load(std::memory_order_relaxed);
    if (stopped) return fail(*stopped);
    if (refused_status) return fail(End::HttpStatus);
    if (!transport.ok()) {
      if (!refused_redirect.empty()) {
        out.url = refused_redirect;
        return fail(End::Refused, transport.message());
      }
      if (cancel->cancelled()) return fail(End::Cancelled);
      return fail(out.status == 0 ? End::NoAnswer : End::Interrupted, transport.message());
    }
    // Data the kernel could not write back is a write error like any other.
    if (::close(fd.release()) != 0) return fail(End::WriteFailed, os_error_text(errno));
    if (file.size && out.received != *file.size) return fail(End::Short);
    if (digest) out.digest = digest->finish_hex();
    if (file.before_rename) {
      if (auto refusal = file.before_rename(out)) return fail(End::Refused, std::move(*refusal));
    }
    if (file.expected_digest &&
        (out.digest.size() != file.expected_digest->size() ||
         !text::equals_ignore_ascii_case(out.digest, *file.expected_digest)))
      return fail(End::DigestMismatch);
    const auto place = [&]() -> Status {
      if (auto why = in_the_way(file.target)) return err(std::move(*why));
      if (::rename(temp.c_str(), file.target.c_str()) != 0) return err(os_error_text(errno));
      return ok();
    };
    if (Status placed = file.place_under ? file.place_under(place) : place(); !placed.ok())
      return fail(End::PlaceFailed, placed.message());
    out.end = End::Complete;
    return std::move(out);
  }
};

// Checks what can be checked before a request goes out, and arms the request.
// Null with `early` set when the transfer ends before it starts.
std::shared_ptr<Stream> prepare(http::Request& request, FileTransfer file, TransferOutcome& early) {
  const auto refuse = [&](End end, std::string error) {
    early.end = end;
    early.error = std::move(error);
    return nullptr;
  };
  if (auto refusal = first_url_refusal(request, file.allowed_url)) {
    early.url = request.url;  // named by the host the fetch would have reached
    return refuse(End::Refused, std::move(*refusal));
  }
  if (auto why = in_the_way(file.target)) return refuse(End::PlaceFailed, std::move(*why));

  auto s = std::make_shared<Stream>();
  s->limit = file.size ? *file.size : (file.cap != 0 ? file.cap : kGameFileCap);
  s->temp = new_partial_path(file.target, file.attempt);
  if (file.hash) s->digest.emplace(*file.hash);
  s->cancel = std::make_shared<http::Cancel>(request.cancel);
  request.cancel = s->cancel;
  request.total_timeout = file.deadline.value_or(deadline_for(s->limit));
  if (file.allowed_url) {
    request.redirect_allowed = [allowed = file.allowed_url,
                                s = std::weak_ptr<Stream>(s)](std::string_view url) {
      if (allowed(url)) return true;
      // The first refusal is the target: the judge may ask again on its default port.
      if (auto stream = s.lock(); stream && stream->refused_redirect.empty())
        stream->refused_redirect = std::string(url);
      return false;
    };
  }
  s->file = std::move(file);
  return s;
}

http::StreamSink sink_for(const std::shared_ptr<Stream>& s, std::function<void()> ended) {
  http::StreamSink sink;
  sink.on_head = [s](const http::Head& head) { return s->on_head(head); };
  sink.on_data = [s](std::string_view piece) { return s->on_data(piece); };
  sink.on_done = [s, ended = std::move(ended)](Status st) {
    s->transport = std::move(st);
    ended();
  };
  return sink;
}

}  // namespace

std::string not_regular_text(const std::filesystem::path& target) {
  return name_of(target) + " is not a regular file, so it is left alone.";
}

TransferOutcome transfer_to_file(http::Engine& engine, http::Request request, FileTransfer file) {
  TransferOutcome early;
  const auto s = prepare(request, std::move(file), early);
  if (!s) return early;
  auto ended = std::make_shared<std::promise<void>>();
  auto finished = ended->get_future();
  engine.stream(std::move(request), sink_for(s, [ended] { ended->set_value(); }));

  const FileTransfer& f = s->file;
  std::uint64_t reported = 0;
  while (finished.wait_for(f.interval) != std::future_status::ready) {
    if (f.cancelled && f.cancelled()) s->cancel->cancel();
    const std::uint64_t now = s->received.load(std::memory_order_acquire);
    if (f.progress && now != reported) {
      f.progress(now);
      reported = now;
    }
  }
  return s->finish();
}

void transfer_to_file_async(http::Engine& engine, http::Request request, FileTransfer file,
                            asio::thread_pool& finish_on,
                            std::function<void(TransferOutcome)> done) {
  TransferOutcome early;
  auto s = prepare(request, std::move(file), early);
  if (!s) {
    asio::post(finish_on, [done = std::move(done), early = std::move(early)]() mutable {
      done(std::move(early));
    });
    return;
  }
  auto ended = [s, &finish_on, done = std::move(done)]() mutable {
    asio::post(finish_on, [s, done = std::move(done)] { done(s->finish()); });
  };
  engine.stream(std::move(request), sink_for(s, std::move(ended)));
}

}  // namespace qx::downloads
