#include "platform/shell/gtk/page_delivery.h"

#include <algorithm>
#include <utility>

#include "platform/debug_checks.h"
#include "platform/shell/gtk/script_text.h"

namespace qx::gtk {

// What a page's answer or a timer carries back: which delivery it is about.
struct PageDelivery::Ticket {
  std::weak_ptr<PageDelivery*> delivery;
  std::uint64_t number = 0;
  bool start = false;  // a timer that starts the next delivery (else the answer wait)
};

PageDelivery::PageDelivery(MainQueue& queue, Pages pages, std::size_t line_keep, Timing timing)
    : queue_(queue), pages_(std::move(pages)), timing_(timing), outbox_(line_keep) {}

PageDelivery::~PageDelivery() {
  cancel_timer();
}

void PageDelivery::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  if (outbox_.add_event(event, dump_json(payload))) begin_soon();
}

void PageDelivery::emit_line(const std::string& event, const std::string& line) {
  if (outbox_.add_line(event, line)) begin_soon();
}

void PageDelivery::begin_soon() {
  queue_.post([weak = std::weak_ptr<PageDelivery*>(self_)] {
    if (const auto self = weak.lock()) (*self)->begin();
  });
}

void PageDelivery::begin() {
  QX_DEBUG_CHECK(queue_.is_current(), "Events reach the pages on the main thread only.");
  const auto entries = outbox_.take();
  if (entries.empty()) return;
  // One array of event names and payload texts, each handed to the page's
  // dispatcher on its own (a listener that throws costs only its own event);
  // the answer comes once the page has drawn the frame after them, or after a
  // while where it draws none (a hidden window).
  std::string script = "const d=window.__qxDispatch,a=[";
  bool first = true;
  for (const auto& e : entries) {
    if (!first) script += ',';
    first = false;
    script += js_string(e.event);
    script += ',';
    script += js_string(e.line ? dump_json(nlohmann::json(e.payload)) : e.payload);
  }
  script +=
      "];if(d)for(let i=0;i<a.length;i+=2)try{d(a[i],a[i+1])}catch(e){}"
      "await new Promise(r=>{requestAnimationFrame(()=>setTimeout(r,0));setTimeout(r," +
      std::to_string(timing_.frame_wait.count()) + ")});";

  ++delivery_;
  began_ = std::chrono::steady_clock::now();
  const std::vector<WebKitWebView*> views = pages_();
  unanswered_ = static_cast<int>(views.size());
  for (WebKitWebView* view : views)
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        nullptr, &PageDelivery::on_evaluated, new Ticket{self_, delivery_, false});
  if (unanswered_ == 0)
    finish();
  else
    schedule(timing_.answer_wait, false);
}

void PageDelivery::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);  // a page that fails or goes counts as answered
  if (const auto self = ticket->delivery.lock()) (*self)->answered(ticket->number);
}

void PageDelivery::answered(std::uint64_t delivery) {
  // An answer that comes after its wait has passed belongs to a finished delivery.
  if (delivery != delivery_ || unanswered_ == 0) return;
  if (--unanswered_ == 0) finish();
}

void PageDelivery::finish() {
  cancel_timer();
  unanswered_ = 0;
  if (!outbox_.delivered()) return;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began_);
  schedule(std::max(timing_.frame - since, std::chrono::milliseconds(0)), true);
}

void PageDelivery::schedule(std::chrono::milliseconds after, bool start) {
  cancel_timer();
  timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(after.count()),
                              &PageDelivery::on_timer, new Ticket{self_, delivery_, start},
                              [](gpointer p) { delete static_cast<Ticket*>(p); });
}

void PageDelivery::cancel_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

gboolean PageDelivery::on_timer(gpointer data) {
  const auto* ticket = static_cast<const Ticket*>(data);
  const auto self = ticket->delivery.lock();
  if (!self) return G_SOURCE_REMOVE;
  PageDelivery& d = **self;
  d.timer_ = 0;  // this source ends when the callback returns
  if (ticket->start) {
    d.begin();
  } else if (ticket->number == d.delivery_ && d.unanswered_ > 0) {
    // The pages have not answered in time: go on without them.
    d.unanswered_ = 0;
    d.finish();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace qx::gtk
