#include "downloads/download_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace qx::downloads {
namespace {

using namespace std::chrono_literals;

class DownloadWindowTest : public ::testing::Test {
 protected:
  QueueMainThread main_;
  Runtime runtime_{main_, 1, 4};
};

// Jobs park their `finish`; the test completes them in an order of its choosing.
class Parking {
 public:
  void park(std::size_t index, std::function<void(Status)> finish) {
    std::lock_guard lock(mu_);
    started_.push_back(index);
    parked_[index] = std::move(finish);
    cv_.notify_all();
  }
  // Waits until exactly `n` jobs have started, then answers their indexes in start order.
  std::vector<std::size_t> started_after(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_.size() >= n; });
    return started_;
  }
  std::size_t parked() {
    std::lock_guard lock(mu_);
    return parked_.size();
  }
  void finish(std::size_t index, Status s = ok()) {
    std::function<void(Status)> done;
    {
      std::lock_guard lock(mu_);
      done = std::move(parked_.at(index));
      parked_.erase(index);
    }
    done(std::move(s));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::size_t> started_;
  std::map<std::size_t, std::function<void(Status)>> parked_;
};

TEST_F(DownloadWindowTest, NeverMoreThanNInFlightAndOutcomesInCompletionOrder) {
  Parking jobs;
  std::vector<std::size_t> order;  // on_finish runs one at a time
  WindowCallbacks cb;
  cb.start = [&](std::size_t i, std::function<void(Status)> finish) {
    jobs.park(i, std::move(finish));
  };
  cb.on_finish = [&](std::size_t i, const Status& s) {
    EXPECT_EQ(s.ok(), i != 3) << i;
    order.push_back(i);
  };
  auto run = std::async(std::launch::async,
                        [&] { return run_download_window(runtime_, 6, 3, std::move(cb)); });

  auto started = jobs.started_after(3);
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2}));
  jobs.finish(2);
  EXPECT_EQ(jobs.started_after(4).back(), 3u);  // one out, the next in
  jobs.finish(0);
  EXPECT_EQ(jobs.started_after(5).back(), 4u);
  jobs.finish(3, err("three failed"));  // without stop_on_failure the run goes on
  EXPECT_EQ(jobs.started_after(6).back(), 5u);
  EXPECT_EQ(jobs.parked(), 3u);  // 1, 4, 5: still three in flight
  jobs.finish(5);
  jobs.finish(1);
  EXPECT_EQ(run.wait_for(50ms), std::future_status::timeout);
  jobs.finish(4);
  const auto outcomes = run.get();
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 0, 3, 5, 1, 4}));
  ASSERT_EQ(outcomes.size(), 6u);
  EXPECT_EQ(first_failure(outcomes).message(), "three failed");
}

TEST_F(DownloadWindowTest, StopOnFailureEndsAtTheFirstFailure) {
  Parking jobs;
  WindowCallbacks cb;
  cb.start = [&](std::size_t i, std::function<void(Status)> finish) {
    jobs.park(i, std::move(finish));
  };
  auto run = std::async(std::launch::async, [&] {
    return run_download_window(runtime_, 10, 2, std::move(cb), /*stop_on_failure=*/true);
  });
  jobs.started_after(2);
  jobs.finish(1, err("one failed"));
  const auto outcomes = run.get();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].message(), "one failed");
  jobs.finish(0);  // a late completion is ignored
  EXPECT_EQ(jobs.started_after(2).size(), 2u);
}

TEST_F(DownloadWindowTest, CompletionsFromOtherThreadsStayWithinTheWindow) {
  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};
  std::vector<int> seen(40);
  // Joined before the runtime goes: a thread still holding its `finish` would
  // let go of the window after the pool it runs on.
  std::mutex mu;
  std::vector<std::thread> threads;
  WindowCallbacks cb;
  cb.start = [&](std::size_t, std::function<void(Status)> finish) {
    const int now = ++in_flight;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::lock_guard lock(mu);
    threads.emplace_back([&in_flight, finish = std::move(finish)] {
      std::this_thread::sleep_for(2ms);
      --in_flight;
      finish(ok());
    });
  };
  cb.on_finish = [&](std::size_t i, const Status&) { ++seen[i]; };
  const auto outcomes = run_download_window(runtime_, 40, 4, std::move(cb));
  for (auto& t : threads) t.join();
  ASSERT_EQ(outcomes.size(), 40u);
  EXPECT_LE(peak.load(), 4);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 40);
}

TEST_F(DownloadWindowTest, JobsThatFinishAtOnceDoNotRecurse) {
  // 200000 synchronous completions would overflow the stack if each one
  // started the next from inside `finish`.
  WindowCallbacks cb;
  cb.start = [](std::size_t, std::function<void(Status)> finish) { finish(ok()); };
  EXPECT_EQ(run_download_window(runtime_, 200000, 48, std::move(cb)).size(), 200000u);
}

TEST_F(DownloadWindowTest, EmptyListAndZeroWindow) {
  WindowCallbacks none;
  none.start = [](std::size_t, std::function<void(Status)>) { ADD_FAILURE() << "started"; };
  EXPECT_TRUE(run_download_window(runtime_, 0, 4, std::move(none)).empty());
  std::atomic<int> in_flight{0};
  WindowCallbacks cb;
  cb.start = [&](std::size_t, std::function<void(Status)> finish) {
    EXPECT_EQ(++in_flight, 1);  // a window of 0 runs one at a time
    --in_flight;
    finish(ok());
  };
  EXPECT_EQ(run_download_window(runtime_, 3, 0, std::move(cb)).size(), 3u);
}

// A set waited for on a thread of the pool that finishes its jobs could wait for
// ever once every thread of the pool waits: debug builds stop there.
TEST_F(DownloadWindowTest, WaitingOnTheBlockingPoolStopsDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the threading checks are compiled out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::promise<void> ran;
        runtime_.spawn_blocking([&] {
          WindowCallbacks cb;
          cb.start = [](std::size_t, std::function<void(Status)> finish) { finish(ok()); };
          run_download_window(runtime_, 1, 1, std::move(cb));
          ran.set_value();
        });
        ran.get_future().wait();
      },
      "A download set waits on a thread of the pool it waits for");
#endif
}

}  // namespace
}  // namespace qx::downloads
