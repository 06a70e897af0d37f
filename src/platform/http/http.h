#pragma once
// The HTTP engine: one thread driving a libcurl multi handle. Requests come from
// any thread; answers arrive as futures, through a callback, or streamed to a sink.
//
// Usage:
//
//   qx::http::Engine engine;                       // created once by the application
//   qx::http::Request req = qx::http::Request::get("https://example.org/a.json");
//   req.user_agent = "Quarrix-Client/1.0";
//   req.low_speed_timeout = std::chrono::seconds(90);  // "no data for 90 s"
//   req.total_timeout = std::chrono::seconds(30);  // the whole exchange
//   req.max_redirects = 10;                        // follow up to 10; 0 = none
//   req.redirect_allowed = qx::http::redirects_within({"example.org"});
//   qx::Result<qx::http::Response> r = engine.fetch(std::move(req)).get();
//   if (!r) return qx::err(r.message());           // the transport's own sentence
//   if (!r->success()) return qx::err("HTTP " + r->status_line());  // "404 Not Found"
//   auto json = QX_TRY(r->json());
//
//   // POST with a JSON body (Content-Type set for you); form bodies likewise:
//   engine.fetch(qx::http::Request::post("https://h/x").with_json({{"a", 1}}));
//   engine.fetch(qx::http::Request::post("https://h/t").with_form({{"k", "v"}}));
//
//   // Shared settings for many requests (user agent, time-outs):
//   qx::http::Client client(engine, defaults);     // defaults: a Request template
//   client.fetch(client.get(url));
//
//   // Streaming: the head first (may refuse), then the body pieces, then done.
//   // The callbacks run on the engine thread: keep them short, never block.
//   qx::http::StreamSink sink;
//   sink.on_head = [](const qx::http::Head& h) { return h.status == 200; };
//   sink.on_data = [&](std::string_view piece) { file.write(piece); return true; };
//   sink.on_done = [&](qx::Status st) { /* once, always; error when aborted */ };
//   engine.stream(req, std::move(sink));
//
//   // Ending a request from another thread, also one that waits for data:
//   auto cancel = std::make_shared<qx::http::Cancel>();
//   req.cancel = cancel;
//   ... cancel->cancel();   // the request ends with kCancelledText within ~100 ms
//
// Tests point a whole engine at the fake internet with `set_test_routing`
// (hosts mapped to loopback, an extra CA trusted); see tests/fakenet/fakenet.h.
//
// HTTPS only unless a request allows plain HTTP; every URL, the first and each
// redirect's, read by the judge of url_judge.h; no user name in a URL; no
// transparent decoding of Content-Encoding unless asked; proxies from the
// environment as libcurl reads them; SSL_CERT_FILE, when set at engine
// creation, replaces the system store.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace qx::http {

struct Header {
  std::string name;
  std::string value;
};

// Headers in arrival order; names compared without regard to ASCII case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> list) : items_(list) {}

  void add(std::string name, std::string value) {
    items_.push_back({std::move(name), std::move(value)});
  }
  // Replaces every header of that name with one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // The last value of that name, if any.
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  std::size_t count(std::string_view name) const;

  const std::vector<Header>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void clear() { items_.clear(); }

 private:
  std::vector<Header> items_;
};

// The sentence of a request ended by its Cancel.
inline constexpr const char* kCancelledText = "The request was cancelled.";

// "The answer from HOST is larger than 16 MiB."
std::string too_large_text(std::string_view url, std::uint64_t cap);
// "Refused a redirect to HOST, which is not an allowed host."
std::string refused_redirect_text(std::string_view url);
// "Refused a redirect to HOST: only HTTPS addresses are followed."
std::string refused_scheme_text(std::string_view url, bool plain_http_allowed);
// "Refused a redirect to port 8443 of HOST: only default ports are followed."
std::string refused_port_text(std::string_view url);
// "Refused a redirect from HOST: the answer names more than one Location."
std::string several_locations_text(std::string_view from);
// The host of an absolute URL as libcurl reads it, in lower case; empty when
// none. For naming a host in a sentence: trust is decided by url_judge.h.
std::string url_host(std::string_view url);
// For a caller's sentence about an address its policy `allowed` refused (or
// the engine did), the first thing wrong when it is not the host: "plain HTTP
// at HOST", "a file: address", "an unreadable address", or "port 8443 of HOST"
// for a host the policy trusts on its default port. Nothing when the host is
// what keeps it out, on whatever port.
std::optional<std::string> refused_part_text(
    std::string_view url, const std::function<bool(std::string_view url)>& allowed,
    bool plain_http_allowed = false);

// A stop wish shared by the requests of one operation. Any thread may cancel;
// the engine ends every request holding it (queued, connecting, waiting for the
// head or between body pieces) within about 100 ms. A child is cancelled with
// its parent, so an operation can stop its own requests without touching the
// parent's.
class Cancel {
 public:
  Cancel() = default;
  explicit Cancel(std::shared_ptr<const Cancel> parent) : parent_(std::move(parent)) {}
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  void cancel() { flag_.store(true); }
  bool cancelled() const { return flag_.load() || (parent_ && parent_->cancelled()); }

 private:
  std::atomic<bool> flag_{false};
  std::shared_ptr<const Cancel> parent_;
};

using Seconds = std::chrono::seconds;
using Millis = std::chrono::milliseconds;

// The limits a request gets unless it names its own. A slow real connection
// (a few hundred kbit/s) still answers a JSON query well inside them.
inline constexpr Millis kDefaultConnectLimit{20'000};
inline constexpr Millis kDefaultStallLimit{60'000};
inline constexpr Millis kDefaultTotalLimit{120'000};
// No answer read into memory needs more: the largest (the game's version
// manifest and asset indexes) stay below 2 MiB.
inline constexpr std::uint64_t kDefaultMemoryBodyCap = 16u << 20;
// For an answer read whole as a free-form value (json::parse_value), whose
// parse may take 16 times the text and 1 MiB besides: at the default cap one
// answer could grow the process by 273 MiB with its text, at this one by 137
// MiB. Such answers (sign-in tokens, a runtime's metadata, a server's status,
// the product site's manifest, lookup and feed) hold a few kilobytes.
inline constexpr std::uint64_t kValueAnswerCap = 8u << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Sent as User-Agent when not empty; none is sent otherwise.
  std::string user_agent;
  // Request body bytes; sent when not empty or when the method is not GET/HEAD.
  std::string body;

  // Every request is bounded by all three limits; zero (or less) takes the
  // default of that limit, so no request can wait for ever.
  Millis connect_timeout{kDefaultConnectLimit};
  // Fails the request when no data arrives for this long, while waiting for the
  // head or between body pieces (checked to within about 100 ms).
  Millis low_speed_timeout{kDefaultStallLimit};
  // From the start of the request until the body has been read, over every
  // redirect.
  Millis total_timeout{kDefaultTotalLimit};
  // The most body bytes `fetch` holds in memory; a longer answer (announced or
  // arriving) fails with a sentence naming the host. Streams bound themselves.
  std::uint64_t max_body_bytes = kDefaultMemoryBodyCap;

  // Redirects followed in a row; 0 answers the redirect itself. The engine
  // follows them itself, one hop at a time: an answer naming more than one
  // Location is refused, the one Location is resolved against the URL that
  // answered, and exactly the resulting URL is judged (url_judge.h: read the
  // same by every parser, no user information, HTTPS unless plain HTTP is
  // allowed, never a loopback, private or link-local address) and fetched.
  // 301 and 302 turn a POST into a GET, 303 anything but HEAD; 307 and 308
  // repeat the request. Authorization and Cookie headers go to the first
  // URL's origin only. The redirect's own body is dropped.
  int max_redirects = 0;
  // Every redirect target must also pass this before it is followed: a
  // download's allow-list, or an API's own hosts (redirects_within in
  // url_judge.h). Unset keeps redirects on the first URL's host. A refused
  // target ends the request with refused_redirect_text.
  std::function<bool(std::string_view url)> redirect_allowed;
  // Plain http:// is refused unless this is set (file:// and others always are).
  bool allow_plain_http = false;
  // Ask for and decode gzip/deflate/br/zstd; off means bytes as sent.
  bool decode_content = false;
  // When set and cancelled, the request ends with kCancelledText.
  std::shared_ptr<const Cancel> cancel;

  static Request get(std::string url);
  static Request post(std::string url);

  // Compact JSON with Content-Type "application/json".
  Request& with_json(const nlohmann::json& value);
  // application/x-www-form-urlencoded, fields in the given order.
  Request& with_form(const std::vector<std::pair<std::string, std::string>>& fields);
  Request& with_bytes(std::string bytes, std::string content_type);
  Request& with_header(std::string name, std::string value) {
    headers.set(std::move(name), std::move(value));
    return *this;
  }
};

// The response head: what a sink sees before any body byte.
struct Head {
  int status = 0;
  Headers headers;
  // The URL that answered, after redirects.
  std::string url;
  // From Content-Length, when the response announced one.
  std::optional<std::uint64_t> content_length;

  bool success() const { return status >= 200 && status <= 299; }
  // "404 Not Found"; the reason comes from a fixed table since HTTP/2 has none.
  std::string status_line() const;
};

struct Response : Head {
  std::string body;

  // The body parsed as JSON, nested at most as deep as the page's messages may
  // be; the parser's sentence on failure.
  Result<nlohmann::json> json() const;
};

struct StreamSink {
  // Return false to stop before any body byte is delivered.
  std::function<bool(const Head&)> on_head;
  // Return false to stop the transfer.
  std::function<bool(std::string_view)> on_data;
  // Called exactly once, last: ok when the whole body arrived, otherwise the
  // transport's sentence (also when a callback stopped the transfer).
  std::function<void(Status)> on_done;
};

// How tests reach the fake internet: libcurl CONNECT_TO entries
// ("HOST:PORT:CONNECT-HOST:CONNECT-PORT", empty HOST/PORT match any) and a PEM
// CA file trusted on top of whatever else is trusted.
struct TestRouting {
  std::vector<std::string> connect_to;
  std::string extra_ca_file;
};

struct EngineOptions {
  // Connections open at once to one host (queued beyond that).
  long max_connections_per_host = 32;
  // Idle connections kept for reuse.
  long max_idle_connections = 128;
  // Offer HTTP/2 and prefer multiplexing on an existing connection.
  bool multiplex = true;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  // Stops the thread; requests still running end with an error.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::future<Result<Response>> fetch(Request request);
  // `done` runs on the engine thread; keep it short.
  void fetch(Request request, std::function<void(Result<Response>)> done);
  void stream(Request request, StreamSink sink);

  // Applies to requests started after the call.
  void set_test_routing(TestRouting routing);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A request template bound to an engine: the shared settings of one operation.
class Client {
 public:
  Client(Engine& engine, Request defaults = {})
      : engine_(&engine), defaults_(std::move(defaults)) {}

  // A copy of the defaults with this method and URL.
  Request request(std::string method, std::string url) const;
  Request get(std::string url) const { return request("GET", std::move(url)); }
  Request post(std::string url) const { return request("POST", std::move(url)); }

  std::future<Result<Response>> fetch(Request r) const { return engine_->fetch(std::move(r)); }
  void fetch(Request r, std::function<void(Result<Response>)> done) const {
    engine_->fetch(std::move(r), std::move(done));
  }
  void stream(Request r, StreamSink sink) const { engine_->stream(std::move(r), std::move(sink)); }

  Engine& engine() const { return *engine_; }
  const Request& defaults() const { return defaults_; }

 private:
  Engine* engine_;
  Request defaults_;
};

// "Not Found" for 404; empty for codes outside the table.
std::string_view reason_phrase(int status);
// "404 Not Found", or the bare number when the code has no phrase.
std::string status_line(int status);

}  // namespace qx::http
