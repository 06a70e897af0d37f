#include "testbridge/bridge_server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell/page_server.h"
#include "platform/text.h"
#include "support/wait_limit.h"

namespace qx::testbridge {

namespace {

constexpr const char* kCookie = "qx_bridge_token";
// Event streams hold a thread each for as long as they are open.
constexpr std::size_t kThreads = 64;

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
  std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = text::trim(std::string_view(header).substr(pos, end - pos));
    if (text::starts_with(part, name + "=")) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

// One open event stream: what it has yet to send.
struct Subscriber {
  std::deque<std::string> pending;
  bool closed = false;
};

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no token, no bridge
  return text::hex_lower(bytes, sizeof bytes);
}

struct BridgeServer::Impl {
  HeadlessShell& shell;
  const AssetSource& assets;
  std::string token;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  std::mutex mu;
  std::condition_variable cv;
  std::list<std::shared_ptr<Subscriber>> subscribers;
  bool stopping = false;

  Impl(HeadlessShell& s, const AssetSource& a, std::string t)
      : shell(s), assets(a), token(std::move(t)) {}

  // Pages and assets may use the cookie; the API wants the token itself.
  bool authorised(const httplib::Request& req, bool cookie_ok) const {
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) return true;
    std::string auth = req.get_header_value("Authorization");
    if (text::starts_with(auth, "Bearer ") && same_secret(auth.substr(7), token)) return true;
    return cookie_ok && same_secret(cookie_value(req, kCookie), token);
  }

  void forbid(httplib::Response& res) {
    res.status = 403;
    res.set_content("Forbidden", "text/plain; charset=utf-8");
  }

  // Runs once the head is read, before any body byte: a request that sends a
  // body is refused here unless it carries the token and a length within the
  // cap. Its connection then closes (one request per connection), so the
  // body is never read.
  httplib::Server::HandlerResponse before_body(const httplib::Request& req,
                                               httplib::Response& res) {
    const bool has_length = req.has_header("Content-Length");
    if ((!has_length && !req.has_header("Transfer-Encoding")) ||
        req.get_header_value("Content-Length") == "0")
      return httplib::Server::HandlerResponse::Unhandled;
    if (!authorised(req, false)) {
      forbid(res);
    } else if (!has_length) {
      res.status = 411;
    } else if (const std::string length = req.get_header_value("Content-Length");
               length.empty() || length.size() > 12 ||
               length.find_first_not_of("0123456789") != std::string::npos ||
               std::stoull(length) > kMaxBodyBytes) {
      res.status = 413;
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, true)) return forbid(res);
    PageResponse page = serve_page_path(assets, req.path);
    res.status = page.status;
    res.set_content(page.body, page.content_type.c_str());
    if (!page.csp.empty()) res.set_header("Content-Security-Policy", page.csp);
    res.set_header("Cache-Control", "no-store");
    if (req.has_param("token"))
      res.set_header("Set-Cookie",
                     std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    Result<IpcRequest> call = parse_ipc_message(req.body, "main");
    if (!call.ok()) {
      res.status = 400;
      res.set_content(reply_envelope(Error(call.message())).dump(), "application/json");
      return;
    }

    auto done = std::make_shared<std::promise<nlohmann::ordered_json>>();
    auto answered = std::make_shared<std::once_flag>();
    auto future = done->get_future();
    shell.submit(std::move(*call), [done, answered](nlohmann::ordered_json envelope) {
      std::call_once(*answered, [&] { done->set_value(std::move(envelope)); });
    });
    nlohmann::ordered_json envelope = future.get();
    res.status = 200;
    res.set_content(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
  }

  // Test-only: the answer of the next file or folder picker, since no player
  // sits at the headless shell. {"files":[...]}, {"folder":"..."}, or
  // {"cancel":"files"|"folder"}.
  void script_pick(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    bool ok = body.is_object();
    if (ok && body.contains("files") && body["files"].is_array()) {
      std::vector<std::string> paths;
      for (const auto& p : body["files"]) {
        if (!p.is_string())
          ok = false;
        else
          paths.push_back(p.get<std::string>());
      }
      if (ok) shell.script_file_pick(std::move(paths));
    } else if (ok && body.contains("folder") && body["folder"].is_string()) {
      shell.script_folder_pick(body["folder"].get<std::string>());
    } else if (ok && body.value("cancel", "") == "files") {
      shell.script_file_pick(std::nullopt);
    } else if (ok && body.value("cancel", "") == "folder") {
      shell.script_folder_pick(std::nullopt);
    } else {
      ok = false;
    }
    res.status = ok ? 204 : 400;
  }

  // POST /test/opener: {"failure": "reason"} makes the desktop's opener fail with
  // that reason, {"failure": null} makes it succeed again.
  void script_opener(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    const bool ok = body.is_object() && body.contains("failure") &&
                    (body["failure"].is_string() || body["failure"].is_null());
    if (ok)
      shell.fail_opener(body["failure"].is_string()
                            ? std::optional<std::string>(body["failure"].get<std::string>())
                            : std::nullopt);
    res.status = ok ? 204 : 400;
  }

  // ---- test hooks over the headless shell ----

  static void answer_json(httplib::Response& res, const nlohmann::json& value, int status = 200) {
    res.status = status;
    res.set_content(value.dump(), "application/json");
  }

  // Runs `fn` on the shell's main thread, where windows live, and waits for it.
  template <typename Fn>
  auto on_main(Fn fn) -> decltype(fn()) {
    auto done = std::make_shared<std::promise<decltype(fn())>>();
    auto future = done->get_future();
    shell.post([done, fn = std::move(fn)]() mutable { done->set_value(fn()); });
    return future.get();
  }

  // GET /test/opened: the addresses handed to the desktop's opener, in order.
  void opened(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    answer_json(res, shell.opened_uris());
  }

  // GET /test/windows: [{"label","url","external","shown"}] of the open windows.
  void windows(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& label : shell.window_labels()) {
      auto spec = shell.window(label);
      if (!spec) continue;
      out.push_back({{"label", label},
                     {"url", spec->url},
                     {"external", spec->external},
                     {"shown", shell.window_shown(label)}});
    }
    answer_json(res, out);
  }

  // POST /test/navigate {"label","url"}: the window navigates as if its page
  // went there; {"allowed":bool} says whether the window let it.
  void navigate(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.value("label", nlohmann::json()).is_string() ||
        !body.value("url", nlohmann::json()).is_string())
      return answer_json(res, {{"error", "expected {\"label\":...,\"url\":...}"}}, 400);
    std::string label = body["label"], url = body["url"];
    if (!shell.window_exists(label)) return answer_json(res, {{"error", "window not found"}}, 404);
    bool allowed = on_main([this, label, url] { return shell.navigate(label, url); });
    answer_json(res, {{"allowed", allowed}});
  }

  // POST /test/close-window {"label"}: the player closes the window.
  void close_window(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.value("label", nlohmann::json()).is_string())
      return answer_json(res, {{"error", "expected {\"label\":...}"}}, 400);
    std::string label = body["label"];
    Status closed = on_main([this, label] { return shell.close_window(label); });
    if (!closed.ok()) return answer_json(res, {{"error", closed.message()}}, 404);
    answer_json(res, {{"ok", true}});
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, false)) return forbid(res);
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(mu);
      subscribers.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub, first = true](std::size_t, httplib::DataSink& sink) mutable {
          if (first) {
            // Opens the stream at once so that the client sees it connected.
            first = false;
            const std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::unique_lock lock(mu);
          cv.wait_for(lock, std::chrono::seconds(10),
                      [&] { return stopping || !sub->pending.empty(); });
          if (stopping) return false;
          std::string out;
          if (sub->pending.empty()) out = ": keep-alive\n\n";
          while (!sub->pending.empty()) {
            out += sub->pending.front();
            sub->pending.pop_front();
          }
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, sub](bool) {
          std::lock_guard lock(mu);
          subscribers.remove(sub);
        });
  }
};

BridgeServer::BridgeServer(HeadlessShell& shell, const AssetSource& assets, std::string token,
                           std::chrono::seconds silent_limit)
    : impl_(std::make_unique<Impl>(shell, assets, std::move(token))) {
  Impl* impl = impl_.get();
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  impl->server.set_read_timeout(static_cast<time_t>(silent_limit.count()), 0);
  impl->server.set_write_timeout(static_cast<time_t>(silent_limit.count()), 0);
  // One request per connection: the server has no other way to close a
  // connection after a refusal, and the next request would be read from the
  // refused body, without a length limit. Loopback connections are cheap.
  impl->server.set_keep_alive_max_count(1);
  impl->server.set_payload_max_length(kMaxBodyBytes);
  impl->server.set_pre_routing_handler(
      [impl](const httplib::Request& q, httplib::Response& s) { return impl->before_body(q, s); });
  impl->server.Post(
      "/invoke", [impl](const httplib::Request& q, httplib::Response& s) { impl->invoke(q, s); });
  impl->server.Post("/test/pick", [impl](const httplib::Request& q, httplib::Response& s) {
    impl->script_pick(q, s);
  });
  impl->server.Post("/test/opener", [impl](const httplib::Request& q, httplib::Response& s) {
    impl->script_opener(q, s);
  });
  impl->server.Get("/events",
                   [impl](const httplib::Request& q, httplib::Response& s) { impl->events(q, s); });
  impl->server.Get("/test/opened",
                   [impl](const httplib::Request& q, httplib::Response& s) { impl->opened(q, s); });
  impl->server.Get("/test/windows", [impl](const httplib::Request& q, httplib::Response& s) {
    impl->windows(q, s);
  });
  impl->server.Post("/test/navigate", [impl](const httplib::Request& q, httplib::Response& s) {
    impl->navigate(q, s);
  });
  impl->server.Post("/test/close-window", [impl](const httplib::Request& q, httplib::Response& s) {
    impl->close_window(q, s);
  });
  impl->server.Get(
      ".*", [impl](const httplib::Request& q, httplib::Response& s) { impl->serve_page(q, s); });
  // Any other method on any path: refused the same way, token or not.
  impl->server.set_error_handler([](const httplib::Request&, httplib::Response& s) {
    if (s.status == 404 && s.body.empty()) s.set_content("Not found", "text/plain; charset=utf-8");
  });
}

BridgeServer::~BridgeServer() {
  stop();
}

Result<int> BridgeServer::start() {
  int port = impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return err("Could not listen on 127.0.0.1.");
  impl_->port = port;
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  // stop() only reaches a server that is already running.
  const auto given_up = std::chrono::steady_clock::now() + qx::testing::kWaitLimit;
  while (!impl_->server.is_running()) {
    if (std::chrono::steady_clock::now() > given_up)
      return err("The bridge's server did not start.");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void BridgeServer::stop() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string BridgeServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void BridgeServer::publish(const std::string& event, const nlohmann::ordered_json& payload) {
  // One "data:" line: compact JSON has no line breaks.
  std::string name = event;
  std::erase_if(name, [](char c) { return c == '\r' || c == '\n'; });
  std::string frame =
      "event: " + name +
      "\ndata: " + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
  {
    std::lock_guard lock(impl_->mu);
    for (auto& sub : impl_->subscribers) sub->pending.push_back(frame);
  }
  impl_->cv.notify_all();
}

}  // namespace qx::testbridge
