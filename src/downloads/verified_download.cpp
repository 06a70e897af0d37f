#include "downloads/verified_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cctype>
#include <future>
#include <system_error>

#include "platform/debug_checks.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::downloads {

namespace {

std::string next_call_token() {
  static std::atomic<std::uint64_t> seq{0};
  return std::to_string(::getpid()) + "-" + std::to_string(seq.fetch_add(1) + 1);
}

// Runs the four attempts of one fetch. `accept` stores a body that passed the
// checks; its failure fails the attempt like any other.
class Attempts : public std::enable_shared_from_this<Attempts> {
 public:
  using Accept = std::function<Status(std::string&& body, unsigned attempt)>;

  Attempts(const DownloadEnv& env, std::string url, std::string label,
           std::optional<std::uint64_t> size, std::optional<std::string> sha1, Accept accept,
           std::function<void(Status)> done, StopFlag stop)
      : env_(env),
        url_(std::move(url)),
        label_(std::move(label)),
        size_(size),
        sha1_(std::move(sha1)),
        accept_(std::move(accept)),
        done_(std::move(done)),
        stop_(std::move(stop)) {}

  void start() {
    if (stopped()) return finish(err("Download of " + label_ + " was stopped."));
    auto self = shared_from_this();
    env_.http->get(
        url_,
        [self](GameHttpResponse r) {
          // Digest and disk work leave the engine's thread.
          asio::post(self->env_.workers(),
                     [self, r = std::move(r)]() mutable { self->on_response(std::move(r)); });
        },
        stop_);
  }

 private:
  bool stopped() const { return stop_ && stop_->cancelled(); }

  Status check_and_accept(GameHttpResponse& r) {
    using F = GameHttpResponse::Failure;
    if (r.failure == F::Transport) return err("Network error fetching " + label_ + ": " + r.error);
    if (!r.success_status())
      return err("HTTP " + std::to_string(r.status) + " downloading " + label_);
    if (r.failure == F::BodyRead)
      return err("Stream interrupted while downloading " + label_ + " (" + url_ + "): " + r.error);
    if (size_ && r.body.size() != *size_)
      return err("Incomplete download for " + label_ + " (got " + std::to_string(r.body.size()) +
                 " of " + std::to_string(*size_) + " bytes)");
    if (sha1_ && !sha1_text_matches(sha1_hex(r.body), *sha1_))
      return err("SHA-1 mismatch for " + label_);
    if (stopped()) return err("Download of " + label_ + " was stopped.");
    return accept_(std::move(r.body), attempt_);
  }

  void on_response(GameHttpResponse r) {
    Status s = check_and_accept(r);
    r.body.clear();
    r.body.shrink_to_fit();
    if (s.ok()) return finish(ok());
    last_error_ = s.message();
    if (attempt_ + 1 >= kDownloadAttempts || stopped()) return finish(err(last_error_));
    const auto pause = env_.retry_pause * (attempt_ + 1);
    ++attempt_;
    auto timer = std::make_shared<asio::steady_timer>(env_.workers(), pause);
    timer->async_wait([self = shared_from_this(), timer](const std::error_code& ec) {
      if (!ec) self->start();
    });
  }

  void finish(Status s) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(s));
  }

  DownloadEnv env_;
  std::string url_, label_;
  std::optional<std::uint64_t> size_;
  std::optional<std::string> sha1_;
  Accept accept_;
  std::function<void(Status)> done_;
  StopFlag stop_;
  unsigned attempt_ = 0;
  std::string last_error_;
};

Status write_through_temp(const std::filesystem::path& dest, const std::string& label,
                          const std::string& token, std::string&& body, unsigned attempt) {
  const auto tmp = attempt_temp_path(dest, attempt, token);
  if (Status w = fs::write_file(tmp, body); !w.ok()) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return err("Write failed for " + label + ": " + w.message());
  }
  // rename(2) replaces the old file in one step, so the destination is never missing.
  if (Status r = fs::rename_replace(tmp, dest); !r.ok()) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return err("Rename failed for " + label + ": " + r.message());
  }
  return ok();
}

}  // namespace

bool existing_file_accepted(const std::filesystem::path& destination,
                            std::optional<std::uint64_t> expected_size) {
  // One metadata read: a launch checks thousands of files this way.
  struct stat st {};
  if (::stat(destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  return !expected_size || static_cast<std::uint64_t>(st.st_size) == *expected_size;
}

InPlaceSplit split_in_place(std::vector<LibraryDownloadJob> jobs) {
  InPlaceSplit split;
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
  if (name.empty() || !text::is_valid_utf8(name)) return url;
  return name;
}

bool sha1_text_matches(std::string_view computed, std::string_view expected) {
  return computed.size() == expected.size() && text::equals_ignore_ascii_case(computed, expected);
}

bool is_sha1_hex(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::filesystem::path attempt_temp_path(const std::filesystem::path& destination, unsigned attempt,
                                        std::string_view call_token) {
  const std::string name = destination.filename().string();
  const std::size_t dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string tmp = stem + ".tmp." + std::to_string(attempt);
  if (!call_token.empty()) tmp += "." + std::string(call_token);
  return destination.parent_path() / tmp;
}

void download_verified_file_async(const DownloadEnv& env, LibraryDownloadJob job,
                                  std::function<void(Status)> done, StopFlag stop) {
  if (existing_file_accepted(job.destination, job.expected_size)) return done(ok());
  if (job.destination.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(job.destination.parent_path(), ec);
  }
  std::string label = download_label(job.destination, job.url);
  auto accept = [dest = job.destination, label, token = next_call_token()](std::string&& body,
                                                                           unsigned attempt) {
    return write_through_temp(dest, label, token, std::move(body), attempt);
  };
  std::make_shared<Attempts>(env, std::move(job.url), std::move(label), job.expected_size,
                             std::move(job.expected_sha1), std::move(accept), std::move(done),
                             std::move(stop))
      ->start();
}

Status download_verified_file(const DownloadEnv& env, const LibraryDownloadJob& job,
                              StopFlag stop) {
  QX_CHECK_NOT_ON_POOL(env.workers(), "A verified download");
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  download_verified_file_async(
      env, job, [promise](Status s) { promise->set_value(std::move(s)); }, std::move(stop));
  return future.get();
}

void fetch_text_async(const DownloadEnv& env, std::string url, std::string label,
                      std::function<void(Result<std::string>)> done, StopFlag stop) {
  auto text = std::make_shared<std::string>();
  auto accept = [text](std::string&& body, unsigned) {
    *text = std::move(body);
    return ok();
  };
  auto finish = [text, done = std::move(done)](const Status& s) {
    if (!s.ok()) return done(Error(s.message()));
    done(std::move(*text));
  };
  std::make_shared<Attempts>(env, std::move(url), std::move(label), std::nullopt, std::nullopt,
                             std::move(accept), std::move(finish), std::move(stop))
      ->start();
}

}  // namespace qx::downloads
