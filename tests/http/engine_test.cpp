#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "fakenet/fakenet.h"
#include "platform/http/http.h"
#include "support/eventually.h"
#include "support/loopback_limit.h"
#include "support/temp_dir.h"

namespace qx::http {
namespace {

using namespace std::chrono_literals;
using fakenet::Reply;
namespace fault = fakenet::fault;

constexpr char kHost[] = "piston-meta.mojang.com";

Result<Response> wait(std::future<Result<Response>> f) {
  if (f.wait_for(qx::testing::kLoopbackLimit) != std::future_status::ready)
    return err("test: no answer within the loopback limit");
  return f.get();
}

std::string url(const std::string& path) {
  return std::string("https://") + kHost + path;
}

// Every test that concerns the protocol runs on HTTP/1.1 and on HTTP/2, the
// fake internet speaking only the one under test.
using fakenet::Protocols;

std::string protocol_name(Protocols p) {
  return p == Protocols::http2 ? "HTTP/2" : "HTTP/1.1";
}

struct PrintProtocol {
  std::string operator()(const ::testing::TestParamInfo<Protocols>& info) const {
    return info.param == Protocols::http2 ? "h2" : "h1";
  }
};

class EngineTest : public ::testing::TestWithParam<Protocols> {
 protected:
  EngineTest() {
    net.set_protocols("*", GetParam());
    net.route_engine(engine);
  }
  Result<Response> get(Request r) { return wait(engine.fetch(std::move(r))); }
  Result<Response> get(const std::string& path) { return get(Request::get(url(path))); }
  bool h2() const { return GetParam() == Protocols::http2; }

  fakenet::Server net;
  Engine engine;
};

INSTANTIATE_TEST_SUITE_P(Protocols, EngineTest,
                         ::testing::Values(Protocols::http1, Protocols::http2), PrintProtocol());

TEST_P(EngineTest, RealHostNameOverTlsThroughConnectTo) {
  net.serve(kHost, "/mc/game/version_manifest_v2.json", R"({"versions":[]})", "application/json");
  Request r = Request::get(url("/mc/game/version_manifest_v2.json"));
  r.user_agent = "QUARRIX-CLIENT/1.0.60";
  auto res = get(r);
  ASSERT_TRUE(res) << res.message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"versions":[]})");
  EXPECT_EQ(res->content_length, 15u);
  EXPECT_EQ(res->headers.get("content-type"), "application/json");
  EXPECT_EQ(res->url, url("/mc/game/version_manifest_v2.json"));

  auto log = net.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].host, kHost);
  EXPECT_TRUE(log[0].tls);
  EXPECT_FALSE(log[0].via_proxy);
  EXPECT_EQ(log[0].protocol, protocol_name(GetParam()));
  EXPECT_EQ(log[0].headers.get("User-Agent"), "QUARRIX-CLIENT/1.0.60");

  // No user agent of our own unless asked; a 404 is an answer, not an error.
  auto missing = get("/nothing");
  ASSERT_TRUE(missing) << missing.message();
  EXPECT_EQ(missing->status_line(), "404 Not Found");
  EXPECT_FALSE(missing->success());
  EXPECT_FALSE(net.requests().back().headers.has("User-Agent"));
}

TEST_P(EngineTest, UntrustedCertificateIsRefused) {
  Engine plain;  // no test CA
  TestRouting routing = net.routing();
  routing.extra_ca_file.clear();
  plain.set_test_routing(routing);
  net.serve(kHost, "/a", "x");
  auto res = wait(plain.fetch(Request::get(url("/a"))));
  ASSERT_FALSE(res);
  EXPECT_NE(res.message().find("certificate"), std::string::npos) << res.message();
}

TEST_P(EngineTest, HttpsProxyAndSslCertFileFromTheEnvironment) {
  net.serve("api.modrinth.com", "/v2/tag/loader", "[]", "application/json");
  testing::ScopedEnv proxy("HTTPS_PROXY", net.proxy_url());
  testing::ScopedEnv proxy_lower("https_proxy", net.proxy_url());
  testing::ScopedEnv all("ALL_PROXY", std::nullopt);
  testing::ScopedEnv no1("no_proxy", std::nullopt);
  testing::ScopedEnv no2("NO_PROXY", std::nullopt);
  testing::ScopedEnv ca("SSL_CERT_FILE", net.ca_path().string());
  Engine product;  // no test routing: the product's own path
  std::vector<std::future<Result<Response>>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(product.fetch(Request::get("https://api.modrinth.com/v2/tag/loader")));
  for (auto& a : answers) {
    auto res = wait(std::move(a));
    ASSERT_TRUE(res) << res.message();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "[]");
  }
  auto log = net.requests();
  ASSERT_EQ(log.size(), 8u);
  for (const auto& r : log) {
    EXPECT_TRUE(r.via_proxy);
    EXPECT_EQ(r.host, "api.modrinth.com");
    EXPECT_EQ(r.protocol, protocol_name(GetParam()));
  }
  // Through the tunnel HTTP/2 still multiplexes: one CONNECT for all eight.
  if (h2()) {
    EXPECT_EQ(net.connection_count(), 1u);
  }
}

TEST_P(EngineTest, OnlyHttpsUnlessPlainHttpIsAllowed) {
  net.serve("*", "/p", "plain");
  const std::string http_url = "http://" + net.address() + "/p";
  for (const std::string& u :
       {http_url, std::string("file:///etc/hostname"), std::string("ftp://") + kHost + "/p"}) {
    auto res = get(Request::get(u));
    ASSERT_FALSE(res) << u;
    EXPECT_NE(res.message().find("not supported"), std::string::npos) << res.message();
  }
  EXPECT_EQ(net.request_count(), 0u);

  Request allowed = Request::get(http_url);
  allowed.allow_plain_http = true;
  auto res = get(allowed);
  ASSERT_TRUE(res) << res.message();
  EXPECT_EQ(res->body, "plain");
  EXPECT_FALSE(net.requests().at(0).tls);
}

TEST_P(EngineTest, RedirectsFollowedOrAnsweredPerRequest) {
  net.route(kHost, "/old", [](const fakenet::Request&) { return Reply::redirect("/new", 301); });
  net.serve(kHost, "/new", "moved here");
  net.route(kHost, "/loop", [](const fakenet::Request&) { return Reply::redirect("/loop"); });
  net.route(kHost, "/to-plain", [&](const fakenet::Request&) {
    return Reply::redirect("http://" + net.address() + "/new");
  });

  auto none = get("/old");  // max_redirects 0 by default
  ASSERT_TRUE(none) << none.message();
  EXPECT_EQ(none->status, 301);
  EXPECT_EQ(none->headers.get("Location"), "/new");

  Request follow = Request::get(url("/old"));
  follow.max_redirects = 10;
  auto followed = get(follow);
  ASSERT_TRUE(followed) << followed.message();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "moved here");
  EXPECT_EQ(followed->url, url("/new"));

  Request loop = Request::get(url("/loop"));
  loop.max_redirects = 3;
  auto looped = get(loop);
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.message().find("edirect"), std::string::npos) << looped.message();

  Request downgrade = Request::get(url("/to-plain"));
  downgrade.max_redirects = 10;
  downgrade.allow_plain_http = false;
  EXPECT_FALSE(get(downgrade));
}

TEST_P(EngineTest, StalledServerTimesOutWhileSlowSteadyOneDoesNot) {
  // A stall silences the whole connection (on HTTP/2 every stream of it), so
  // the stalled file comes from a host of its own.
  constexpr char kStallHost[] = "libraries.minecraft.net";
  const std::string body(300, 'b');
  net.serve(kStallHost, "/stall", body);
  net.serve(kHost, "/slow", body);
  net.serve(kHost, "/late-head", body);
  net.script(kStallHost, "/stall", {fault::stall_after(10)});
  // 300 bytes, 25 every 150 ms: about 1.7 s in all, never 1 s without data.
  net.script(kHost, "/slow", {fault::trickle(25, 150ms)});
  net.script(kHost, "/late-head", {fault::delay(30s)});

  Request stalled = Request::get(std::string("https://") + kStallHost + "/stall");
  stalled.low_speed_timeout = 1s;
  Request late = Request::get(url("/late-head"));
  late.low_speed_timeout = 1s;
  Request slow = Request::get(url("/slow"));
  slow.low_speed_timeout = 1s;
  auto f_stalled = engine.fetch(stalled);
  auto f_late = engine.fetch(late);
  auto f_slow = engine.fetch(slow);

  auto r_stalled = wait(std::move(f_stalled));
  ASSERT_FALSE(r_stalled);
  EXPECT_NE(r_stalled.message().find("no data received for 1 seconds"), std::string::npos)
      << r_stalled.message();
  // Waiting for the head counts as no data: it ends long before the 30 s delay
  // would have brought the answer.
  auto r_late = wait(std::move(f_late));
  ASSERT_FALSE(r_late);
  EXPECT_NE(r_late.message().find("no data received for 1 seconds"), std::string::npos)
      << r_late.message();
  auto r_slow = wait(std::move(f_slow));
  ASSERT_TRUE(r_slow) << r_slow.message();
  EXPECT_EQ(r_slow->body, body);
}

TEST_P(EngineTest, ACancelEndsItsRequestsWhereverTheyWait) {
  // No request has a time-out: only the cancel can end the stalled ones.
  constexpr char kStallHost[] = "libraries.minecraft.net";
  net.serve(kStallHost, "/stall", std::string(300, 'b'));
  net.script(kStallHost, "/stall", {fault::stall_after(10)});
  net.serve(kHost, "/late-head", "late");
  net.script(kHost, "/late-head", {fault::delay(30s)});
  net.serve(kHost, "/ok", "fine");

  auto parent = std::make_shared<Cancel>();
  auto own = std::make_shared<Cancel>(parent);  // ended through its parent

  // A stalled body, streamed: ten bytes arrive, then nothing.
  std::promise<void> got_data;
  std::atomic<bool> data_seen{false};
  std::promise<Status> stalled_done;
  StreamSink sink;
  sink.on_data = [&](std::string_view) {
    if (!data_seen.exchange(true)) got_data.set_value();
    return true;
  };
  sink.on_done = [&](Status s) { stalled_done.set_value(std::move(s)); };
  Request stalled = Request::get(std::string("https://") + kStallHost + "/stall");
  stalled.cancel = own;
  engine.stream(stalled, std::move(sink));

  Request late = Request::get(url("/late-head"));
  late.cancel = parent;
  auto f_late = engine.fetch(late);
  // A request with a cancel nobody uses is not disturbed.
  Request fine = Request::get(url("/ok"));
  fine.cancel = std::make_shared<Cancel>();
  auto f_fine = engine.fetch(fine);

  ASSERT_EQ(got_data.get_future().wait_for(qx::testing::kLoopbackLimit), std::future_status::ready);
  ASSERT_TRUE(qx::testing::eventually([&] { return net.request_count() >= 3; }));
  parent->cancel();

  // Only the cancel ends these: the stall never would, and the late head would
  // bring an answer.
  auto stalled_future = stalled_done.get_future();
  ASSERT_EQ(stalled_future.wait_for(qx::testing::kLoopbackLimit), std::future_status::ready);
  EXPECT_EQ(stalled_future.get().message(), kCancelledText);
  auto r_late = wait(std::move(f_late));
  ASSERT_FALSE(r_late);
  EXPECT_EQ(r_late.message(), kCancelledText);
  auto r_fine = wait(std::move(f_fine));
  ASSERT_TRUE(r_fine) << r_fine.message();
  EXPECT_EQ(r_fine->body, "fine");

  // Cancelled before it starts: it never reaches the network.
  net.clear_log();
  Request early = Request::get(url("/ok"));
  early.cancel = parent;
  auto r_early = get(early);
  ASSERT_FALSE(r_early);
  EXPECT_EQ(r_early.message(), kCancelledText);
  EXPECT_EQ(net.request_count(), 0u);
}

TEST(EngineConnect, SilentPeerHitsTheConnectTimeoutNotTheNoDataOne) {
  // A socket that listens but never accepts: TCP connects, TLS never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  Engine engine;
  engine.set_test_routing({{"::127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}, ""});
  Request r = Request::get(url("/x"));
  r.connect_timeout = 800ms;
  r.low_speed_timeout = 200ms;  // must not count while connecting
  auto start = std::chrono::steady_clock::now();
  auto res = wait(engine.fetch(r));
  auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.message().find("no data"), std::string::npos) << res.message();
  EXPECT_NE(res.message().find("timeout"), std::string::npos) << res.message();  // TLS never began
  EXPECT_GE(took, 700ms);
}

TEST_P(EngineTest, TotalTimeoutFiresOnASteadyDownload) {
  net.serve(kHost, "/long", std::string(400, 'x'));
  net.script(kHost, "/long", {fault::trickle(10, 200ms)});  // about 8 s
  Request r = Request::get(url("/long"));
  r.total_timeout = 2s;
  r.low_speed_timeout = 5s;
  auto res = get(r);
  ASSERT_FALSE(res);
  // The total limit's own sentence, not the stall limit's (on a loaded machine
  // it may already end the connecting: "Connection timed out after ...").
  EXPECT_NE(res.message().find("timed out after "), std::string::npos) << res.message();
  EXPECT_EQ(res.message().find("no data"), std::string::npos) << res.message();
}

// A request waiting for a connection that another holds past its deadline
// ends with the deadline's own sentence, not libcurl's "Failed to resolve host
// '(nil)'": no lookup failed, the time ran out before its turn came.
TEST(EngineDeadline, WaitingForAFreeConnectionPastTheDeadlineIsATimeout) {
  fakenet::Server net;  // HTTP/1.1: one connection carries one request at a time
  EngineOptions options;
  options.max_connections_per_host = 1;
  Engine engine(options);
  net.route_engine(engine);
  net.route(kHost, "/held", [](const fakenet::Request&) {
    Reply r = Reply::text(200, "held");
    r.delay = 1500ms;
    return r;
  });
  net.serve(kHost, "/next", "next");
  auto held = engine.fetch(Request::get(url("/held")));
  // The first holds the only connection before the second is asked for.
  ASSERT_TRUE(qx::testing::eventually([&] { return net.request_count() == 1; }));
  Request next = Request::get(url("/next"));
  next.total_timeout = 300ms;
  auto res = wait(engine.fetch(next));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.message(), "Operation timed out after 300 milliseconds.");
  auto first = wait(std::move(held));
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(first->body, "held");
}

TEST_P(EngineTest, BrokenTransfersBecomeErrors) {
  const std::string body(5000, 'z');
  struct Case {
    const char* name;
    fakenet::Fault fault;
    bool ok;
  } cases[] = {
      {"truncated", fault::truncate_after(1000), false},
      {"dropped", fault::drop(), false},
      {"length longer than body", fault::content_length(6000), false},
      {"no length, ends at close", fault::omit_content_length(), true},
      {"reset", fault::reset(), false},
  };
  for (auto& c : cases) {
    net.serve(kHost, "/f", body);
    net.script(kHost, "/f", {c.fault});
    auto res = get("/f");
    EXPECT_EQ(res.ok(), c.ok) << c.name << ": " << (res ? "ok" : res.message());
    if (res) {
      EXPECT_EQ(res->body, body) << c.name;
    } else {
      EXPECT_FALSE(res.message().empty());
    }
  }
  // The script is used up: the route answers normally again.
  auto again = get("/f");
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->body, body);
}

// A header line past the HTTP library's buffer (100 KB) is named for what it
// is, not as the library's out-of-memory code; a long one within it passes.
// HTTP/1.1 only: the fake internet's HTTP/2 side sends no header this long.
TEST(EngineHeaders, AnOverLongHeaderLineIsNamedSo) {
  fakenet::Server net;
  net.set_protocols("*", Protocols::http1);
  Engine engine;
  net.route_engine(engine);
  for (const std::size_t n : {90'000u, 110'000u}) {
    Reply reply = Reply::text(200, "x");
    reply.headers.add("X-Long", std::string(n, 'a'));
    net.route(kHost, "/long", [reply](const fakenet::Request&) { return reply; });
    auto res = wait(engine.fetch(Request::get(url("/long"))));
    if (n < 100'000) {
      ASSERT_TRUE(res) << res.message();
      EXPECT_EQ(res->headers.get("X-Long")->size(), n);
    } else {
      EXPECT_EQ(res.message(), "The server's response header is too long.");
    }
  }
}

TEST_P(EngineTest, StreamingSinkSeesHeadFirstAndCanRefuse) {
  const std::string body(200000, 'q');
  net.serve(kHost, "/big", body);

  struct Seen {
    std::mutex mu;
    std::vector<std::string> events;
    std::string data;
    std::promise<Status> done;
  };
  auto run = [&](const std::string& path, std::function<bool(const Head&)> on_head,
                 std::size_t stop_after_bytes) {
    auto seen = std::make_shared<Seen>();
    StreamSink sink;
    sink.on_head = [seen, on_head](const Head& h) {
      std::lock_guard lock(seen->mu);
      seen->events.push_back("head " + std::to_string(h.status) + " " +
                             std::to_string(h.content_length.value_or(0)));
      return on_head(h);
    };
    sink.on_data = [seen, stop_after_bytes](std::string_view piece) {
      std::lock_guard lock(seen->mu);
      if (seen->events.back() != "data") seen->events.push_back("data");
      seen->data.append(piece);
      return seen->data.size() < stop_after_bytes;
    };
    sink.on_done = [seen](Status st) { seen->done.set_value(std::move(st)); };
    engine.stream(Request::get(url(path)), std::move(sink));
    auto f = seen->done.get_future();
    EXPECT_EQ(f.wait_for(qx::testing::kLoopbackLimit), std::future_status::ready);
    Status st = f.get();
    return std::make_pair(st, seen);
  };

  auto [whole, s1] = run(
      "/big", [](const Head& h) { return h.success(); }, SIZE_MAX);
  ASSERT_TRUE(whole) << whole.message();
  EXPECT_EQ(s1->events, (std::vector<std::string>{"head 200 200000", "data"}));
  EXPECT_EQ(s1->data, body);

  auto [refused, s2] = run(
      "/missing", [](const Head& h) { return h.success(); }, SIZE_MAX);
  ASSERT_FALSE(refused);
  EXPECT_EQ(s2->events, (std::vector<std::string>{"head 404 9"}));  // no body byte delivered
  EXPECT_TRUE(s2->data.empty());

  auto [stopped, s3] = run(
      "/big", [](const Head&) { return true; }, 1);
  ASSERT_FALSE(stopped);
  EXPECT_LT(s3->data.size(), body.size());
}

TEST_P(EngineTest, JsonAndFormBodiesArriveAsSent) {
  net.route(kHost, "/echo", [](const fakenet::Request& r) {
    return Reply::text(200,
                       r.method + " " + r.headers.get("Content-Type").value_or("-") + " " + r.body);
  });
  auto j = get(Request::post(url("/echo")).with_json({{"identityToken", "XBL3.0 x=1;2"}}));
  ASSERT_TRUE(j) << j.message();
  EXPECT_EQ(j->body, R"(POST application/json {"identityToken":"XBL3.0 x=1;2"})");
  auto f = get(Request::post(url("/echo")).with_form({{"code", "a b"}}));
  ASSERT_TRUE(f) << f.message();
  EXPECT_EQ(f->body, "POST application/x-www-form-urlencoded code=a+b");
  Request put = Request::get(url("/echo")).with_bytes("raw", "application/octet-stream");
  put.method = "PUT";
  auto p = get(put);
  ASSERT_TRUE(p) << p.message();
  EXPECT_EQ(p->body, "PUT application/octet-stream raw");
}

std::string gzip(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(in.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_P(EngineTest, ContentIsDecodedOnlyWhenAsked) {
  const std::string text(1000, 'g');
  const std::string packed = gzip(text);
  net.route(kHost, "/gz", [&](const fakenet::Request&) {
    Reply r = Reply::text(200, packed, "text/plain");
    r.headers.set("Content-Encoding", "gzip");
    return r;
  });
  auto raw = get("/gz");
  ASSERT_TRUE(raw) << raw.message();
  EXPECT_EQ(raw->body, packed);
  EXPECT_FALSE(net.requests().back().headers.has("Accept-Encoding"));

  Request decoded = Request::get(url("/gz"));
  decoded.decode_content = true;
  auto d = get(decoded);
  ASSERT_TRUE(d) << d.message();
  EXPECT_EQ(d->body, text);
  EXPECT_TRUE(net.requests().back().headers.has("Accept-Encoding"));
}

TEST_P(EngineTest, ManyRequestsStayWithinTheHostCapAndReuseConnections) {
  EngineOptions options;
  options.max_connections_per_host = 6;
  Engine capped(options);
  net.route_engine(capped);
  net.route(kHost, "/n/*", [](const fakenet::Request& r) { return Reply::text(200, r.path); });
  auto run = [&](int count, const std::string& prefix) {
    std::vector<std::future<Result<Response>>> answers;
    for (int i = 0; i < count; ++i)
      answers.push_back(capped.fetch(Request::get(url(prefix + std::to_string(i)))));
    for (std::size_t i = 0; i < answers.size(); ++i) {
      auto r = wait(std::move(answers[i]));
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(r->body, prefix + std::to_string(i));
    }
  };

  // An asset window's worth at once: HTTP/2 multiplexes it over one
  // connection, each request a stream of its own.
  run(48, "/n/w");
  if (h2()) {
    EXPECT_EQ(net.connection_count(), 1u);
    std::set<std::uint32_t> streams;
    for (const auto& r : net.requests()) streams.insert(r.stream_id);
    EXPECT_EQ(streams.size(), 48u);
  } else {
    EXPECT_LE(net.connection_count(), 6u);
  }

  // 200 at once: the engine, not the caller, keeps to the cap (HTTP/2 opens
  // more connections once the server's 100 streams per connection are taken).
  run(200, "/n/");
  EXPECT_EQ(net.request_count(), 248u);
  EXPECT_LE(net.connection_count(), 6u);
  EXPECT_LE(net.peak_connections(), 6u);

  // Later requests reuse the open connections instead of opening new ones.
  const std::size_t opened = net.connection_count();
  for (int i = 0; i < 20; ++i) run(1, "/n/again");
  EXPECT_EQ(net.connection_count(), opened);
}

TEST_P(EngineTest, StoppingEndsRequestsStillRunning) {
  net.serve(kHost, "/hang", "x");
  net.script(kHost, "/hang", {fault::stall_after(0)});
  std::future<Result<Response>> f;
  {
    Engine stopping;
    net.route_engine(stopping);
    f = stopping.fetch(Request::get(url("/hang")));
    ASSERT_TRUE(qx::testing::eventually([&] { return net.request_count() > 0; }));
  }
  ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
  auto res = f.get();
  ASSERT_FALSE(res);
  EXPECT_NE(res.message().find("stopped"), std::string::npos);
}

}  // namespace
}  // namespace qx::http
