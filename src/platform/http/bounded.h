#pragma once
// Runs asynchronous jobs with at most N in flight, starting the next as one
// finishes, and collects the results in completion order. Jobs are windows of
// submitted requests, not threads: a job starts its work (usually an engine
// request) and calls `done` later from any thread.
//
// Usage:
//
//   std::vector<qx::http::Job<qx::Status>> jobs;
//   for (auto& url : urls)
//     jobs.push_back([&, url](qx::http::Done<qx::Status> done) {
//       engine.fetch(qx::http::Request::get(url), [done](auto r) {
//         done(r ? qx::ok() : qx::Status(qx::err(r.message())));
//       });
//     });
//   for (auto& f : qx::http::run_bounded(std::move(jobs), 48))  // blocks until all finish
//     if (!f.value) return f.value;                              // first failure to finish
//
// `run_bounded_async` is the non-blocking form: `on_each` sees every result as
// it arrives and `on_all` runs once after the last one.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qx::http {

template <typename T>
using Done = std::function<void(T)>;
template <typename T>
using Job = std::function<void(Done<T>)>;

template <typename T>
struct Finished {
  std::size_t index;  // position of the job in the list
  T value;
};

namespace detail {

template <typename T>
class BoundedRun : public std::enable_shared_from_this<BoundedRun<T>> {
 public:
  BoundedRun(std::vector<Job<T>> jobs, std::size_t limit, std::function<void(Finished<T>)> on_each,
             std::function<void()> on_all)
      : jobs_(std::move(jobs)),
        limit_(limit == 0 ? 1 : limit),
        on_each_(std::move(on_each)),
        on_all_(std::move(on_all)) {}

  void start() {
    if (jobs_.empty()) {
      if (on_all_) on_all_();
      return;
    }
    pump();
  }

 private:
  // Starts jobs while there is room. A job that finishes at once re-enters
  // through `finish`; the `pumping_` flag turns that into another round of
  // this loop instead of recursion.
  void pump() {
    {
      std::lock_guard lock(mu_);
      if (pumping_) {
        again_ = true;
        return;
      }
      pumping_ = true;
    }
    for (;;) {
      std::size_t index;
      {
        std::lock_guard lock(mu_);
        if (next_ >= jobs_.size() || in_flight_ >= limit_) {
          if (!again_) {
            pumping_ = false;
            return;
          }
          again_ = false;
          continue;
        }
        index = next_++;
        ++in_flight_;
      }
      auto self = this->shared_from_this();
      Job<T> job = std::move(jobs_[index]);
      job([self, index](T value) { self->finish(index, std::move(value)); });
    }
  }

  void finish(std::size_t index, T value) {
    if (on_each_) on_each_(Finished<T>{index, std::move(value)});
    bool last;
    {
      std::lock_guard lock(mu_);
      --in_flight_;
      last = ++finished_ == jobs_.size();
    }
    if (last) {
      if (on_all_) on_all_();
      return;
    }
    pump();
  }

  std::vector<Job<T>> jobs_;
  std::size_t limit_;
  std::function<void(Finished<T>)> on_each_;
  std::function<void()> on_all_;
  std::mutex mu_;
  std::size_t next_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t finished_ = 0;
  bool pumping_ = false;
  bool again_ = false;
};

}  // namespace detail

// `on_each` may run on any thread (whichever called `done`), one result at a time
// per finishing job; it is not serialised against other finishing jobs.
template <typename T>
void run_bounded_async(std::vector<Job<T>> jobs, std::size_t max_in_flight,
                       std::function<void(Finished<T>)> on_each, std::function<void()> on_all) {
  auto run = std::make_shared<detail::BoundedRun<T>>(std::move(jobs), max_in_flight,
                                                     std::move(on_each), std::move(on_all));
  run->start();
}

// Blocks the calling thread until every job has finished; results in the order
// they finished. Never call it on the engine thread (from an engine callback).
template <typename T>
std::vector<Finished<T>> run_bounded(std::vector<Job<T>> jobs, std::size_t max_in_flight) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Finished<T>> results;
    bool all = false;
  };
  auto state = std::make_shared<State>();
  state->results.reserve(jobs.size());
  run_bounded_async<T>(
      std::move(jobs), max_in_flight,
      [state](Finished<T> f) {
        std::lock_guard lock(state->mu);
        state->results.push_back(std::move(f));
      },
      [state] {
        std::lock_guard lock(state->mu);
        state->all = true;
        state->cv.notify_all();
      });
  std::unique_lock lock(state->mu);
  state->cv.wait(lock, [&] { return state->all; });
  return std::move(state->results);
}

}  // namespace qx::http
