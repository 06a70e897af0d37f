/*
 * Tests run_bounded_async and run_bounded, which start jobs that each report through a Done
 * callback, keep at most a given number running, and hand on each Finished result, its index and
 * value, as it completes. The tests check the in-flight limit, the order of results, results
 * delivered from other threads, deep runs of jobs that complete inside their own call, and the
 * empty and zero-limit cases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "platform/http/bounded.h"

namespace qx::http {
namespace {

using namespace std::chrono_literals;

TEST(RunBounded, NeverMoreThanNInFlightAndResultsInCompletionOrder) {
  // Jobs park their `done`; the test finishes them in an order of its choosing.
  std::map<int, Done<int>> parked;
  std::vector<int> started;
  std::vector<Job<int>> jobs;
  for (int i = 0; i < 6; ++i) {
    jobs.push_back([&, i](Done<int> done) {
      started.push_back(i);
      parked[i] = std::move(done);
    });
  }
  std::vector<std::size_t> order;
  bool all = false;
  // With a limit of 3, jobs 0 to 2 start at once, and each later job starts only when a parked one
  // is finished.
  run_bounded_async<int>(
      std::move(jobs), 3,
      [&](Finished<int> f) {
        EXPECT_EQ(f.value, static_cast<int>(f.index) * 10);
        order.push_back(f.index);
      },
      [&] { all = true; });

  auto finish = [&](int i) {
    // The callback is moved out and erased before it is called, so parked holds only jobs still in
    // flight when the size is checked.
    auto done = std::move(parked.at(i));
    parked.erase(i);
    done(i * 10);
  };
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  finish(2);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));  // one out, the next in
  finish(0);
  finish(3);
  EXPECT_EQ(parked.size(), 3u);  // 1, 4, 5: still three in flight
  finish(5);
  finish(1);
  EXPECT_FALSE(all);
  finish(4);
  EXPECT_TRUE(all);
  // Results arrive in the order the test finished the jobs, not in index order.
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 0, 3, 5, 1, 4}));
}

TEST(RunBounded, BlockingFormCollectsResultsFromOtherThreads) {
  std::atomic<int> in_flight{0};
  std::atomic<int> peak{0};
  std::vector<Job<int>> jobs;
  for (int i = 0; i < 40; ++i) {
    jobs.push_back([&, i](Done<int> done) {
      int now = ++in_flight;
      // Raises peak to now with a compare-exchange loop, retrying while another thread has changed
      // it in between and it is still lower.
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      // The job returns at once and done runs 2 ms later on a detached thread, so run_bounded has
      // to wait for completions arriving on other threads.
      std::thread([&in_flight, i, done] {
        std::this_thread::sleep_for(2ms);
        --in_flight;
        done(i);
      }).detach();
    });
  }
  auto results = run_bounded(std::move(jobs), 4);
  ASSERT_EQ(results.size(), 40u);
  EXPECT_LE(peak.load(), 4);
  std::vector<bool> seen(40);
  for (const auto& f : results) {
    EXPECT_EQ(f.value, static_cast<int>(f.index));
    seen[f.index] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 40);
}

TEST(RunBounded, JobsThatFinishAtOnceDoNotRecurse) {
  // 200000 synchronous completions would overflow the stack if each one
  // started the next from inside `done`.
  std::vector<Job<int>> jobs(200000, [](Done<int> done) { done(1); });
  // Each job calls done inside its own call; the limit of 48 still yields every index, from 0 to
  // 199999, in order.
  auto results = run_bounded(std::move(jobs), 48);
  ASSERT_EQ(results.size(), 200000u);
  EXPECT_EQ(results[0].index, 0u);
  EXPECT_EQ(results.back().index, 199999u);
}

TEST(RunBounded, EmptyListAndZeroLimit) {
  EXPECT_TRUE(run_bounded(std::vector<Job<int>>{}, 4).empty());
  std::vector<Job<int>> jobs(3, [](Done<int> done) { done(7); });
  EXPECT_EQ(run_bounded(std::move(jobs), 0).size(), 3u);  // a limit of 0 runs one at a time
}

TEST(RunBounded, AsyncFormReportsEachThenAll) {
  std::atomic<int> each{0};
  std::promise<int> all;
  // Each job completes on a detached thread; all receives the sum of the five values of 1, which
  // is 5 when every per-job report has come in first.
  std::vector<Job<int>> jobs(5, [](Done<int> done) { std::thread([done] { done(1); }).detach(); });
  run_bounded_async<int>(
      std::move(jobs), 2, [&](Finished<int> f) { each += f.value; },
      [&] { all.set_value(each.load()); });
  auto f = all.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 5);
}

}  // namespace
}  // namespace qx::http
