// Redirects through the engine on the fake internet: the engine follows them
// itself, judging exactly the URL it fetches next.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "fakenet/fakenet.h"
#include "platform/http/http.h"
#include "platform/http/url_judge.h"
#include "support/loopback_limit.h"

namespace qx::http {
namespace {

using namespace std::chrono_literals;
using fakenet::Protocols;
using fakenet::Reply;

constexpr char kApi[] = "api.modrinth.com";
constexpr char kCdn[] = "cdn.modrinth.com";

std::string on(const std::string& host, const std::string& path) {
  return "https://" + host + path;
}

class RedirectTest : public ::testing::TestWithParam<Protocols> {
 protected:
  RedirectTest() {
    net.set_protocols("*", GetParam());
    net.route_engine(engine);
    // Every host answers /landing with its own name, so a test sees where a
    // request ended; evil.example.net would hand out anything.
    const auto landing = [](const fakenet::Request& r) {
      return Reply::text(200, r.host + " " + r.method + " " + r.body);
    };
    for (const char* host : {kApi, kCdn, "*"}) net.route(host, "/landing", landing);
  }

  // The result of a GET of kApi's /r answering with these Locations.
  Result<Response> through(std::vector<std::string> locations,
                           std::function<bool(std::string_view)> policy, int status = 302) {
    net.route(kApi, "/r", [locations, status](const fakenet::Request&) {
      return Reply::redirects(locations, status);
    });
    Request r = Request::get(on(kApi, "/r"));
    r.max_redirects = 5;
    r.redirect_allowed = std::move(policy);
    auto f = engine.fetch(std::move(r));
    if (f.wait_for(qx::testing::kLoopbackLimit) != std::future_status::ready)
      return err("test: no answer");
    return f.get();
  }

  std::size_t requests_to(const std::string& host) const {
    std::size_t n = 0;
    for (const auto& r : net.requests()) n += r.host == host;
    return n;
  }

  fakenet::Server net;
  Engine engine;
};

struct PrintRedirectProtocol {
  std::string operator()(const ::testing::TestParamInfo<Protocols>& info) const {
    return info.param == Protocols::http2 ? "h2" : "h1";
  }
};

INSTANTIATE_TEST_SUITE_P(Protocols, RedirectTest,
                         ::testing::Values(Protocols::http1, Protocols::http2),
                         PrintRedirectProtocol());

TEST_P(RedirectTest, EveryTargetIsJudgedAsItWillBeFetched) {
  // Allows everything: what is refused here the engine refuses for every request.
  const auto any = [](std::string_view) { return true; };
  const std::string landed_cdn = "cdn.modrinth.com GET ";
  const auto refused = [](const std::string& host) {
    return "Refused a redirect to " + host + ", which is not an allowed host.";
  };
  const struct {
    std::vector<std::string> locations;
    std::string expected;  // the body, or the refusal
  } cases[] = {
      {{"/landing"}, "api.modrinth.com GET "},
      {{"https://cdn.modrinth.com/landing"}, landed_cdn},
      {{"//cdn.modrinth.com/landing"}, landed_cdn},
      // User information, in every spelling, at the fetcher's host.
      {{"https://cdn.modrinth.com\\@evil.example.net/landing"}, refused("evil.example.net")},
      {{"https://cdn.modrinth.com@evil.example.net/landing"}, refused("evil.example.net")},
      {{"https://evil%2eexample.net/landing"}, refused("evil.example.net")},
      {{"https:/evil.example.net/landing"}, refused("evil.example.net")},
      // Parsers disagree on which Location counts: none does.
      {{"https://evil.example.net/landing", "https://cdn.modrinth.com/landing"},
       "Refused a redirect from api.modrinth.com: the answer names more than one Location."},
      {{"/landing", "/landing"},
       "Refused a redirect from api.modrinth.com: the answer names more than one Location."},
      // No hop to this machine or the local network, however written.
      {{"https://127.0.0.1/landing"}, refused("127.0.0.1")},
      {{"https://127.0.0.1:8443/landing"}, refused("127.0.0.1")},
      {{"https://0x7f.1/landing"}, refused("127.0.0.1")},
      {{"https://2130706433/landing"}, refused("127.0.0.1")},
      {{"https://localhost/landing"}, refused("localhost")},
      {{"https://api.localhost./landing"}, refused("api.localhost.")},
      {{"https://[::1]/landing"}, refused("[::1]")},
      {{"https://[::ffff:192.168.0.1]/landing"}, refused("[::ffff:192.168.0.1]")},
      {{"https://10.0.0.8/landing"}, refused("10.0.0.8")},
      {{"https://169.254.169.254/landing"}, refused("169.254.169.254")},
      {{"https://0.0.0.0/landing"}, refused("0.0.0.0")},
      {{"http://cdn.modrinth.com/landing"},
       "Refused a redirect to cdn.modrinth.com: only HTTPS addresses are followed."},
      {{"file:///etc/passwd"},
       "Refused a redirect to file:///etc/passwd: only HTTPS addresses are followed."},
      // Another port of a trusted name may be another service: only the default.
      {{"https://cdn.modrinth.com:443/landing"}, landed_cdn},
      {{"https://cdn.modrinth.com:8443/landing"},
       "Refused a redirect to port 8443 of cdn.modrinth.com: only default ports are followed."},
      {{"//api.modrinth.com:444/landing"},
       "Refused a redirect to port 444 of api.modrinth.com: only default ports are followed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locations.front());
    net.clear_log();
    auto r = through(c.locations, any);
    EXPECT_EQ(r ? r->body : r.message(), c.expected);
    // A refused hop is never asked: the first request is the only one.
    if (c.expected.starts_with("Refused")) {
      EXPECT_EQ(net.request_count(), 1u);
    }
  }
}

TEST_P(RedirectTest, APolicyOrTheFirstHostDecidesWhereHopsMayGo) {
  const std::string to_cdn = "https://cdn.modrinth.com/landing";
  // Without a policy: the first URL's host only.
  auto same = through({"/landing"}, nullptr);
  ASSERT_TRUE(same) << same.message();
  EXPECT_EQ(same->body, "api.modrinth.com GET ");
  EXPECT_EQ(same->url, on(kApi, "/landing"));
  auto other = through({to_cdn}, nullptr);
  EXPECT_EQ(other.message(), refused_redirect_text(to_cdn));
  // A service's own hosts.
  auto within = through({to_cdn}, redirects_within({kApi, kCdn}));
  ASSERT_TRUE(within) << within.message();
  EXPECT_EQ(within->body, "cdn.modrinth.com GET ");
  EXPECT_EQ(within->url, to_cdn);
  auto outside = through({to_cdn}, redirects_within({kApi}));
  EXPECT_EQ(outside.message(),
            "Refused a redirect to cdn.modrinth.com, which is not an allowed host.");
  EXPECT_EQ(requests_to(kCdn), 1u);

  // What a policy refuses for its scheme or port is named for that, not the host.
  const std::function<bool(std::string_view)> policies[] = {nullptr,
                                                            redirects_within({kApi, kCdn})};
  for (const auto& policy : policies) {
    EXPECT_EQ(through({"http://api.modrinth.com/landing"}, policy).message(),
              "Refused a redirect to api.modrinth.com: only HTTPS addresses are followed.");
    EXPECT_EQ(through({"https://api.modrinth.com:8443/landing"}, policy).message(),
              "Refused a redirect to port 8443 of api.modrinth.com: only default ports are "
              "followed.");
    // A host it refuses is named for the host, whatever its port.
    EXPECT_EQ(through({"https://evil.example.net:8443/landing"}, policy).message(),
              "Refused a redirect to evil.example.net, which is not an allowed host.");
  }
  EXPECT_EQ(requests_to(kCdn), 1u);

  // The policy sees exactly the URL that is fetched next.
  std::vector<std::string> seen;
  auto judged = through({"//CDN.modrinth.com/a/../landing"}, [&](std::string_view u) {
    seen.emplace_back(u);
    return true;
  });
  ASSERT_TRUE(judged) << judged.message();
  EXPECT_EQ(seen, std::vector<std::string>{"https://CDN.modrinth.com/landing"});
  EXPECT_EQ(judged->url, "https://CDN.modrinth.com/landing");
}

TEST_P(RedirectTest, MethodsAndCredentialsFollowLibcurlsRules) {
  net.route(kApi, "/echo", [](const fakenet::Request& r) {
    return Reply::text(200, r.method + " [" + r.body + "] " +
                                r.headers.get("Authorization").value_or("-") + " " +
                                r.headers.get("Cookie").value_or("-"));
  });
  net.route(kCdn, "/echo", [](const fakenet::Request& r) {
    return Reply::text(200, "cdn " + r.method + " [" + r.body + "] " +
                                r.headers.get("Authorization").value_or("-") + " " +
                                r.headers.get("Cookie").value_or("-"));
  });
  const struct {
    int status;
    const char* location;
    const char* expected;
    const char* from = "api.modrinth.com";
  } cases[] = {
      {301, "/echo", "GET [] Bearer t c=1"},
      {302, "/echo", "GET [] Bearer t c=1"},
      {303, "/echo", "GET [] Bearer t c=1"},
      {307, "/echo", "POST [body] Bearer t c=1"},
      {308, "/echo", "POST [body] Bearer t c=1"},
      // Credentials stay with the first URL's scheme, host and port.
      {307, "https://cdn.modrinth.com/echo", "cdn POST [body] - -"},
      {302, "https://api.modrinth.com/echo", "GET [] - -", "api.modrinth.com:8443"},
      {302, "https://api.modrinth.com:443/echo", "GET [] Bearer t c=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
    net.route(kApi, "/post", [status = c.status, to = std::string(c.location)](const auto&) {
      return Reply::redirect(to, status);
    });
    Request r = Request::post(on(c.from, "/post")).with_bytes("body", "text/plain");
    r.headers.set("Authorization", "Bearer t");
    r.headers.set("Cookie", "c=1");
    r.max_redirects = 2;
    r.redirect_allowed = [](std::string_view) { return true; };
    auto f = engine.fetch(std::move(r));
    ASSERT_EQ(f.wait_for(qx::testing::kLoopbackLimit), std::future_status::ready);
    auto res = f.get();
    ASSERT_TRUE(res) << res.message();
    EXPECT_EQ(res->body, c.expected);
  }
}

TEST_P(RedirectTest, TheRedirectsBodyIsDroppedAndHopsShareConnections) {
  Reply big = Reply::redirect("/landing");
  big.body = std::make_shared<const std::string>(1u << 20, 'r');  // past the engine's bound
  net.route(kApi, "/big", [big](const fakenet::Request&) { return big; });
  Reply small = Reply::redirect("/landing");
  small.body = std::make_shared<const std::string>("<a href=\"/landing\">moved</a>");
  net.route(kApi, "/small", [small](const fakenet::Request&) { return small; });

  for (const char* path : {"/small", "/big"}) {
    // The small redirect's connection serves its next hop too; the big one's
    // body is cut and its next hop is still fetched.
    if (std::string(path) == "/big") {
      EXPECT_EQ(net.connection_count(), 1u);
    }
    SCOPED_TRACE(path);
    std::mutex mu;
    std::vector<std::string> events;
    std::promise<Status> done;
    StreamSink sink;
    sink.on_head = [&](const Head& h) {
      std::lock_guard lock(mu);
      events.push_back("head " + std::to_string(h.status) + " " + h.url);
      return true;
    };
    sink.on_data = [&](std::string_view piece) {
      std::lock_guard lock(mu);
      events.push_back("data " + std::string(piece));
      return true;
    };
    sink.on_done = [&](Status st) { done.set_value(std::move(st)); };
    Request r = Request::get(on(kApi, path));
    r.max_redirects = 1;
    engine.stream(std::move(r), std::move(sink));
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(qx::testing::kLoopbackLimit), std::future_status::ready);
    Status st = f.get();
    ASSERT_TRUE(st) << st.message();
    std::lock_guard lock(mu);
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 " + on(kApi, "/landing"),
                                                "data api.modrinth.com GET "}));
  }
}

// A chain of hops, each far inside the deadline, that together take several
// times it: with a deadline per hop the chain would end at /end. The first hop
// answers at once, but a loaded machine can spend the whole deadline on the
// first connection (a TLS handshake under the sanitizers); such a try shows
// nothing, so it is tried again with twice the deadline and hops twice as slow.
constexpr int kHops = 30;
constexpr Millis kFirstDeadline{3000};  // the chain's delays alone take 3 times the deadline
constexpr Millis kLastDeadline{24000};

TEST_P(RedirectTest, OneDeadlineOverEveryHop) {
  net.serve(kApi, "/end", "end");
  for (Millis deadline = kFirstDeadline;; deadline *= 2) {
    // Each try has paths of its own, so a late request of an earlier one is not counted.
    const std::string hop = "/hop" + std::to_string(deadline.count()) + "/";
    const Millis hop_delay = deadline / 10;
    net.route(kApi, hop + "*", [hop, hop_delay](const fakenet::Request& q) {
      const int n = std::stoi(q.path.substr(hop.size()));
      Reply r = Reply::redirect(n < kHops ? hop + std::to_string(n + 1) : "/end");
      if (n > 0) r.delay = hop_delay;
      return r;
    });
    Request r = Request::get(on(kApi, hop + "0"));
    r.max_redirects = kHops + 1;
    r.connect_timeout = deadline;
    r.total_timeout = deadline;
    const auto started = std::chrono::steady_clock::now();
    auto f = engine.fetch(r);
    ASSERT_EQ(f.wait_for(deadline + qx::testing::kLoopbackLimit), std::future_status::ready);
    auto res = f.get();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::size_t hops_asked = 0;
    bool end_asked = false;
    for (const auto& q : net.requests()) {
      hops_asked += q.path.starts_with(hop);
      end_asked = end_asked || q.path == "/end";
    }
    const std::string seen = "deadline " + std::to_string(deadline.count()) + " ms: after " +
                             std::to_string(took.count()) + " ms and " +
                             std::to_string(hops_asked) +
                             " hops asked: " + (res ? "answered " + res->body : res.message());
    ASSERT_FALSE(res) << seen;
    EXPECT_NE(res.message().find("timed out"), std::string::npos) << seen;
    EXPECT_FALSE(end_asked) << seen;
    // The first hop did not come back within the deadline: too slow to tell.
    if (hops_asked < 2 && deadline < kLastDeadline) continue;
    // The deadline ended a later hop, not the first.
    EXPECT_GE(hops_asked, 2u) << seen;
    break;
  }
}

TEST_P(RedirectTest, AFirstUrlThatReadsTwoWaysNeverGoesOut) {
  for (const char* url :
       {"https://user@api.modrinth.com/landing",
        "https://api.modrinth.com\\@evil.example.net/landing", "https://api%2emodrinth.com/landing",
        "https:/api.modrinth.com/landing"}) {
    auto f = engine.fetch(Request::get(url));
    ASSERT_EQ(f.wait_for(qx::testing::kLoopbackLimit), std::future_status::ready);
    auto res = f.get();
    ASSERT_FALSE(res) << url;
    EXPECT_EQ(res.message(), judge_url(url).message()) << url;
  }
  EXPECT_EQ(net.request_count(), 0u);
}

}  // namespace
}  // namespace qx::http
