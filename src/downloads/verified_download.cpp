/*
 * Fetches one game file, or one small text, with up to kDownloadAttempts tries. A file goes
 * through transfer_to_file_async with its declared size, cap and expected SHA-1; a text goes
 * through fetch_answer_async, capped at kTextCap. An Attempts object stays alive through the
 * shared_ptr copies its callbacks hold. On a failed try it words the outcome as a sentence and
 * waits a growing pause on a timer of the blocking pool before trying again. Before any request,
 * the public functions refuse a declared size above the cap and accept an existing file of the
 * right size as done.
 */
#include "downloads/verified_download.h"

#include <sys/stat.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cctype>
#include <future>
#include <system_error>

#include "downloads/answer_fetch.h"
#include "downloads/file_transfer.h"
#include "downloads/transfer_limits.h"
#include "platform/debug_checks.h"
#include "platform/text.h"

namespace qx::downloads {

namespace {

using End = TransferOutcome::End;

// A published digest is one line of text.
constexpr std::uint64_t kTextCap = 64ull * 1024;

// What one attempt fetches: a file through the kit, or a small text into memory.
struct Target {
  std::optional<LibraryDownloadJob> file;  // none: a text
  std::uint64_t cap = kGameFileCap;        // a file's, when it declares no size
  std::string url;
  std::string label;
};

// The shift gives whole KiB, rounded down: a cap of 65536 reads "64 KiB", and a cap of 1500 reads
// "1 KiB".
std::string larger_than_allowed(const std::string& label, std::uint64_t cap) {
  return "Download of " + label + " is larger than the " + std::to_string(cap >> 10) +
         " KiB allowed.";
}

// The attempt's sentence for an outcome that failed.
std::string attempt_error(const Target& t, const TransferOutcome& o) {
  const std::string& label = t.label;
  switch (o.end) {
    case End::NoAnswer:
      return "Network error fetching " + label + ": " + o.error;
    case End::HttpStatus:
      return "HTTP " + std::to_string(o.status) + " downloading " + label;
    case End::Interrupted:
      return "Stream interrupted while downloading " + label + " (" + t.url + "): " + o.error;
    case End::TooLarge:
    case End::Short:
      // With a declared size, both too many and too few bytes read as an incomplete download, e.g.
      // "got 900 of 1000 bytes". Without one, only the cap can have been passed, so the sentence
      // names the file's cap, or kTextCap for a text.
      if (t.file && t.file->expected_size)
        return "Incomplete download for " + label + " (got " + std::to_string(o.received) + " of " +
               std::to_string(*t.file->expected_size) + " bytes)";
      return larger_than_allowed(label, t.file ? t.cap : kTextCap);
    case End::DigestMismatch:
      return "SHA-1 mismatch for " + label;
    case End::Cancelled:
      return "Download of " + label + " was stopped.";
    case End::WriteFailed:
      return "Write failed for " + label + ": " + o.error;
    case End::PlaceFailed:
      return "Rename failed for " + label + ": " + o.error;
    // A refusal keeps the outcome's own error text as the whole sentence.
    case End::Refused:
    case End::Complete:
      break;
  }
  return o.error;
}

// Runs the four attempts of one fetch, each through the transfer kit.
class Attempts : public std::enable_shared_from_this<Attempts> {
 public:
  using TextDone = std::function<void(Result<std::string>)>;

  Attempts(const DownloadEnv& env, Target target, std::function<void(Status)> done,
           TextDone text_done, StopFlag stop)
      : env_(env),
        target_(std::move(target)),
        done_(std::move(done)),
        text_done_(std::move(text_done)),
        stop_(std::move(stop)) {}

  void start() {
    // A stop given before a try ends it with the same sentence a Cancelled outcome gets, and no
    // request is made.
    if (stopped()) return end(err("Download of " + target_.label + " was stopped."));
    http::Request request = env_.http->get(target_.url);
    request.cancel = stop_;
    auto self = shared_from_this();
    if (!target_.file) {
      AnswerOptions options;
      options.cap = kTextCap;
      options.success_only = true;
      fetch_answer_async(
          env_.http->engine(), std::move(request), options, [self](TransferOutcome o) {
            asio::post(self->env_.workers(),
                       [self, o = std::move(o)]() mutable { self->on_outcome(std::move(o)); });
          });
      return;
    }
    const LibraryDownloadJob& job = *target_.file;
    FileTransfer file;
    file.target = job.destination;
    file.size = job.expected_size;
    file.cap = target_.cap;
    if (job.expected_sha1) {
      file.hash = DigestKind::Sha1;
      file.expected_digest = job.expected_sha1;
    }
    file.attempt = attempt_;
    transfer_to_file_async(env_.http->engine(), std::move(request), std::move(file), env_.workers(),
                           [self](TransferOutcome o) { self->on_outcome(std::move(o)); });
  }

 private:
  bool stopped() const { return stop_ && stop_->cancelled(); }

  // On the blocking pool.
  void on_outcome(TransferOutcome o) {
    // The body is kept only for a text: for a file, end passes only ok() to done_ and ignores
    // text_.
    if (o.ok()) {
      text_ = std::move(o.body);
      return end(ok());
    }
    const std::string error = attempt_error(target_, o);
    // A refused address is refused again: only a fault may pass on a retry.
    if (attempt_ + 1 >= kDownloadAttempts || stopped() || o.end == End::Refused)
      return end(err(error));
    const auto pause = env_.retry_pause * (attempt_ + 1);
    ++attempt_;
    // The handler captures the timer so it lives until the wait ends, and captures self so the
    // object lives across the pause. A wait that ends with an error starts nothing.
    auto timer = std::make_shared<asio::steady_timer>(env_.workers(), pause);
    timer->async_wait([self = shared_from_this(), timer](const std::error_code& ec) {
      if (!ec) self->start();
    });
  }

  // The public functions set exactly one of the two callbacks. Each is moved out and nulled before
  // it runs, so a second end calls nothing. A failure reaches the text caller as its message only.
  void end(Status s) {
    if (text_done_) {
      auto done = std::move(text_done_);
      text_done_ = nullptr;
      if (!s.ok()) return done(Error(s.message()));
      return done(std::move(text_));
    }
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(s));
  }

  DownloadEnv env_;
  Target target_;
  std::function<void(Status)> done_;
  TextDone text_done_;
  StopFlag stop_;
  // Failed tries so far, counted from 0; the transfer is also given this number.
  unsigned attempt_ = 0;
  std::string text_;
};

}  // namespace

bool existing_file_accepted(const std::filesystem::path& destination,
                            std::optional<std::uint64_t> expected_size) {
  // One metadata read: a launch checks thousands of files this way. A link is
  // not taken: only regular files are read or replaced at a download's target.
  struct stat st {};
  // lstat fails for a missing path. An empty file is never accepted, even when zero bytes were
  // declared.
  if (::lstat(destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  // Only the size is compared; the SHA-1 is not read here.
  return !expected_size || static_cast<std::uint64_t>(st.st_size) == *expected_size;
}

InPlaceSplit split_in_place(std::vector<LibraryDownloadJob> jobs) {
  InPlaceSplit split;
  // Jobs not yet in place are moved, in list order, into to_fetch.
  for (auto& job : jobs) {
    if (existing_file_accepted(job.destination, job.expected_size))
      ++split.in_place;
    else
      split.to_fetch.push_back(std::move(job));
  }
  return split;
}

std::string download_label(const std::filesystem::path& destination, const std::string& url) {
  std::string name = destination.filename().string();
  // An empty name, e.g. for a destination ending in a separator, falls back to the URL.
  if (name.empty() || !text::is_valid_utf8(name)) return url;
  return name;
}

bool sha1_text_matches(std::string_view computed, std::string_view expected) {
  // Only case may differ: "AB12" matches "ab12", but a trailing newline changes the length and
  // fails.
  return computed.size() == expected.size() && text::equals_ignore_ascii_case(computed, expected);
}

bool is_sha1_hex(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           // The cast to unsigned char keeps bytes above 127 from reaching isxdigit as negative
           // values.
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

void download_verified_file_async(const DownloadEnv& env, LibraryDownloadJob job,
                                  std::function<void(Status)> done, StopFlag stop,
                                  std::optional<std::uint64_t> cap) {
  // This cap check runs before the in-place check, so an oversized declaration is refused even
  // when a file of that size is present.
  if (cap && job.expected_size && *job.expected_size > *cap)
    return done(err(larger_than_allowed(download_label(job.destination, job.url), *cap)));
  if (existing_file_accepted(job.destination, job.expected_size)) return done(ok());
  if (job.destination.has_parent_path()) {
    std::error_code ec;
    // An error here is dropped; the attempt then reports its own end.
    std::filesystem::create_directories(job.destination.parent_path(), ec);
  }
  Target target;
  // The URL and label are taken before the job is moved into the target.
  target.url = job.url;
  target.label = download_label(job.destination, job.url);
  target.file = std::move(job);
  target.cap = cap.value_or(kGameFileCap);
  std::make_shared<Attempts>(env, std::move(target), std::move(done), nullptr, std::move(stop))
      ->start();
}

Status download_verified_file(const DownloadEnv& env, const LibraryDownloadJob& job, StopFlag stop,
                              std::optional<std::uint64_t> cap) {
  // The completion runs on the blocking pool, so a caller waiting here on a pool thread could hold
  // the very thread it waits for.
  QX_CHECK_NOT_ON_POOL(env.workers(), "A verified download");
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  download_verified_file_async(
      env, job, [promise](Status s) { promise->set_value(std::move(s)); }, std::move(stop), cap);
  return future.get();
}

void fetch_text_async(const DownloadEnv& env, std::string url, std::string label,
                      std::function<void(Result<std::string>)> done, StopFlag stop) {
  // Leaving target.file empty selects the text path; attempt_error then names kTextCap instead of
  // the target's cap.
  Target target;
  target.url = std::move(url);
  target.label = std::move(label);
  std::make_shared<Attempts>(env, std::move(target), nullptr, std::move(done), std::move(stop))
      ->start();
}

}  // namespace qx::downloads
