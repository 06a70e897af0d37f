/*
 * Runs each body on a std::thread and keeps it in `threads_` under `mu_` with a shared done flag,
 * which `start` checks to join finished threads before adding a new one. `stop_and_join` sets
 * `stopped_` and takes the whole list under the lock. Only after releasing it does it request the
 * stop on the shared `stop_source` and write the eventfd once, so bodies waiting on the token and
 * bodies polling the descriptor both wake.
 */
#include "platform/thread_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <system_error>
#include <utility>

namespace qx {

// The local mutex and condition variable are never notified: only the stop token's callback ends
// the wait early, and the result is the predicate, true once the stop has come.
bool StopSignal::sleep_for(std::chrono::nanoseconds d) const {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return cv.wait_for(lock, token_, d, [this] { return token_.stop_requested(); });
}

// A failed eventfd leaves `wake_` empty; its error is kept so that each later start returns it.
ThreadSet::ThreadSet() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) wake_made_ = os_error();
}

ThreadSet::~ThreadSet() {
  stop_and_join();
}

Status ThreadSet::start(Body body) {
  std::lock_guard lock(mu_);
  if (stopped_) return err("Quarrix Client is closing.");
  // Without the descriptor a body blocked on a pipe could never be stopped.
  if (!wake_made_.ok()) return wake_made_;
  std::erase_if(threads_, [](Entry& e) {
    if (!e.done->load()) return false;
    e.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([body = std::move(body), done,
                        signal = StopSignal(source_.get_token(), wake_.get())]() mutable {
      body(signal);
      // What the body holds goes before the thread counts as finished.
      body = nullptr;
      done->store(true);
    });
    threads_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error& e) {
    return err(e.what());
  }
  return ok();
}

void ThreadSet::stop_and_join() {
  std::vector<Entry> running;
  {
    std::lock_guard lock(mu_);
    stopped_.store(true);
    running.swap(threads_);
  }
  // Joining happens outside `mu_`, so a finishing body may still call `start` (which fails,
  // `stopped_` being set) or `stopped` without deadlocking.
  source_.request_stop();
  if (wake_) {
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
  const auto self = std::this_thread::get_id();
  for (Entry& e : running) {
    // A thread of the set reaching this through its owner's destructor cannot join itself, so it
    // is detached.
    if (e.thread.get_id() == self)
      e.thread.detach();
    else
      e.thread.join();
  }
}

bool ThreadSet::stopped() const {
  return stopped_.load();
}

}  // namespace qx
