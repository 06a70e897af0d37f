/*
 * Tests Runtime and QueueMainThread: spawned work runs off the calling thread and returns through
 * post_to_main to whichever thread drains the queue, timers fire no earlier than their delay, a
 * blocked spawn_blocking task leaves spawn free to run, and is_current follows draining and
 * play_here.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/wait_limit.h"

namespace qx {
namespace {

TEST(Runtime, TasksRunOffTheMainThreadAndPostBack) {
  QueueMainThread main;
  Runtime rt(main, 2, 2);
  const auto main_id = std::this_thread::get_id();
  std::promise<std::thread::id> worker;
  std::atomic<bool> back_on_main{false};
  rt.spawn([&] {
    worker.set_value(std::this_thread::get_id());
    rt.post_to_main([&] { back_on_main = std::this_thread::get_id() == main_id; });
  });
  EXPECT_TRUE(worker.get_future().get() != main_id);
  // The worker's post waits in the queue until drained here, and exactly 1 callback is expected.
  EXPECT_EQ(main.wait_and_drain(qx::testing::kWaitLimit), 1u);
  EXPECT_TRUE(back_on_main);
}

TEST(Runtime, TimersWaitAtLeastTheirDelay) {
  QueueMainThread main;
  Runtime rt(main, 1, 1);
  const auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::time_point> fired;
  rt.run_after(std::chrono::milliseconds(50),
               [&] { fired.set_value(std::chrono::steady_clock::now()); });
  EXPECT_GE(fired.get_future().get() - start, std::chrono::milliseconds(50));
}

TEST(Runtime, BlockingPoolDoesNotStarveTasks) {
  QueueMainThread main;
  Runtime rt(main, 1, 2);
  std::promise<void> release;
  auto gate = release.get_future().share();
  rt.spawn_blocking([gate] { gate.wait(); });
  std::promise<void> ran;
  rt.spawn([&] { ran.set_value(); });
  // The gate stays shut until after this check, so spawn's task must run while the blocking one
  // still waits.
  EXPECT_EQ(ran.get_future().wait_for(qx::testing::kWaitLimit), std::future_status::ready);
  release.set_value();
}

TEST(QueueMainThread, TheDrainingThreadIsTheMainThreadWhileItDrains) {
  QueueMainThread main;
  EXPECT_FALSE(main.is_current());
  std::vector<bool> seen;
  main.post([&] { seen.push_back(main.is_current()); });
  main.drain();
  {
    const auto playing = main.play_here();
    seen.push_back(main.is_current());
    QueueMainThread other;
    seen.push_back(other.is_current());
  }
  seen.push_back(main.is_current());
  std::thread([&] { seen.push_back(main.is_current()); }).join();
  // True inside drain and under play_here; false for another queue, after the guard ends, and on
  // another thread.
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false, false, false}));
}

}  // namespace
}  // namespace qx
