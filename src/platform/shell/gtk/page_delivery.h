#pragma once
// Hands the pages their events in deliveries (see PageOutbox): one script per
// delivery, run in every page that may hear events. A page answers once it has
// drawn the frame that shows what it was handed (or after `frame_wait` where it
// draws none, as a hidden window does), and the next delivery starts only once
// each page has answered and `frame` has passed since the last began. A stream
// of events therefore never runs ahead of what the pages draw, and the main
// thread's queue holds at most one delivery. A page that has not answered
// within `answer_wait` (a web process that hangs) is given the next delivery
// all the same, at that pace.
//
// emit() and emit_line() from any thread; the rest runs on the main thread.
// Made and ended on the main thread; answers that come after its end are dropped.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/shell/gtk/main_queue.h"
#include "platform/shell/page_outbox.h"

namespace qx::gtk {

class PageDelivery {
 public:
  struct Timing {
    std::chrono::milliseconds frame;
    std::chrono::milliseconds frame_wait;
    std::chrono::milliseconds answer_wait;
  };
  // `pages` lists the views that hear events now (on the main thread).
  using Pages = std::function<std::vector<WebKitWebView*>()>;

  PageDelivery(MainQueue& queue, Pages pages, std::size_t line_keep, Timing timing);
  ~PageDelivery();
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  void emit(const std::string& event, const nlohmann::ordered_json& payload);
  void emit_line(const std::string& event, const std::string& line);

  // Lines the pages were not given, since they came faster than the pages took them.
  std::uint64_t lines_skipped() const { return outbox_.lines_skipped(); }

 private:
  struct Ticket;
  void begin_soon();
  void begin();
  void answered(std::uint64_t delivery);
  void finish();
  // The next delivery's start (`start`), or the wait for the pages' answers.
  void schedule(std::chrono::milliseconds after, bool start);
  void cancel_timer();
  static gboolean on_timer(gpointer data);
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data);

  MainQueue& queue_;
  Pages pages_;
  Timing timing_;
  PageOutbox outbox_;
  // The main thread's alone:
  std::uint64_t delivery_ = 0;  // the number of the latest delivery
  int unanswered_ = 0;          // pages yet to run it
  std::chrono::steady_clock::time_point began_;
  unsigned timer_ = 0;  // the answer wait, or the start of the next delivery
  // Answers and timers reach this object through a weak reference.
  std::shared_ptr<PageDelivery*> self_ = std::make_shared<PageDelivery*>(this);
};

}  // namespace qx::gtk
