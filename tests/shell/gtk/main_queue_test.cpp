// The main thread's queue on the GLib loop: order, and an end that leaves the
// loop nothing of it to call.
#include "platform/shell/gtk/main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qx::gtk {
namespace {

void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainQueue, RunsWhatIsPostedInOrderOnTheLoop) {
  MainQueue queue;
  std::vector<std::string> ran;
  queue.post([&] { ran.push_back("a"); });
  queue.post([&] {
    ran.push_back("b");
    queue.post([&] { ran.push_back("d"); });
  });
  queue.post([&] { ran.push_back("c"); });
  EXPECT_TRUE(ran.empty());
  run_pending();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// A shell made and ended again on one thread leaves the loop running after its
// queue is gone; what was still queued must be dropped, not called into freed memory.
TEST(MainQueue, WhatIsQueuedWhenItEndsIsDropped) {
  auto ran = std::make_shared<int>(0);
  {
    MainQueue queue;
    queue.post([ran] { ++*ran; });
  }
  run_pending();
  EXPECT_EQ(*ran, 0);
  {
    MainQueue queue;
    queue.post([ran] { ++*ran; });
    run_pending();
  }
  EXPECT_EQ(*ran, 1);
}

}  // namespace
}  // namespace qx::gtk
