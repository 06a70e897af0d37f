#include "platform/shell/gtk/page_delivery.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/debug_checks.h"
#include "platform/shell/gtk/script_text.h"

namespace qx::gtk {

namespace {

using Entry = PageOutboxes::Entry;

// One array of event names and payload texts, each handed to the page's
// dispatcher on its own (a listener that throws costs only its own event).
// With `frame_wait`, the script's answer comes once the page has drawn the
// frame after them, or after that long where it draws none (a hidden window).
std::string events_script(const std::vector<const Entry*>& events,
                          std::optional<std::chrono::milliseconds> frame_wait) {
  std::string script = "const d=window.__qxDispatch,a=[";
  bool first = true;
  for (const Entry* e : events) {
    if (!first) script += ',';
    first = false;
    script += js_string(e->event);
    script += ',';
    script +=
        js_string(e->kind == Entry::Kind::Line ? dump_json(nlohmann::json(*e->text)) : *e->text);
  }
  script += "];if(d)for(let i=0;i<a.length;i+=2)try{d(a[i],a[i+1])}catch(e){}";
  if (frame_wait)
    script += "await new Promise(r=>{requestAnimationFrame(()=>setTimeout(r,0));setTimeout(r," +
              std::to_string(frame_wait->count()) + ")});";
  return script;
}

}  // namespace

// What an answer or a timer carries back: which page and delivery it is about.
struct PageDelivery::Ticket {
  std::weak_ptr<PageDelivery*> delivery;
  PageId page = 0;
  std::uint64_t number = 0;
  bool start = false;  // a timer that starts the next delivery (else the answer wait)
};

PageDelivery::PageDelivery(MainQueue& queue, ViewOf view_of, std::size_t line_keep,
                           shell_config::DeliveryTiming timing)
    : queue_(queue), view_of_(std::move(view_of)), timing_(timing), outboxes_(line_keep) {}

PageDelivery::~PageDelivery() {
  for (auto& [page, pacing] : pacing_) cancel_timer(pacing);
}

void PageDelivery::open_page(PageId page) {
  QX_DEBUG_CHECK(queue_.is_current(), "Pages open on the main thread only.");
  pacing_.try_emplace(page);
  outboxes_.open(page);
}

void PageDelivery::close_page(PageId page) {
  QX_DEBUG_CHECK(queue_.is_current(), "Pages close on the main thread only.");
  const auto it = pacing_.find(page);
  if (it != pacing_.end()) {
    cancel_timer(it->second);
    pacing_.erase(it);
  }
  outboxes_.close(page);
}

void PageDelivery::page_replaced(PageId page) {
  QX_DEBUG_CHECK(queue_.is_current(), "Pages change on the main thread only.");
  const auto it = pacing_.find(page);
  // The old document will never answer: the new one starts at the pace of its own.
  if (it != pacing_.end() && it->second.unanswered) finish(page);
}

void PageDelivery::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  for (PageId page : outboxes_.add_event(event, dump_json(payload))) start_soon(page);
}

void PageDelivery::emit_line(const std::string& event, const std::string& line,
                             std::uint64_t number) {
  for (PageId page : outboxes_.add_line(event, line, number)) start_soon(page);
}

void PageDelivery::reply(PageId page, std::function<void()> send,
                         const std::optional<HeldLines>& held) {
  QX_DEBUG_CHECK(!held || queue_.is_current(), kHeldReplyRule);
  if (!outboxes_.add_reply(page, std::move(send), held)) return;
  queue_.post([weak = std::weak_ptr<PageDelivery*>(self_), page] {
    if (const auto self = weak.lock()) (*self)->hand_replies(page);
  });
}

void PageDelivery::start_soon(PageId page) {
  queue_.post([weak = std::weak_ptr<PageDelivery*>(self_), page] {
    if (const auto self = weak.lock()) (*self)->begin(page);
  });
}

void PageDelivery::begin(PageId page) {
  QX_DEBUG_CHECK(queue_.is_current(), "Events reach the pages on the main thread only.");
  if (!pacing_.contains(page)) return;  // closed meanwhile
  auto entries = outboxes_.take(page);
  if (entries.empty()) return;
  hand(page, entries, true);
}

void PageDelivery::hand_replies(PageId page) {
  QX_DEBUG_CHECK(queue_.is_current(), "Replies reach the pages on the main thread only.");
  auto replies = outboxes_.take_replies(page);
  const auto it = pacing_.find(page);
  if (it == pacing_.end()) return;
  hand(page, replies.entries, false);
  if (replies.start_delivery) schedule(page, until_next(it->second), true);
}

void PageDelivery::hand(PageId page, std::deque<Entry>& entries, bool delivery) {
  WebKitWebView* view = view_of_(page);
  std::vector<const Entry*> events;
  bool handed = false;  // events went ahead of a reply in this hand-over
  const auto run = [&](const std::string& script, Ticket* ticket) {
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        nullptr, ticket ? &PageDelivery::on_evaluated : nullptr, ticket);
  };
  for (Entry& e : entries) {
    if (e.kind != Entry::Kind::Reply) {
      // A page that may not hear events now (not showing our page) is not handed them.
      if (view) events.push_back(&e);
      continue;
    }
    // Run in the page before the reply reaches it: the web process takes both in this order.
    if (!events.empty()) {
      run(events_script(events, std::nullopt), nullptr);
      events.clear();
      handed = true;
    }
    e.send();
  }
  if (!delivery) return;
  Pacing& pacing = pacing_.at(page);
  if (events.empty() && !handed) {
    finish(page);  // nothing for the page to draw
    return;
  }
  ++pacing.delivery;
  pacing.began = std::chrono::steady_clock::now();
  pacing.unanswered = true;
  run(events_script(events, timing_.frame_wait), new Ticket{self_, page, pacing.delivery, false});
  schedule(page, timing_.answer_wait, false);
}

void PageDelivery::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);  // a page that fails or goes counts as answered
  if (const auto self = ticket->delivery.lock()) (*self)->answered(ticket->page, ticket->number);
}

void PageDelivery::answered(PageId page, std::uint64_t delivery) {
  const auto it = pacing_.find(page);
  // An answer that comes after its wait has passed belongs to a finished delivery.
  if (it == pacing_.end() || delivery != it->second.delivery || !it->second.unanswered) return;
  finish(page);
}

void PageDelivery::finish(PageId page) {
  Pacing& pacing = pacing_.at(page);
  cancel_timer(pacing);
  pacing.unanswered = false;
  if (!outboxes_.delivered(page)) return;
  schedule(page, until_next(pacing), true);
}

std::chrono::milliseconds PageDelivery::until_next(const Pacing& pacing) const {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - pacing.began);
  return std::max(timing_.frame - since, std::chrono::milliseconds(0));
}

void PageDelivery::schedule(PageId page, std::chrono::milliseconds after, bool start) {
  Pacing& pacing = pacing_.at(page);
  cancel_timer(pacing);
  pacing.timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(after.count()),
                         &PageDelivery::on_timer, new Ticket{self_, page, pacing.delivery, start},
                         [](gpointer p) { delete static_cast<Ticket*>(p); });
}

void PageDelivery::cancel_timer(Pacing& pacing) {
  if (pacing.timer != 0) g_source_remove(pacing.timer);
  pacing.timer = 0;
}

gboolean PageDelivery::on_timer(gpointer data) {
  const auto* ticket = static_cast<const Ticket*>(data);
  const auto self = ticket->delivery.lock();
  if (!self) return G_SOURCE_REMOVE;
  PageDelivery& d = **self;
  const auto it = d.pacing_.find(ticket->page);
  if (it == d.pacing_.end()) return G_SOURCE_REMOVE;
  it->second.timer = 0;  // this source ends when the callback returns
  if (ticket->start) {
    d.begin(ticket->page);
  } else if (ticket->number == it->second.delivery && it->second.unanswered) {
    // The page has not answered in time: go on without it.
    d.finish(ticket->page);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace qx::gtk
