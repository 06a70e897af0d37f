#pragma once
// Hands each page its events and the replies to its calls, in the order they
// happened (see PageOutboxes), each page at its own pace.
//
// Events go in deliveries: one script per delivery. A page answers once it has
// drawn the frame that shows what it was handed (or after `frame_wait` where it
// draws none, as a hidden window does), and its next delivery starts only once
// it has answered and `frame` has passed since the last began. A stream of
// events therefore never runs ahead of what a page draws, the main thread's
// queue holds at most one delivery a page, and a slow, hidden or hung page
// delays no other. A page that has not answered within `answer_wait` (a web
// process that hangs) is given its next delivery all the same, at that pace;
// a page whose document is replaced (a reload) is not waited for.
//
// A reply is handed as soon as it comes, together with every event that waits
// before it, in a script of its own ahead of it: never after an event emitted
// after it, never before one emitted before it, and never held for the pace.
// A reply that holds lines (the log's answer) is placed as of its read: it
// comes in the main thread's turn that read them, before any later delivery
// (kHeldReplyRule; Debug builds stop on one from another thread).
//
// emit(), emit_line() and reply() from any thread (a reply that holds lines
// from the main thread only); the rest runs on the main thread. Made and ended
// on the main thread; answers that come after its end are dropped.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/events.h"
#include "platform/shell/gtk/main_queue.h"
#include "platform/shell/gtk/shell_config.h"
#include "platform/shell/page_outboxes.h"

namespace qx::gtk {

class PageDelivery {
 public:
  using PageId = PageOutboxes::PageId;
  // The page's view when it may hear events now, else null (on the main thread).
  using ViewOf = std::function<WebKitWebView*(PageId)>;

  PageDelivery(MainQueue& queue, ViewOf view_of, std::size_t line_keep,
               shell_config::DeliveryTiming timing);
  ~PageDelivery();
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  // A page hears what is emitted from its opening to its closing.
  void open_page(PageId page);
  void close_page(PageId page);
  // The page's document was replaced: what was handed to the old one is not waited for.
  void page_replaced(PageId page);

  void emit(const std::string& event, const nlohmann::ordered_json& payload);
  void emit_line(const std::string& event, const std::string& line, std::uint64_t number);
  // Runs `send` on the main thread once every event emitted before this call
  // has been handed to the page; `held` places it among a stream's lines.
  void reply(PageId page, std::function<void()> send, const std::optional<HeldLines>& held);

  // Lines the page was not given, since they came faster than it took them.
  std::uint64_t lines_skipped(PageId page) const { return outboxes_.lines_skipped(page); }

 private:
  struct Ticket;
  struct Pacing {
    std::uint64_t delivery = 0;  // the number of the page's latest delivery
    bool unanswered = false;     // that delivery waits for the page's answer
    std::chrono::steady_clock::time_point began;
    unsigned timer = 0;  // the answer wait, or the start of the next delivery
  };
  void start_soon(PageId page);
  void begin(PageId page);
  void hand_replies(PageId page);
  // Hands `entries` to the page: events in scripts, replies in their places.
  // A delivery ends in a script that answers once the page has drawn them.
  void hand(PageId page, std::deque<PageOutboxes::Entry>& entries, bool delivery);
  void answered(PageId page, std::uint64_t delivery);
  void finish(PageId page);
  // The page's next delivery (`start`), or the wait for its answer.
  void schedule(PageId page, std::chrono::milliseconds after, bool start);
  void cancel_timer(Pacing& pacing);
  std::chrono::milliseconds until_next(const Pacing& pacing) const;
  static gboolean on_timer(gpointer data);
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data);

  MainQueue& queue_;
  ViewOf view_of_;
  shell_config::DeliveryTiming timing_;
  PageOutboxes outboxes_;
  std::map<PageId, Pacing> pacing_;  // the main thread's alone
  // Answers, timers and posted work reach this object through a weak reference.
  std::shared_ptr<PageDelivery*> self_ = std::make_shared<PageDelivery*>(this);
};

}  // namespace qx::gtk
