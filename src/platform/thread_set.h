#pragma once
// Threads that belong to one owner and end with it, so that none outlives the
// process's exit or the owner it works for. Each body is handed the set's stop
// signal; stop_and_join (also the destructor) raises it and joins every thread.
// A body returns soon after the stop: it sleeps with `sleep_for`, waits on a
// `std::condition_variable_any` with `token()`, and polls `fd()` beside the
// descriptors it blocks on (a pipe, a pidfd).
//
// Threads: start and stop_and_join may be called from any thread. A thread of
// the set that ends up calling stop_and_join (its owner's last reference let go
// there) is left to finish on its own rather than waiting for itself.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qx {

class StopSignal {
 public:
  // A signal that is never raised, for a body run outside a set.
  StopSignal() = default;

  bool stop_requested() const { return token_.stop_requested(); }
  // Sleeps for `d` unless the stop comes first; true when it has come.
  bool sleep_for(std::chrono::nanoseconds d) const;
  const std::stop_token& token() const { return token_; }
  // Readable once the stop has come; -1 for a signal that is never raised.
  int fd() const { return fd_; }

 private:
  friend class ThreadSet;
  StopSignal(std::stop_token token, int fd) : token_(std::move(token)), fd_(fd) {}

  std::stop_token token_;
  int fd_ = -1;
};

class ThreadSet {
 public:
  using Body = std::function<void(const StopSignal&)>;

  ThreadSet();
  ~ThreadSet();
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  // Runs `body` on a new thread of the set. Fails when the system refuses a
  // thread, or once the set has been stopped. Threads that have finished are
  // joined here, so a long-lived set holds only the ones still running.
  Status start(Body body);
  // Raises the stop and joins every thread; later starts fail. Idempotent.
  void stop_and_join();
  bool stopped() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex mu_;
  std::stop_source source_;
  UniqueFd wake_;  // an eventfd, written once at the stop
  Status wake_made_;
  std::vector<Entry> threads_;
  // Set under `mu_`; read without it, so that an owner may ask under a lock of its own.
  std::atomic<bool> stopped_{false};
};

}  // namespace qx
