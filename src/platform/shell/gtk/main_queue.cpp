#include "platform/shell/gtk/main_queue.h"

#include <glib.h>

#include <algorithm>

namespace qx::gtk {

MainQueue::~MainQueue() {
  std::lock_guard lock(mu_);
  if (scheduled_) g_source_remove(source_);
}

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(fn));
  peak_ = std::max(peak_, queue_.size());
  if (!scheduled_) {
    scheduled_ = true;
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain_cb, this, nullptr);
  }
}

std::size_t MainQueue::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

int MainQueue::drain_cb(void* self) {
  return static_cast<MainQueue*>(self)->drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool MainQueue::drain() {
  // Only what was queued when this pass began, so that a function that posts
  // again cannot keep the loop from drawing.
  std::size_t budget;
  {
    std::lock_guard lock(mu_);
    budget = queue_.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();  // without the lock: it may post again
  }
  std::lock_guard lock(mu_);
  if (!queue_.empty()) return true;
  scheduled_ = false;
  source_ = 0;
  return false;
}

}  // namespace qx::gtk
