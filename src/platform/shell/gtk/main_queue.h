#pragma once
// The main thread's queue on the GLib main loop: functions run on the loop's
// thread strictly in the order they were posted, from whichever thread.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/runtime.h"

namespace qx::gtk {

class MainQueue final : public MainThread {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  // What is still queued is dropped: the loop outlives the queue (a shell made
  // and ended again on one thread) and must not call into it.
  ~MainQueue() override;

  void post(std::function<void()> fn) override;
  // The thread that made the queue: the one the GTK loop runs on.
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  // The most functions it has held at once.
  std::size_t peak() const;

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  static int drain_cb(void* self);
  bool drain();  // true when more is queued

  mutable std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::size_t peak_ = 0;
  bool scheduled_ = false;
  unsigned source_ = 0;  // the loop's idle source while scheduled
};

}  // namespace qx::gtk
