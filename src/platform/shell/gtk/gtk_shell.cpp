/*
 * Runs the shell on GTK and WebKitGTK. Each window is a toplevel GtkWindow holding one web view,
 * kept in Impl::windows by label and touched only on the main thread. Calls from other threads
 * reach that thread through on_main_wait, or by posting a task whose promise they then wait on. A
 * bridged window shows the embedded page under the page scheme and gets the qxIpc and qxWindow
 * handlers, while page_may_call gates every bridge call, permission, download and event by the
 * window's label and current URI. Replies and events for one page go through PageDelivery under
 * that page's number, so a reply keeps its place among the page's events.
 */
#include "platform/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/build_info.h"
#include "platform/debug_checks.h"
#include "platform/paths.h"
#include "platform/shell/gtk/clipboard_access.h"
#include "platform/shell/gtk/download_target.h"
#include "platform/shell/gtk/g_ref.h"
#include "platform/shell/gtk/main_queue.h"
#include "platform/shell/gtk/native_theme.h"
#include "platform/shell/gtk/page_delivery.h"
#include "platform/shell/gtk/page_painting.h"
#include "platform/shell/gtk/page_scheme.h"
#include "platform/shell/gtk/policy_hosts.h"
#include "platform/shell/gtk/script_text.h"
#include "platform/shell/gtk/shell_config.h"
#include "platform/shell/gtk/trust_ahead.h"
#include "platform/shell/gtk/web_network.h"
#include "platform/shell/gtk/window_chrome.h"
#include "platform/shell/gtk/x11_window.h"
#include "platform/text.h"

namespace qx::gtk {

namespace {

// Width in pixels of the band along an undecorated window's edges where a primary press starts a
// resize; passed to resize_edge_at.
constexpr int kResizeBorder = 6;

std::string envelope_text(const Result<nlohmann::ordered_json>& r) {
  return dump_json(reply_envelope(r));
}

// The values gtk_window_begin_move_drag needs, copied from the view's last button press; `valid`
// stays false until the first press.
struct PressInfo {
  bool valid = false;
  guint button = 0;
  double x_root = 0, y_root = 0;
  guint32 time = 0;
};

}  // namespace

// One per label, added only by create_window and erased only by window_destroyed. `page` stays 0
// for an external window, so event_view, page_of and delivery never pick it.
struct Window {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  WindowSpec spec;
  // The URI loaded first, and loaded again after the web process ends.
  std::string start_uri;
  bool bridged = false;    // a view of our page (handlers registered); the label decides the rest
  std::uint64_t page = 0;  // a bridged window's page: its events and replies in one order
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;  // owned by `widget`
  GRef<WebKitUserContentManager> content;
  PressInfo last_press;
  // Whether on_motion set a resize cursor, so that the cursor is reset only once when the pointer
  // leaves the band.
  bool edge_cursor = false;
};

struct GtkShell::Impl {
  const AssetSource& assets;
  GtkShellOptions options;
  MainQueue queue;  // made here, so its thread is the main one
  PageDelivery delivery;
  // Counts pages and is incremented before use: the first bridged window gets 1, and 0 never names
  // a page.
  std::uint64_t last_page = 0;
  // gtk_init_check's result. While false, run, create_window, the pickers and primary_monitor
  // refuse or return nothing.
  bool display_ok = false;
  // Set only for the length of run; outside it every call is answered as not found.
  CommandHandler* handler = nullptr;
  GRef<WebKitWebContext> context;
  // Null when the environment names no extra authorities; TLS failures then go to WebKit's own
  // handling.
  std::shared_ptr<ExtraTrust> extra_trust;
  std::map<std::string, std::unique_ptr<Window>> windows;
  // Callbacks that may come after the shell is gone hold a weak reference to it.
  std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);

  // Members are built in declaration order, so `queue` exists before `delivery` is given it.
  // delivery finds a page's view through event_view when it delivers.
  Impl(const AssetSource& a, GtkShellOptions o)
      : assets(a),
        options(std::move(o)),
        delivery(
            queue, [this](std::uint64_t page) { return event_view(page); },
            shell_config::kDeliveryLineKeep, options.delivery_timing) {}

  bool on_main() const { return queue.is_current(); }

  // Runs `fn` on the main thread and waits for its result.
  template <typename F>
  auto on_main_wait(F fn) -> decltype(fn()) {
    // On the main thread fn runs at once; posting and waiting there would block the thread that
    // must run the task.
    if (on_main()) return fn();
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto future = task.get_future();
    // The task is captured by reference, which holds because this frame does not return until
    // future.get() has the result.
    queue.post([&task] { task(); });
    // An exception thrown by fn on the main thread is rethrown here by the packaged task's future.
    return future.get();
  }

  // The windows and everything GTK or WebKit are the main thread's alone.
  Window* find(const std::string& label) {
    QX_DEBUG_CHECK(on_main(), "The shell's windows are reached on the main thread only.");
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  Status ensure_context();
  // The views that hear events: those that may call (see page_may_call).
  std::vector<WebKitWebView*> event_pages();
  // The page's view when it may hear events now, else null.
  WebKitWebView* event_view(std::uint64_t page);
  // The current page of the window labelled so (0: none).
  std::uint64_t page_of(const std::string& label);
  void host_allowed(const std::string& host);
  void run_in_pages(const std::string& script);
  Status create_window(WindowSpec spec);
  void window_destroyed(Window* win);
};

namespace {

// The trailing "/" keeps an origin that only begins with the same text, such as a longer host,
// from matching.
bool is_page_uri(std::string_view uri) {
  return text::starts_with(uri, std::string(shell_config::kPageOrigin) + "/");
}

bool shows_our_page(WebKitWebView* view) {
  // A view with nothing loaded has no URI and counts as not ours.
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_page_uri(uri);
}

// Only the windows "main" and "recorder-hud" showing our own page may use the bridge:
// message handlers are visible to any content in the view, and messages carry no origin.
bool page_may_call(const Window* win) {
  // All three must hold on every call, because the view may have navigated since its handlers were
  // registered.
  return win->bridged && shell_config::is_bridged_label(win->label) && shows_our_page(win->view);
}

// One pending answer to the page; answered at most once, from any thread, in
// its place among the page's events.
class PendingReply {
 public:
  // Takes its own references to the reply and the script context, so both outlive the signal
  // handler's return while the command runs elsewhere.
  PendingReply(MainQueue& queue, PageDelivery& delivery, std::uint64_t page,
               WebKitScriptMessageReply* reply, JSCContext* context)
      : queue_(queue),
        delivery_(delivery),
        page_(page),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(add_ref(context)) {}
  // The last shared_ptr may drop on a worker thread. The raw pointers go into a posted task, where
  // the GRefs release them on the main thread.
  ~PendingReply() {
    // WebKit's objects are let go on the main thread only.
    queue_.post([reply = reply_.release(), context = context_.release()] {
      GRef<WebKitScriptMessageReply> release_reply(reply);
      GRef<JSCContext> release_context(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  static void send(const std::shared_ptr<PendingReply>& self, std::string text,
                   const std::optional<HeldLines>& held = std::nullopt) {
    // exchange returns the previous value: the first send sets it and goes on, and every later one
    // returns. The page's promise is therefore resolved at most once, even if a handler answers
    // and a refusal follows.
    if (self->sent_.exchange(true)) return;
    // delivery queues the return under this page's number. The lambda holds `self`, keeping the
    // reply and context alive until the main thread runs it.
    self->delivery_.reply(
        self->page_,
        [self, text = std::move(text)] {
          // The whole envelope is handed back as one string value.
          GRef<JSCValue> value(jsc_value_new_string(self->context_.get(), text.c_str()));
          webkit_script_message_reply_return_value(self->reply_.get(), value.get());
        },
        held);
  }

 private:
  MainQueue& queue_;
  PageDelivery& delivery_;
  std::uint64_t page_;
  GRef<WebKitScriptMessageReply> reply_;
  GRef<JSCContext> context_;
  std::atomic<bool> sent_{false};
};

// A message that is not a string reads as empty. parse_ipc_message refuses that, and no window
// action matches it.
std::string message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  const GRef<char> s(jsc_value_to_string(value));
  return s ? std::string(s.get()) : std::string();
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto* win = static_cast<Window*>(data);
  // Made before any check, so that every path, refusals included, answers the page's promise.
  auto pending = std::make_shared<PendingReply>(win->impl->queue, win->impl->delivery, win->page,
                                                reply, jsc_value_get_context(value));
  auto fail = [&](std::string sentence) {
    PendingReply::send(pending, envelope_text(Error(std::move(sentence))));
  };
  // Checked on each message rather than at registration, since the view's URI can change after the
  // handlers exist.
  if (!page_may_call(win)) {
    fail("This page may not call the launcher.");
    return TRUE;
  }
  Result<IpcRequest> request = parse_ipc_message(message_text(value), win->label);
  if (!request.ok()) {
    fail(request.message());
    return TRUE;
  }
  // Copied because the request is moved into handle, and the name is still needed when handle
  // returns false.
  const std::string cmd = request->cmd;
  CommandHandler* handler = win->impl->handler;
  // Shared by the request and the answer: the dispatcher fills held_lines through request->notes,
  // and the answer reads it when it sends.
  auto notes = std::make_shared<ReplyNotes>();
  request->notes = notes;
  // The dispatcher notes what the value holds before it answers, on the thread that answers.
  IpcReply answer = [pending, notes](const Result<nlohmann::ordered_json>& r) {
    PendingReply::send(pending, envelope_text(r), notes->held_lines);
  };
  // With no handler, or one that does not take the name, `answer` is never called, so the refusal
  // answers the page here.
  if (!handler || !handler->handle(std::move(*request), std::move(answer)))
    fail(command_not_found(cmd));
  return TRUE;
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

// The window actions the page may call; everything else is refused.
gboolean on_window_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* win = static_cast<Window*>(data);
  auto pending = std::make_shared<PendingReply>(win->impl->queue, win->impl->delivery, win->page,
                                                reply, jsc_value_get_context(value));
  if (!page_may_call(win)) {
    PendingReply::send(pending, envelope_text(Error("This page may not call the launcher.")));
    return TRUE;
  }
  std::string action = message_text(value);
  GtkWindow* window = GTK_WINDOW(win->widget);
  // Each accepted action falls through to the null reply at the end; "start_dragging" gets it even
  // when no drag began.
  if (action == "minimize") {
    gtk_window_iconify(window);
  } else if (action == "toggle_maximize" || action == "internal_toggle_maximize") {
    toggle_maximize(window);
  } else if (action == "close") {
    // Answered before the view goes away with its window.
    PendingReply::send(pending, envelope_text(nlohmann::ordered_json(nullptr)));
    // Posted, so the reply reaches delivery first. The window is then found again by label, since
    // it may have gone meanwhile.
    win->impl->queue.post([shell = win->impl, label = win->label] {
      if (Window* w = shell->find(label)) gtk_window_close(GTK_WINDOW(w->widget));
    });
    return TRUE;
  } else if (action == "start_dragging") {
    // A drag starts only from a real press on the view, and never while maximized.
    if (win->last_press.valid && !gtk_window_is_maximized(window))
      gtk_window_begin_move_drag(window, static_cast<gint>(win->last_press.button),
                                 static_cast<gint>(win->last_press.x_root),
                                 static_cast<gint>(win->last_press.y_root), win->last_press.time);
  } else {
    PendingReply::send(pending,
                       envelope_text(Error("Window action " + action + " is not allowed.")));
    return TRUE;
  }
  PendingReply::send(pending, envelope_text(nlohmann::ordered_json(nullptr)));
  return TRUE;
}

// Returns TRUE when it has decided and FALSE to leave WebKit's default. Every new-window action is
// ignored.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response decisions and any other kind pass to the default unjudged.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing URI reads as empty, which is_page_uri refuses.
  std::string uri = uri_c ? uri_c : "";
  // The page hands out files (the HUD export) as its own blobs: those are saved,
  // never shown in place of the page.
  if (win->bridged &&
      text::starts_with(uri, "blob:" + std::string(shell_config::kPageOrigin) + "/")) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  bool allowed = true;
  // With lock_navigation off, a bridged window may leave our page. An outside view is then judged
  // by scheme, lowercased so that any letter case of our scheme is refused too.
  if (win->bridged && win->impl->options.lock_navigation) allowed = is_page_uri(uri);
  // An outside page never gets to show ours, not even in a frame.
  if (!win->bridged)
    allowed =
        !text::starts_with(text::to_lower_ascii(uri), std::string(shell_config::kPageScheme) + ":");
  // on_navigation can only refuse further; it never allows what the checks above refused.
  if (allowed && win->spec.on_navigation) allowed = win->spec.on_navigation(uri);
  if (!allowed) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A certificate the system does not trust may still be one SSL_CERT_FILE's authorities
// vouch for. A reload that overtook the allowance would fail again on the same
// certificate, which then counts as a real failure: it waits for the allowance.
gboolean on_tls_errors(WebKitWebView* view, const gchar* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags, gpointer data) {
  auto* win = static_cast<Window*>(data);
  ExtraTrust* trust = win->impl->extra_trust.get();
  // With no extra trust or no URI, FALSE lets WebKit report the failure as usual.
  if (!trust || !failing_uri) return FALSE;
  const GRef<GUri> parsed(g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return FALSE;
  const char* host_c = g_uri_get_host(parsed.get());
  const std::string host = host_c ? host_c : "";
  // When allow_once refuses the certificate, the failure stands.
  if (!trust->allow_once(win->impl->context.get(), certificate, host)) return FALSE;
  // The reload runs only once the context has applied the allowance.
  when_allowances_applied(win->impl->context.get(),
                          [shell = std::weak_ptr(win->impl->self), label = win->label, view,
                           uri = std::string(failing_uri)] {
                            const auto s = shell.lock();
                            if (!s) return;
                            // The window may have gone meanwhile: the view is compared only.
                            Window* w = (*s)->find(label);
                            if (w && w->view == view) webkit_web_view_load_uri(view, uri.c_str());
                          });
  // TRUE keeps WebKit from reporting this failure itself.
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no page opens windows of its own
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  auto* win = static_cast<Window*>(data);
  // Reloads the first URI, not the one in view when the process ended.
  webkit_web_view_load_uri(view, win->start_uri.c_str());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<Window*>(data);
  // A commit means a new document in this view. Delivery is told the page under this number was
  // replaced; external windows have page 0 and are skipped.
  if (event == WEBKIT_LOAD_COMMITTED && win->page != 0)
    win->impl->delivery.page_replaced(win->page);
  // Fires on every finished load of a bridged window, reloads included.
  if (event == WEBKIT_LOAD_FINISHED && win->bridged && win->impl->options.on_page_loaded)
    win->impl->options.on_page_loaded(win->label);
}

bool resizable_frame(const Window* win) {
  GtkWindow* window = GTK_WINDOW(win->widget);
  // Only undecorated, resizable, unmaximized windows get the hand-made edges; a decorated window
  // is resized by the window manager.
  return !win->spec.decorations && gtk_window_get_resizable(window) &&
         !gtk_window_is_maximized(window);
}

GdkWindowEdge gdk_edge(Edge e) {
  switch (e) {
    case Edge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case Edge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case Edge::East:
      return GDK_WINDOW_EDGE_EAST;
    case Edge::West:
      return GDK_WINDOW_EDGE_WEST;
    case Edge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case Edge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only for a value outside Edge's named ones.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

std::optional<Edge> edge_under(const Window* win, double x, double y) {
  if (!resizable_frame(win)) return std::nullopt;
  GtkAllocation a;
  // The allocation is in the view's own coordinates, the same ones as the press and motion events
  // it receives.
  gtk_widget_get_allocation(GTK_WIDGET(win->view), &a);
  return resize_edge_at(a.width, a.height, x, y, kResizeBorder);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* win = static_cast<Window*>(data);
  // Double and triple presses are ignored whole, so last_press keeps the first press of the click.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    if (auto edge = edge_under(win, event->x, event->y)) {
      gtk_window_begin_resize_drag(
          GTK_WINDOW(win->widget), gdk_edge(*edge), static_cast<gint>(event->button),
          static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      // TRUE keeps this press from reaching the page.
      return TRUE;
    }
  }
  // Kept for "start_dragging", which the page sends from its own mouse-down.
  win->last_press = {true, event->button, event->x_root, event->y_root, event->time};
  // FALSE passes the press on to the page.
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* win = static_cast<Window*>(data);
  auto edge = edge_under(win, event->x, event->y);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (edge) {
    const GRef<GdkCursor> cursor(
        gdk_cursor_new_from_name(gtk_widget_get_display(widget), resize_cursor_name(*edge)));
    gdk_window_set_cursor(gdk_window, cursor.get());
    win->edge_cursor = true;
    // TRUE keeps the page from seeing motion over the band.
    return TRUE;
  }
  // Reset only once, when the pointer first leaves the band.
  if (win->edge_cursor) {
    gdk_window_set_cursor(gdk_window, nullptr);
    win->edge_cursor = false;
  }
  return FALSE;
}

// The recorder captures the screen and the microphone from our own page: only
// the windows that may use the bridge get them, and never the camera. Every other
// request (of any view, or of another kind) is refused.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  const auto* win = static_cast<const Window*>(data);
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && page_may_call(win)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool display = webkit_user_media_permission_is_for_display_device(media) != FALSE;
    const bool camera = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    // Screen capture is always allowed and sound alone is allowed; a camera request is refused.
    // display=false with camera=true gives false.
    allow = display || !camera;
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) && page_may_call(win)) {
    allow = true;  // the microphones' names in the recorder's settings
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// A file from the page goes to the downloads folder under a name nothing has
// there yet, and WebKit may not replace a file that appears there meanwhile.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::filesystem::path dir = paths::downloads_dir();
  std::error_code ec;
  // The folder is made when missing.
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path target = free_download_path(dir, suggested ? suggested : "");
  const GRef<char> uri(target.empty() ? nullptr
                                      : g_filename_to_uri(target.c_str(), nullptr, nullptr));
  // Both an empty target (a thousand names taken) and a failed URI conversion cancel the download.
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // With overwrite off, a file that appears at the target after the name was chosen makes the
  // download fail rather than be replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

// Only our page's windows save files; a download any other view starts is cancelled.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // The Impl given by ensure_context when it connected this signal.
  auto* impl = static_cast<GtkShell::Impl*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  bool ours = false;
  // The view has to belong to a window that may call now; a view that no window holds matches
  // none.
  for (const auto& [label, win] : impl->windows)
    if (win->view == view && page_may_call(win.get())) ours = true;
  if (!ours) {
    webkit_download_cancel(download);
    return;
  }
  // Only downloads that were kept get a destination.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* win = static_cast<Window*>(data);
  // Also runs when ~GtkShell destroys the windows still open.
  win->impl->window_destroyed(win);
}

}  // namespace

// Made once, on the first create_window. Every view shares this context, and with it the storage,
// the page scheme, the proxies and the extra trust.
Status GtkShell::Impl::ensure_context() {
  QX_DEBUG_CHECK(on_main(), "The web context is made on the main thread only.");
  if (context) return ok();
  std::filesystem::path base = options.storage_dir;
  // Used when the options name no storage folder.
  if (base.empty()) base = paths::app_data_dir() / "webview";
  std::error_code ec;
  std::filesystem::create_directories(base / "data", ec);
  std::filesystem::create_directories(base / "cache", ec);
  // Sets owner-only access on the base folder alone; the data and cache folders are not changed.
  std::filesystem::permissions(base, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  std::string data_dir = (base / "data").string(), cache_dir = (base / "cache").string();
  const GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  // Proxy variables come from the process environment; the same values later pick the resolver for
  // the page hosts.
  const ProxyEnvironment proxies = read_proxy_environment(std::getenv);
  apply_proxy_environment(data.get(), proxies);
  extra_trust = ExtraTrust::from_environment(std::getenv);
  context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // The scheme is registered before any view exists, so the first load can already be served.
  register_page_scheme(context.get(), assets);
  g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), this);
  // The page does not wait for its hosts' certificates: it hears of each host
  // allowed and loads again what failed to come from there.
  if (extra_trust) {
    const GRef<GProxyResolver> resolver = proxy_resolver_for(proxies);
    allow_page_hosts(context.get(), extra_trust, resolver.get(),
                     reachable_https_hosts(assets.header_policy(), assets.document_policy()),
                     [shell = std::weak_ptr<Impl*>(self)](const std::string& host) {
                       if (const auto s = shell.lock()) (*s)->host_allowed(host);
                     });
  }
  return ok();
}

void GtkShell::Impl::host_allowed(const std::string& host) {
  // Each part goes through js_string, so a host's text stays inside a string literal and cannot
  // end the script.
  run_in_pages("window.dispatchEvent(new CustomEvent(" +
               js_string(std::string(shell_config::kHostAllowedEvent)) +
               ", {detail: " + js_string(host) + "}));");
}

// Our page alone, in every window that shows it.
std::vector<WebKitWebView*> GtkShell::Impl::event_pages() {
  QX_DEBUG_CHECK(on_main(), "The pages are reached on the main thread only.");
  std::vector<WebKitWebView*> views;
  for (auto& [label, win] : windows)
    if (page_may_call(win.get())) views.push_back(win->view);
  return views;
}

WebKitWebView* GtkShell::Impl::event_view(std::uint64_t page) {
  // Page numbers are unique, so the first match decides; a window that may not call now gives null
  // even though the page exists.
  for (auto& [label, win] : windows)
    if (win->page == page) return page_may_call(win.get()) ? win->view : nullptr;
  return nullptr;
}

std::uint64_t GtkShell::Impl::page_of(const std::string& label) {
  // Goes through find, so it runs on the main thread only; lines_skipped wraps it in on_main_wait.
  const Window* win = find(label);
  return win ? win->page : 0;
}

void GtkShell::Impl::run_in_pages(const std::string& script) {
  // Nothing waits for the result; whatever the script returns, or fails with, is dropped.
  for (WebKitWebView* view : event_pages())
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkShell::Impl::create_window(WindowSpec spec) {
  QX_DEBUG_CHECK(on_main(), "Windows are made on the main thread only.");
  // All refusals come before anything is made, so a refused call leaves no partial window.
  if (!display_ok) return err("Could not open the display.");
  if (spec.label.empty()) return err("A window needs a label.");
  if (find(spec.label)) return err("A window labelled " + spec.label + " already exists.");
  QX_TRY(ensure_context());

  auto owned = std::make_unique<Window>();
  Window* win = owned.get();
  win->impl = this;
  win->label = spec.label;
  win->bridged = !spec.external;
  // Numbered only when bridged, so external windows keep page 0.
  if (win->bridged) win->page = ++last_page;
  if (win->bridged) {
    // Leading slashes are stripped: "/index.html" and "index.html" both give the origin +
    // "/index.html".
    std::string_view page = spec.url;
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    win->start_uri = std::string(shell_config::kPageOrigin) + "/" + std::string(page);
  } else {
    win->start_uri = spec.url;
  }
  // Moved only after the label and URL are read; from here on `s` refers to the stored copy.
  win->spec = std::move(spec);
  const WindowSpec& s = win->spec;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  win->widget = widget;
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, s.width, s.height);
  gtk_window_set_resizable(window, s.resizable);
  // GTK sizes a fixed-size window to its content's request, not its default size.
  if (!s.resizable) gtk_widget_set_size_request(widget, s.width, s.height);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  // An explicit position wins over centering and is rounded to the nearest pixel.
  if (s.position) {
    gtk_window_move(window, static_cast<int>(std::lround(s.position->first)),
                    static_cast<int>(std::lround(s.position->second)));
  } else if (s.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (!s.focus_on_map) {
    // A floating window must not take the keyboard from the game when it appears.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  }
  // The main window gets a minimum size. Other windows that take the focus become transient for
  // main, which keeps them above it; floating windows stay independent.
  if (win->label == shell_config::kMainLabel) {
    GdkGeometry hints{};
    hints.min_width = shell_config::kMainMinWidth;
    hints.min_height = shell_config::kMainMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  } else if (Window* main = find(std::string(shell_config::kMainLabel)); main && s.focus_on_map) {
    gtk_window_set_transient_for(window, GTK_WINDOW(main->widget));
  }
  if (s.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // The RGBA visual is used only when the screen offers one; otherwise the window keeps its
    // default visual.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  // One content manager per window, so each window's handlers get that window as data.
  win->content.reset(webkit_user_content_manager_new());
  WebKitUserContentManager* content = win->content.get();
  if (win->bridged) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "qxIpc",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "qxWindow",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::qxIpc",
                     G_CALLBACK(on_ipc_message), win);
    g_signal_connect(content, "script-message-with-reply-received::qxWindow",
                     G_CALLBACK(on_window_message), win);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content, nullptr));
  win->view = view;
  if (win->bridged) mark_page_view(view);
  // These settings apply to each view, bridged or not.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Screen and microphone capture for the recorder; the permission handler decides who gets it.
  webkit_settings_set_enable_media_stream(settings, win->bridged ? TRUE : FALSE);
  // Our page copies what it first asked the back end for; a view locked to our page alone gets it.
  if (win->bridged && shell_config::is_bridged_label(win->label) && options.lock_navigation)
    allow_clipboard_write(settings);
  if (s.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else {
    // The opaque color the view shows where the page paints nothing.
    GdkRGBA page_bg{0x0B / 255.0, 0x10 / 255.0, 0x20 / 255.0, 1};
    webkit_web_view_set_background_color(view, &page_bg);
  }
  // Each handler gets `win` as data; window_destroyed disconnects the handlers on the view and the
  // content manager by that data.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), win);
  g_signal_connect(view, "create", G_CALLBACK(on_create), win);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), win);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), win);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), win);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), win);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), win);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), win);

  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  // Added to the map before the load starts, so find and event_view see the window from its first
  // callback.
  windows.emplace(win->label, std::move(owned));
  // Opened before the first load, so events and replies for this page have a place to queue.
  if (win->page != 0) delivery.open_page(win->page);
  webkit_web_view_load_uri(view, win->start_uri.c_str());
  // A window that takes the focus is presented; a floating one is only shown, below.
  if (s.focus_on_map) {
    gtk_widget_show_all(widget);
    gtk_window_present(window);
  } else {
    // A user time of 0 tells the window manager not to hand this window the focus.
    gtk_widget_realize(widget);
    set_zero_user_time(widget);
    gtk_widget_show_all(widget);
  }
  return ok();
}

void GtkShell::Impl::window_destroyed(Window* win) {
  QX_DEBUG_CHECK(on_main(), "Windows end on the main thread only.");
  // Disconnected first, so that no later signal from the view or the content manager reaches `win`
  // after erase frees it.
  g_signal_handlers_disconnect_by_data(win->content.get(), win);
  g_signal_handlers_disconnect_by_data(win->view, win);
  // Moved out because erase destroys the spec that holds it.
  auto on_destroyed = std::move(win->spec.on_destroyed);
  bool was_main = win->label == shell_config::kMainLabel;
  // The page closes while its window is still in the map.
  if (win->page != 0) delivery.close_page(win->page);
  windows.erase(win->label);  // `win` is gone from here on
  // Runs once the label is gone, so window_exists already answers false inside it.
  if (on_destroyed) on_destroyed();
  // Closing the main window ends the loop. The level is 0 outside run, as during ~GtkShell.
  if (was_main && gtk_main_level() > 0) gtk_main_quit();
}

GtkShell::GtkShell(const AssetSource& assets, GtkShellOptions options)
    : impl_(std::make_unique<Impl>(assets, std::move(options))) {
  // Done once per process: names and page painting. gtk_init_check runs again for each shell.
  static std::once_flag named;
  std::call_once(named, [] {
    g_set_prgname(std::string(build::kPackageName).c_str());
    g_set_application_name(std::string(build::kProductName).c_str());
    // The web processes inherit it; the launcher makes its shell before any other thread.
    choose_page_painting();
  });
  impl_->display_ok = gtk_init_check(nullptr, nullptr);
  if (impl_->display_ok) apply_native_theme();
}

GtkShell::~GtkShell() {
  // Windows still open belong to this shell; without a loop nothing else would end them.
  std::vector<GtkWidget*> open;
  // The widgets are copied first, because each destroy runs window_destroyed, which erases from
  // the map being walked.
  for (auto& [label, win] : impl_->windows) open.push_back(win->widget);
  for (GtkWidget* w : open) gtk_widget_destroy(w);
  // Only download-started is connected with this Impl as data.
  if (impl_->context) g_signal_handlers_disconnect_by_data(impl_->context.get(), impl_.get());
}

bool GtkShell::is_current() const {
  return impl_->on_main();
}

Status GtkShell::prepare_context() {
  // Checks only that the embedded page has its index.html.
  if (!impl_->assets.get("/index.html")) return err("The embedded page is missing or damaged.");
  return ok();
}

// Blocks in gtk_main until the main window closes or exit_app runs. handler is cleared afterwards,
// so any later message is answered as not found.
Status GtkShell::run(CommandHandler& handler) {
  if (!impl_->display_ok) return err("Could not open the display.");
  impl_->handler = &handler;
  WindowSpec main;
  main.label = std::string(shell_config::kMainLabel);
  main.url = std::string(shell_config::kMainPage);
  main.title = std::string(build::kProductName);
  main.width = shell_config::kMainWidth;
  main.height = shell_config::kMainHeight;
  main.decorations = false;
  QX_TRY(impl_->create_window(std::move(main)));
  gtk_main();
  impl_->handler = nullptr;
  return ok();
}

void GtkShell::exit_app() {
  // Posted, so it can be called from any thread, and the loop ends after the tasks already queued.
  post([] { gtk_main_quit(); });
}

void GtkShell::emit(const std::string& event, nlohmann::ordered_json payload) {
  // From any thread; delivery keeps the emit order.
  impl_->delivery.emit(event, payload);
}

void GtkShell::emit_line(const std::string& event, const std::string& line, std::uint64_t number) {
  impl_->delivery.emit_line(event, line, number);
}

std::uint64_t GtkShell::lines_skipped(const std::string& label) {
  return impl_->on_main_wait([&] { return impl_->delivery.lines_skipped(impl_->page_of(label)); });
}

std::size_t GtkShell::main_queue_peak() const {
  return impl_->queue.peak();
}

void GtkShell::post(std::function<void()> fn) {
  impl_->queue.post(std::move(fn));
}

Status GtkShell::open_window(WindowSpec spec) {
  // Capturing by reference holds, since on_main_wait returns only after create_window has
  // finished.
  return impl_->on_main_wait([&]() -> Status { return impl_->create_window(std::move(spec)); });
}

bool GtkShell::window_exists(const std::string& label) {
  return impl_->on_main_wait([&] { return impl_->find(label) != nullptr; });
}

Status GtkShell::show_window(const std::string& label) {
  return impl_->on_main_wait([&]() -> Status {
    Window* win = impl_->find(label);
    if (!win) return err("No window labelled " + label + ".");
    gtk_widget_show_all(win->widget);
    // Presenting takes the focus; a window made not to take it is only shown.
    if (win->spec.focus_on_map) gtk_window_present(GTK_WINDOW(win->widget));
    return ok();
  });
}

std::vector<std::string> GtkShell::window_labels() {
  return impl_->on_main_wait([&] {
    std::vector<std::string> labels;
    for (const auto& [label, win] : impl_->windows) labels.push_back(label);
    return labels;
  });
}

Status GtkShell::close_window(const std::string& label) {
  return impl_->on_main_wait([&]() -> Status {
    Window* win = impl_->find(label);
    if (!win) return err("No window labelled " + label + ".");
    gtk_widget_destroy(win->widget);
    return ok();
  });
}

std::optional<MonitorInfo> GtkShell::primary_monitor() {
  return impl_->on_main_wait([&]() -> std::optional<MonitorInfo> {
    if (!impl_->display_ok) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // A 1920x1080 monitor at scale 2 is reported as 3840x2160, with 2.0 as its factor.
    int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK's geometry is in logical pixels; report physical ones with the factor.
    return MonitorInfo{g.x * scale, g.y * scale, g.width * scale, g.height * scale,
                       static_cast<double>(scale)};
  });
}

Status GtkShell::open_with_default_handler(const std::string& target) {
  if (target.empty()) return err("Nothing to open.");
  std::string uri = target;
  // Only an absolute path becomes a file URI; any other target is passed on as a URI unchanged.
  if (target.front() == '/') {
    GError* error = nullptr;
    const GRef<char> u(g_filename_to_uri(target.c_str(), nullptr, &error));
    // failure owns the error from here, set or not.
    const GRef<GError> failure(error);
    if (!u) return err(failure ? failure->message : "Invalid path.");
    uri = u.get();
  }
  return impl_->on_main_wait([&]() -> Status {
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    const GRef<GError> failure(error);
    if (!launched)
      return err(failure ? std::string(failure->message)
                         : "No application could open " + target + ".");
    return ok();
  });
}

namespace {

struct PickerRequest {
  std::promise<std::optional<std::vector<std::string>>> result;
};

// Runs once per dialog and takes over the reference gtk_file_chooser_native_new returned.
// Cancelling leaves `chosen` empty; accepting with nothing chosen gives an empty list. The request
// is deleted after its promise is set.
void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<PickerRequest*>(data);
  const GRef<GtkNativeDialog> release_dialog(dialog);  // made for this one answer
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      // Each name is freed by its GRef, and the list itself after the loop.
      const GRef<char> name(static_cast<char*>(f->data));
      chosen->emplace_back(name.get());
    }
    g_slist_free(files);
  }
  request->result.set_value(std::move(chosen));
  delete request;
}

}  // namespace

static std::optional<std::vector<std::string>> run_picker(GtkShell::Impl* impl,
                                                          GtkFileChooserAction action,
                                                          const std::string& title,
                                                          const std::vector<FileFilter>& filters,
                                                          bool multiple) {
  // The caller waits, so the picker never runs on the main thread itself.
  if (impl->on_main() || !impl->display_ok) return std::nullopt;
  // Owned from here by on_picker_response, which deletes it.
  auto* request = new PickerRequest;
  auto future = request->result.get_future();
  impl->queue.post([impl, request, action, title, filters, multiple] {
    Window* main = impl->find(std::string(shell_config::kMainLabel));
    // Modal over the main window when there is one; unparented otherwise.
    GtkWindow* parent = main ? GTK_WINDOW(main->widget) : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    for (const FileFilter& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), request);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return future.get();
}

std::optional<std::vector<std::string>> GtkShell::pick_files(const std::string& title,
                                                             const std::vector<FileFilter>& filters,
                                                             bool multiple) {
  auto chosen = run_picker(impl_.get(), GTK_FILE_CHOOSER_ACTION_OPEN, title, filters, multiple);
  // An accepted dialog with no files reads as a cancel.
  if (chosen && chosen->empty()) return std::nullopt;
  return chosen;
}

std::optional<std::string> GtkShell::pick_folder(const std::string& title) {
  auto chosen = run_picker(impl_.get(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, {}, false);
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

namespace {

struct ScriptCall {
  std::promise<Result<nlohmann::json>> result;
};

void on_script_done(GObject* source, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<ScriptCall*>(data);
  GError* error = nullptr;
  const GRef<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error));
  const GRef<GError> failure(error);
  if (!value) {
    call->result.set_value(Error(failure ? failure->message : "The script failed."));
  } else {
    // undefined becomes null. Text that does not parse yields nlohmann's discarded value rather
    // than an error.
    nlohmann::json out = nullptr;
    if (!jsc_value_is_undefined(value.get())) {
      const GRef<char> text(jsc_value_to_json(value.get(), 0));
      if (text) out = nlohmann::json::parse(text.get(), nullptr, false);
    }
    call->result.set_value(std::move(out));
  }
  delete call;
}

}  // namespace

Result<nlohmann::json> GtkShell::call_in_page(const std::string& label,
                                              const std::string& function_body) {
  // Refused on the main thread for the same reason as the pickers: the wait would block the loop.
  if (impl_->on_main()) return err("call_in_page waits for the main thread.");
  auto* call = new ScriptCall;
  auto future = call->result.get_future();
  Impl* impl = impl_.get();
  // The call is deleted here when the label is unknown, and otherwise by on_script_done.
  post([impl, call, label, function_body] {
    Window* win = impl->find(label);
    if (!win) {
      call->result.set_value(Error("No window labelled " + label + "."));
      delete call;
      return;
    }
    // WebKit runs the text as the body of an async function, so a promise it returns is awaited
    // before on_script_done.
    webkit_web_view_call_async_javascript_function(
        win->view, function_body.c_str(), static_cast<gssize>(function_body.size()), nullptr,
        nullptr, nullptr, nullptr, on_script_done, call);
  });
  return future.get();
}

Result<std::string> GtkShell::page_uri(const std::string& label) {
  return impl_->on_main_wait([&]() -> Result<std::string> {
    Window* win = impl_->find(label);
    if (!win) return err("No window labelled " + label + ".");
    const char* uri = webkit_web_view_get_uri(win->view);
    // A view with nothing loaded gives an empty string, not an error.
    return std::string(uri ? uri : "");
  });
}

namespace {

struct SnapshotCall {
  std::string path;
  std::promise<Status> result;
};

void on_snapshot_done(GObject* source, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<SnapshotCall*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
  const GRef<GError> failure(error);
  if (!surface) {
    call->result.set_value(Error(failure ? failure->message : "No snapshot."));
  } else {
    // The PNG is written to the path given.
    cairo_status_t st = cairo_surface_write_to_png(surface, call->path.c_str());
    cairo_surface_destroy(surface);
    call->result.set_value(st == CAIRO_STATUS_SUCCESS ? ok()
                                                      : Status(err(cairo_status_to_string(st))));
  }
  delete call;
}

}  // namespace

Status GtkShell::snapshot_png(const std::string& label, const std::string& path) {
  if (impl_->on_main()) return err("snapshot_png waits for the main thread.");
  // The path is copied into the call, so it lives until on_snapshot_done.
  auto* call = new SnapshotCall{path, {}};
  auto future = call->result.get_future();
  Impl* impl = impl_.get();
  post([impl, call, label] {
    Window* win = impl->find(label);
    if (!win) {
      call->result.set_value(Error("No window labelled " + label + "."));
      delete call;
      return;
    }
    // Only the visible region is captured.
    webkit_web_view_get_snapshot(win->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot_done, call);
  });
  return future.get();
}

}  // namespace qx::gtk
