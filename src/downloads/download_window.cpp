/*
 * Runs a bounded number of jobs at once on the runtime's blocking pool and collects their
 * outcomes. A Window lives in a shared_ptr held by every task it posts. Its counters and results
 * are touched only on one strand, while each job's start runs on the pool and its finish posts
 * back to the strand. fill starts jobs while there is room, finished records an outcome and then
 * refills or ends, and end fulfils the promise that run_download_window waits on.
 */
#include "downloads/download_window.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <future>
#include <memory>

#include "platform/debug_checks.h"

namespace qx::downloads {

namespace {

class Window : public std::enable_shared_from_this<Window> {
 public:
  Window(Runtime& runtime, std::size_t count, std::size_t window, WindowCallbacks callbacks,
         bool stop_on_failure)
      : pool_(runtime.blocking()),
        strand_(asio::make_strand(runtime.blocking())),
        count_(count),
        window_(window == 0 ? 1 : window),
        callbacks_(std::move(callbacks)),
        stop_on_failure_(stop_on_failure) {}

  // Posts the first fill to the strand, so the counters are never touched off it.
  std::future<std::vector<Status>> run() {
    auto future = done_.get_future();
    auto self = shared_from_this();
    asio::post(strand_, [self] { self->fill(); });
    return future;
  }

 private:
  // Everything below runs on the strand.
  void fill() {
    while (!ended_ && in_flight_ < window_ && next_ < count_) {
      const std::size_t index = next_++;
      ++in_flight_;
      // Jobs start off the strand, so that their file checks run side by side.
      asio::post(pool_, [self = shared_from_this(), index] {
        self->callbacks_.start(index, [self, index](Status s) {
          asio::post(self->strand_, [self, index, s = std::move(s)]() mutable {
            self->finished(index, std::move(s));
          });
        });
      });
    }
    // With a count of 0 this ends at once with no outcomes.
    if (!ended_ && in_flight_ == 0 && next_ == count_) end();
  }

  void finished(std::size_t index, Status s) {
    --in_flight_;
    // After end, late completions are dropped and nothing refills.
    if (ended_) return;
    if (callbacks_.on_finish) callbacks_.on_finish(index, s);
    const bool failed = !s.ok();
    results_.push_back(std::move(s));
    if (failed && stop_on_failure_) return end();
    fill();
  }

  void end() {
    ended_ = true;
    done_.set_value(std::move(results_));
  }

  asio::thread_pool& pool_;
  asio::strand<asio::thread_pool::executor_type> strand_;
  std::size_t count_, window_;
  WindowCallbacks callbacks_;
  bool stop_on_failure_;
  std::size_t next_ = 0, in_flight_ = 0;
  bool ended_ = false;
  std::vector<Status> results_;
  std::promise<std::vector<Status>> done_;
};

}  // namespace

std::vector<Status> run_download_window(Runtime& runtime, std::size_t count, std::size_t window,
                                        WindowCallbacks callbacks, bool stop_on_failure) {
  // The wait below needs the pool to handle completions, so waiting from inside that pool could
  // stall the run.
  QX_CHECK_NOT_ON_POOL(runtime.blocking(), "A download set");
  auto w = std::make_shared<Window>(runtime, count, window, std::move(callbacks), stop_on_failure);
  return w->run().get();
}

Status first_failure(const std::vector<Status>& outcomes) {
  for (const auto& s : outcomes)
    if (!s.ok()) return s;
  return ok();
}

}  // namespace qx::downloads
