/*
 * Runs posted work on two asio thread pools and on a main-thread queue. QueueMainThread keeps a
 * locked deque that drain and run pop one function at a time, running each outside the lock, and
 * marks the draining thread through a thread-local pointer so is_current can answer. Runtime owns
 * both pools and keeps weak references to its pending timers so its destructor can cancel them
 * before joining.
 */
#include "platform/runtime.h"

#include <asio/post.hpp>

#include <thread>

namespace qx {

namespace {
// The queue this thread is draining, running or playing for.
thread_local const QueueMainThread* t_main_of = nullptr;
}  // namespace

// Saving the previous owner lets Playing objects nest; each destructor restores what was current
// before it.
QueueMainThread::Playing::Playing(const QueueMainThread* queue) : previous_(t_main_of) {
  t_main_of = queue;
}

QueueMainThread::Playing::~Playing() {
  t_main_of = previous_;
}

bool QueueMainThread::is_current() const {
  return t_main_of == this;
}

void QueueMainThread::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

std::size_t QueueMainThread::drain() {
  const Playing playing(this);
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run outside the lock so fn may post more, which this same drain then runs before returning.
    fn();
    ++ran;
  }
}

std::size_t QueueMainThread::wait_and_drain(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  }
  return drain();
}

void QueueMainThread::run() {
  const Playing playing(this);
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      // quit ends the loop only once the queue is empty; quit_ is reset so a later run starts
      // fresh.
      if (queue_.empty()) {
        quit_ = false;
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

void QueueMainThread::quit() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

namespace {
std::size_t default_task_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency answers 0 when it cannot tell; four threads are used then.
  return n == 0 ? 4 : n;
}
}  // namespace

// task_threads_ is declared before tasks_, so the pool is built with the defaulted count.
Runtime::Runtime(MainThread& main, std::size_t task_threads, std::size_t blocking_threads)
    : main_(main),
      task_threads_(task_threads == 0 ? default_task_threads() : task_threads),
      blocking_threads_(blocking_threads),
      tasks_(task_threads_),
      blocking_(blocking_threads_) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(timers_mu_);
    stopping_ = true;
    for (const auto& weak : timers_)
      if (auto timer = weak.lock()) asio::post(tasks_, [timer] { timer->cancel(); });
  }
  tasks_.join();
  blocking_.join();
}

void Runtime::spawn(std::function<void()> fn) {
  asio::post(tasks_, std::move(fn));
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  asio::post(blocking_, std::move(fn));
}

void Runtime::run_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(timers_mu_);
  if (stopping_) return;
  // Entries whose timer has fired and been released are pruned on each call, so the list holds
  // only timers still alive.
  std::erase_if(timers_, [](const auto& weak) { return weak.expired(); });
  auto timer = std::make_shared<asio::steady_timer>(tasks_, delay);
  timers_.push_back(timer);
  // The handler holds the timer's strong reference, keeping it alive until it fires or is
  // cancelled.
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) fn();
  });
}

}  // namespace qx
