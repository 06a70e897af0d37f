#pragma once
// One job on the runtime's blocking pool, waited for by the calling task.
//
// A job that throws does not take the caller down: the exception becomes the
// runtime's description of the failed job, "task N panicked", "task N panicked
// with message \"...\"" (the message escaped), or "task N was cancelled" when
// the pool dropped the job unrun; N is the job's id in this runtime.
//
// A caller that is itself on the blocking pool (a command row that runs there)
// runs the job in place: waiting for another blocking thread would hold two,
// and with every blocking thread waiting the pool would stop.

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/expected.h"
#include "platform/runtime.h"

namespace qx {

// The quoted, escaped form of a failure message ("a \"b\"\n" -> "\"a \\\"b\\\"\\n\"").
std::string quote_job_message(const std::string& message);
std::string job_panicked(std::uint64_t id, const std::exception_ptr& failure);
std::string job_cancelled(std::uint64_t id);

template <typename F>
using JobResult = Expected<std::invoke_result_t<F&>, std::string>;

template <typename F>
JobResult<F> run_blocking_job(Runtime& runtime, F job) {
  using T = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<T>, "a blocking job returns a value");
  const std::uint64_t id = runtime.next_job_id();
  if (runtime.blocking().get_executor().running_in_this_thread()) {
    try {
      return JobResult<F>(job());
    } catch (...) {
      return unexpected(job_panicked(id, std::current_exception()));
    }
  }
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  runtime.spawn_blocking([promise, job = std::move(job)]() mutable {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return JobResult<F>(future.get());
  } catch (const std::future_error& e) {
    // The pool destroyed the job without running it.
    if (e.code() == std::future_errc::broken_promise) return unexpected(job_cancelled(id));
    return unexpected(job_panicked(id, std::current_exception()));
  } catch (...) {
    return unexpected(job_panicked(id, std::current_exception()));
  }
}

}  // namespace qx
