/*
 * Checks `run_blocking_job`, which runs a callable on the runtime's blocking pool and gives back
 * either its value or a text describing how it failed. A thrown exception becomes "task N
 * panicked", with the exception's message appended when it has one, and N is the runtime's task
 * number. A caller that is already on the blocking pool has its job run in place instead of
 * queued.
 */
#include "platform/blocking_job.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace qx {
namespace {

TEST(BlockingJob, ValuesAndFailureDescriptions) {
  QueueMainThread main;
  Runtime rt(main, 1, 1);
  const auto caller = std::this_thread::get_id();
  auto ran_on = run_blocking_job(rt, [] { return std::this_thread::get_id(); });
  ASSERT_TRUE(ran_on.ok());
  EXPECT_NE(*ran_on, caller);

  auto with_text =
      run_blocking_job(rt, []() -> int { throw std::runtime_error("bad \"x\"\\ \n\t\x01"); });
  ASSERT_FALSE(with_text.ok());
  EXPECT_EQ(with_text.error(), "task 2 panicked with message \"bad \\\"x\\\"\\\\ \\n\\t\\u{1}\"");
  auto without_text = run_blocking_job(rt, []() -> int { throw 42; });
  EXPECT_EQ(without_text.error(), "task 3 panicked");
  EXPECT_EQ(job_cancelled(7), "task 7 was cancelled");
}

// A caller already on the blocking pool runs its job in place: with one
// blocking thread, waiting for another would never end.
TEST(BlockingJob, ACallerOnTheBlockingPoolRunsItInPlace) {
  QueueMainThread main;
  Runtime rt(main, 1, 1);
  std::promise<std::pair<bool, std::string>> done;
  // The inner jobs run from inside a blocking task; the promise carries their results out to the
  // test thread.
  rt.spawn_blocking([&] {
    const auto here = std::this_thread::get_id();
    auto same = run_blocking_job(rt, [&] { return std::this_thread::get_id() == here; });
    auto thrown = run_blocking_job(rt, []() -> int { throw std::logic_error("in place"); });
    done.set_value({same.ok() && *same, thrown.ok() ? "" : thrown.error()});
  });
  auto [same_thread, failure] = done.get_future().get();
  EXPECT_TRUE(same_thread);
  EXPECT_EQ(failure, "task 2 panicked with message \"in place\"");
}

}  // namespace
}  // namespace qx
