#include "platform/thread_set.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "support/eventually.h"
#include "support/thread_count.h"

namespace qx {
namespace {

using namespace std::chrono_literals;

// Each way a body may wait ends at the stop, however long it meant to wait,
// and the set takes no thread afterwards.
TEST(ThreadSet, TheStopEndsEveryKindOfWait) {
  const std::size_t before = testing::thread_count();
  std::mutex mu;
  std::vector<std::string> ended;
  const auto note = [&](const std::string& how) {
    std::lock_guard lock(mu);
    ended.push_back(how);
  };
  {
    ThreadSet set;
    ASSERT_TRUE(set.start([&](const StopSignal& stop) {
                     if (stop.sleep_for(1h)) note("sleep");
                   })
                    .ok());
    ASSERT_TRUE(set.start([&](const StopSignal& stop) {
                     std::mutex m;
                     std::condition_variable_any cv;
                     std::unique_lock lock(m);
                     if (!cv.wait(lock, stop.token(), [] { return false; })) note("condition");
                   })
                    .ok());
    ASSERT_TRUE(set.start([&](const StopSignal& stop) {
                     pollfd p{stop.fd(), POLLIN, 0};
                     if (::poll(&p, 1, -1) == 1) note("descriptor");
                   })
                    .ok());
    set.stop_and_join();
    EXPECT_TRUE(set.stopped());
    const Status late = set.start([&](const StopSignal&) { note("late"); });
    EXPECT_FALSE(late.ok());
  }
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<std::string>{"condition", "descriptor", "sleep"}));
  EXPECT_TRUE(testing::eventually([&] { return testing::thread_count() <= before; }));

  // Outside a set the signal is never raised.
  const StopSignal never;
  EXPECT_FALSE(never.sleep_for(1ms));
  EXPECT_EQ(never.fd(), -1);
}

// What a body holds goes when the body ends, not when its set does: a
// long-lived owner keeps nothing of the threads that have finished.
TEST(ThreadSet, AFinishedBodyLetsGoOfWhatItHeld) {
  ThreadSet set;
  auto held = std::make_shared<int>(7);
  ASSERT_TRUE(set.start([held](const StopSignal&) {}).ok());
  EXPECT_TRUE(testing::eventually([&] { return held.use_count() == 1; }));
  // The next start joins the finished thread; the set goes on working.
  std::promise<void> ran;
  ASSERT_TRUE(set.start([&](const StopSignal&) { ran.set_value(); }).ok());
  EXPECT_EQ(ran.get_future().wait_for(testing::kWaitLimit), std::future_status::ready);
}

// A thread of the set that ends up stopping it (its owner's last reference
// let go there) neither waits for itself nor ends the process.
TEST(ThreadSet, AThreadOfTheSetMayStopIt) {
  auto set = std::make_shared<ThreadSet>();
  std::promise<void> done;
  ASSERT_TRUE(set->start([&, raw = set.get()](const StopSignal&) {
                   raw->stop_and_join();
                   done.set_value();
                 })
                  .ok());
  EXPECT_EQ(done.get_future().wait_for(testing::kWaitLimit), std::future_status::ready);
  EXPECT_TRUE(set->stopped());
  set.reset();
}

}  // namespace
}  // namespace qx
