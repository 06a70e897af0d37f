/*
 * Tests the fake internet Server that an HTTP Engine is routed to: route matching by host and
 * path, the request log and connection reuse, scripted faults, protocol choice per host, HTTP/2
 * stream faults against connection faults, and named shaping profiles with their delay, bandwidth
 * and dropped-connection effects. The fixture routes one Engine into one Server. The second half
 * starts the standalone fakenet-server as a child process over pipes, reads its one-line JSON
 * announcement, routes an engine to the announced port and CA file, and drives the child by
 * commands and signals.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakenet/fakenet.h"
#include "platform/http/http.h"
#include "support/eventually.h"
#include "support/loopback_limit.h"
#include "support/temp_dir.h"

namespace qx::fakenet {
namespace {

using namespace std::chrono_literals;

// An answer still missing after kLoopbackLimit becomes an error result, so a hung request fails
// the test instead of blocking it; otherwise the future's own result is returned.
Result<http::Response> wait(std::future<Result<http::Response>> f) {
  if (f.wait_for(qx::testing::kLoopbackLimit) != std::future_status::ready)
    return err("test: no answer within the loopback limit");
  return f.get();
}

class FakenetTest : public ::testing::Test {
 protected:
  // The engine is routed to the fake server before any test body runs.
  FakenetTest() { net.route_engine(engine); }
  Result<http::Response> get(const std::string& u) {
    return wait(engine.fetch(http::Request::get(u)));
  }
  Server net;
  http::Engine engine;
};

TEST_F(FakenetTest, RoutesPickExactThenLongestPrefixThenAnyHost) {
  auto say = [](std::string what) {
    return [what](const Request&) { return Reply::text(200, what); };
  };
  net.route("libraries.minecraft.net", "/a/b", say("exact"));
  net.route("libraries.minecraft.net", "/a/*", say("short prefix"));
  net.route("libraries.minecraft.net", "/a/b/*", say("long prefix"));
  net.route("*", "/*", say("any host"));
  net.route("*", "/a/b", say("any host exact"));
  // Expected results: an exact path beats both prefixes, the longer prefix beats the shorter, host
  // names match regardless of case, a host with routes of its own never falls back to the any-host
  // routes, and the query takes no part in matching.
  struct Case {
    const char* url;
    const char* body;
    int status;
  } cases[] = {
      {"https://libraries.minecraft.net/a/b?x=1", "exact", 200},
      {"https://libraries.minecraft.net/a/b/c", "long prefix", 200},
      {"https://libraries.minecraft.net/a/c", "short prefix", 200},
      {"https://LIBRARIES.minecraft.net/a/b", "exact", 200},
      {"https://libraries.minecraft.net/z", "not found", 404},  // no fall-through
      {"https://meta.fabricmc.net/a/b", "any host exact", 200},
      {"https://meta.fabricmc.net/v2/versions", "any host", 200},
  };
  for (const auto& c : cases) {
    auto r = get(c.url);
    ASSERT_TRUE(r) << c.url << ": " << r.message();
    EXPECT_EQ(r->status, c.status) << c.url;
    EXPECT_EQ(r->body, c.body) << c.url;
  }
  // The logged target keeps the query; path and query are split at the question mark, which
  // neither keeps.
  auto first = net.requests().at(0);
  EXPECT_EQ(first.path, "/a/b");
  EXPECT_EQ(first.query, "x=1");
  EXPECT_EQ(first.target, "/a/b?x=1");
}

TEST_F(FakenetTest, LogKeepsConnectionIdsAcrossKeepAlive) {
  // The route echoes the request body, so each answer shows which JSON body arrived.
  net.route("api.modrinth.com", "/v2/search",
            [](const Request& r) { return Reply::text(200, r.body); });
  for (int i = 0; i < 3; ++i) {
    auto r = wait(engine.fetch(http::Request::post("https://api.modrinth.com/v2/search")
                                   .with_json({{"i", i}})
                                   .with_header("X-Try", std::to_string(i))));
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->body, "{\"i\":" + std::to_string(i) + "}");
  }
  auto log = net.requests();
  ASSERT_EQ(log.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].method, "POST");
    EXPECT_EQ(log[i].host, "api.modrinth.com");
    EXPECT_EQ(log[i].headers.get("X-Try"), std::to_string(i));
    EXPECT_EQ(log[i].connection_id, log[0].connection_id);  // one reused connection
  }
  EXPECT_EQ(net.connection_count(), 1u);
  // Clearing the log resets both the request count and the connection count.
  net.clear_log();
  EXPECT_EQ(net.request_count(), 0u);
  EXPECT_EQ(net.connection_count(), 0u);
}

TEST_F(FakenetTest, ScriptedFaultsApplyInOrderThenStop) {
  net.serve("api.adoptium.net", "/v3/x", "fine");
  // Each scripted fault answers one request, in the order given; the fourth request gets the
  // route's normal answer.
  net.script("api.adoptium.net", "/v3/x",
             {fault::status(503), fault::redirect("/elsewhere", 307), fault::corrupt()});
  auto a = get("https://api.adoptium.net/v3/x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status_line(), "503 Service Unavailable");
  EXPECT_TRUE(a->body.empty());
  auto b = get("https://api.adoptium.net/v3/x");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->status, 307);
  EXPECT_EQ(b->headers.get("Location"), "/elsewhere");
  auto c = get("https://api.adoptium.net/v3/x");
  ASSERT_TRUE(c);
  // The corrupted body keeps the length of "fine", 4 bytes, but not its bytes.
  EXPECT_EQ(c->body.size(), 4u);
  EXPECT_NE(c->body, "fine");
  auto d = get("https://api.adoptium.net/v3/x");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->body, "fine");
}

TEST_F(FakenetTest, AddressWithoutHostNameGetsAnIpCertificate) {
  // No SNI is sent for an IP address: the server answers with a certificate
  // for 127.0.0.1 that the CA vouches for.
  http::Engine direct;
  // Only the CA file is set, with no connect_to entry, so the engine dials the address in the URL
  // itself.
  http::TestRouting only_ca;
  only_ca.extra_ca_file = net.ca_path().string();
  direct.set_test_routing(only_ca);
  net.serve("127.0.0.1", "/ip", "by address");
  auto r = wait(direct.fetch(http::Request::get("https://" + net.address() + "/ip")));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->body, "by address");
}

TEST_F(FakenetTest, ProtocolIsChosenPerHost) {
  net.set_protocols("resources.download.minecraft.net", Protocols::http2);
  net.set_protocols("libraries.minecraft.net", Protocols::both);
  net.set_protocols("meta.fabricmc.net", Protocols::http1);
  // Every route answers with the name of the protocol the request arrived on.
  net.route("*", "/*", [](const Request& r) { return Reply::text(200, r.protocol); });
  http::EngineOptions h1_only;
  h1_only.multiplex = false;  // offers http/1.1 alone
  http::Engine old_client(h1_only);
  net.route_engine(old_client);
  struct Case {
    const char* host;
    const char* with_h2;  // what a client offering h2 and http/1.1 gets
    const char* h1_only;  // what a client offering http/1.1 alone gets ("" = refused)
  } cases[] = {
      {"resources.download.minecraft.net", "HTTP/2", ""},
      {"libraries.minecraft.net", "HTTP/2", "HTTP/1.1"},
      {"meta.fabricmc.net", "HTTP/1.1", "HTTP/1.1"},
      {"piston-meta.mojang.com", "HTTP/1.1", "HTTP/1.1"},  // the default until set
  };
  for (const auto& c : cases) {
    const std::string u = std::string("https://") + c.host + "/x";
    auto modern = get(u);
    ASSERT_TRUE(modern) << c.host << ": " << modern.message();
    EXPECT_EQ(modern->body, c.with_h2) << c.host;
    // A refused handshake leaves old empty, and it is compared as the empty string.
    auto old = wait(old_client.fetch(http::Request::get(u)));
    EXPECT_EQ(old ? old->body : "", c.h1_only) << c.host;
  }
}

TEST_F(FakenetTest, Http2StreamFaultsSpareTheOtherStreamsConnectionFaultsDoNot) {
  net.set_protocols("*", Protocols::http2);
  const std::string body(20000, 'm');
  for (const char* p : {"/ok1", "/ok2", "/ok3"}) net.serve("libraries.minecraft.net", p, body);
  // The bad stream fails only once the other three have arrived, so that they
  // are open on its connection when it does.
  net.route("libraries.minecraft.net", "/bad", [&](const Request&) {
    // The result of eventually is ignored, so the handler answers either way once the wait
    // returns.
    qx::testing::eventually([&] { return net.request_count() >= 4; });
    return Reply::text(200, body);
  });
  // Clears the log, scripts the three healthy paths with slow and /bad with bad, fetches all four
  // at once and reports, per path, whether the whole body arrived.
  auto round = [&](Fault slow, Fault bad) {
    net.clear_log();
    for (const char* p : {"/ok1", "/ok2", "/ok3"}) net.script("libraries.minecraft.net", p, {slow});
    net.script("libraries.minecraft.net", "/bad", {bad});
    std::vector<std::future<Result<http::Response>>> f;
    for (const char* p : {"/ok1", "/ok2", "/ok3", "/bad"})
      f.push_back(
          engine.fetch(http::Request::get(std::string("https://libraries.minecraft.net") + p)));
    std::vector<bool> ok;
    for (auto& x : f) {
      auto r = wait(std::move(x));
      ok.push_back(r && r->body == body);
    }
    return ok;
  };
  // The healthy streams are still sending when the bad one fails; for the
  // drop they hold their head back far longer than the drop takes.
  const Fault trickling = fault::trickle(5000, 100ms);
  // A stream fault fails only /bad; drop ends the whole connection, so the three streams waiting
  // 30 s for their head fail with it.
  struct Case {
    const char* name;
    Fault slow;
    Fault fault;
    std::vector<bool> ok;  // /ok1 /ok2 /ok3 /bad
  } cases[] = {
      {"reset", trickling, fault::reset(), {true, true, true, false}},
      {"truncate", trickling, fault::truncate_after(100), {true, true, true, false}},
      {"corrupt", trickling, fault::corrupt(), {true, true, true, false}},
      {"status", trickling, fault::status(500), {true, true, true, false}},
      {"drop", fault::delay(30s), fault::drop(), {false, false, false, false}},
  };
  for (auto& c : cases) EXPECT_EQ(round(c.slow, c.fault), c.ok) << c.name;
  // The log holds only the drop round, since each round clears it first.
  auto log = net.requests();
  ASSERT_EQ(log.size(), 4u);
  for (const auto& r : log) {
    EXPECT_EQ(r.protocol, "HTTP/2");
    EXPECT_EQ(r.connection_id, log[0].connection_id);  // all four on one connection
    EXPECT_NE(r.stream_id, 0u);
  }
}

TEST(FakenetShaping, ProfilesByName) {
  auto home = Shaping::profile("home");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->rtt, 40ms);
  EXPECT_EQ(home->link_bits_per_second, 100'000'000u);
  auto fast = Shaping::profile("fast");
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->rtt, 20ms);
  EXPECT_EQ(fast->link_bits_per_second, 1'000'000'000u);
  auto mobile = Shaping::profile("mobile");
  ASSERT_TRUE(mobile);
  EXPECT_EQ(mobile->rtt, 80ms);
  EXPECT_EQ(mobile->link_bits_per_second, 20'000'000u);
  EXPECT_DOUBLE_EQ(mobile->dropped_connections, 0.01);
  auto loopback = Shaping::profile("loopback");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->rtt, 0ms);
  EXPECT_EQ(loopback->link_bits_per_second, 0u);
  // A name outside the four known profiles yields no profile.
  EXPECT_FALSE(Shaping::profile("lan"));
}

// Lower bounds only: a loaded machine can make anything slower, never faster.
class ShapedNet : public FakenetTest, public ::testing::WithParamInterface<Protocols> {
 protected:
  // Each instance serves every host on the protocol under test.
  ShapedNet() { net.set_protocols("*", GetParam()); }
  // Elapsed wall time since t, in whole milliseconds.
  static std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t);
  }
};

INSTANTIATE_TEST_SUITE_P(Protocols, ShapedNet,
                         ::testing::Values(Protocols::http1, Protocols::http2),
                         [](const ::testing::TestParamInfo<Protocols>& p) {
                           return p.param == Protocols::http2 ? "h2" : "h1";
                         });

TEST_P(ShapedNet, RoundTripsAndBandwidthAreUserSpaceShaped) {
  net.serve("*", "/small", "s");
  net.serve("*", "/big", std::string(200'000, 'b'));

  // 100 ms round trips: a new connection pays 1.5 before its request and one
  // for the answer; a reused one pays only the latter.
  net.set_shaping({100ms, 0, 0, 0});
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(get("https://piston-meta.mojang.com/small"));
  // 1.5 round trips for the new connection and one for the answer: 2.5 × 100 ms = 250 ms.
  EXPECT_GE(since(t0), 250ms);
  t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(get("https://piston-meta.mojang.com/small"));
  EXPECT_GE(since(t0), 100ms);
  // Both requests went over the same connection.
  EXPECT_EQ(net.connection_count(), 1u);

  // 200 kB over a connection of 4 Mbit/s takes 0.4 s at least.
  net.set_shaping({0ms, 4'000'000, 0, 0});
  // The second shaping field limits each connection: 200,000 bytes are 1.6 Mbit, 0.4 s at 4
  // Mbit/s, and the check allows 20 ms less.
  t0 = std::chrono::steady_clock::now();
  auto one = get("https://libraries.minecraft.net/big");
  ASSERT_TRUE(one) << one.message();
  EXPECT_EQ(one->body.size(), 200'000u);
  EXPECT_GE(since(t0), 380ms);

  // Two hosts (two connections) share one 8 Mbit/s link: 400 kB, 0.4 s.
  net.set_shaping({0ms, 0, 8'000'000, 0});
  // The third field limits the link all connections share: two 200,000-byte bodies over two hosts
  // are 3.2 Mbit, 0.4 s at 8 Mbit/s.
  t0 = std::chrono::steady_clock::now();
  auto a = engine.fetch(http::Request::get("https://meta.fabricmc.net/big"));
  auto b = engine.fetch(http::Request::get("https://maven.fabricmc.net/big"));
  auto ra = wait(std::move(a));
  auto rb = wait(std::move(b));
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->body.size() + rb->body.size(), 400'000u);
  EXPECT_GE(since(t0), 380ms);
}

TEST_P(ShapedNet, DroppedConnectionsAreCutMidBody) {
  net.serve("*", "/big", std::string(100'000, 'b'));
  net.set_shaping({0ms, 0, 0, 1.0});  // every connection
  auto cut = get("https://resources.download.minecraft.net/big");
  EXPECT_FALSE(cut);
  EXPECT_EQ(net.request_count(), 1u);  // the request arrived; its answer broke off
  // An empty shaping turns off delay, bandwidth limits and dropping again.
  net.set_shaping({});
  auto whole = get("https://resources.download.minecraft.net/big");
  ASSERT_TRUE(whole) << whole.message();
  EXPECT_EQ(whole->body.size(), 100'000u);
}

// fakenet-server as a child, its standard input and output on pipes. Every
// wait is for something the child does, bounded by the wait limit.
class Program {
 public:
  // If either pipe cannot be made, pid_ stays -1 and started() reports false; the descriptors of
  // the first pipe are closed before returning.
  explicit Program(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    args.insert(args.begin(), FAKENET_SERVER_PATH);
    std::vector<char*> argv;
    // argv points into args, which stay alive until posix_spawn has copied them.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto descriptors 0 and 1 gives the child copies without close-on-exec, while every
    // other pipe end closes on exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // A failed spawn leaves pid_ at -1, but the parent's pipe ends are still kept so the
    // destructor closes them.
    if (::posix_spawn(&pid_, FAKENET_SERVER_PATH, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent closes the child's ends, so the child reads end of input once close_input runs,
    // and reads here see end of file once the child exits.
    in_ = in[1];
    out_ = out[0];
  }
  ~Program() {
    // A child still running is killed and reaped; ended() sets pid_ to -1, so a child it has
    // reaped is not signalled again.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_input();
    if (out_ >= 0) ::close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line it prints; nullopt when it ends or stays silent first.
  std::optional<std::string> line() {
    // One deadline covers the whole call; bytes after the first newline stay in buf_ for the next
    // call.
    const auto end = std::chrono::steady_clock::now() + qx::testing::kWaitLimit;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A poll error other than EINTR ends the wait; an interrupted poll or a timeout goes round
      // again until the deadline passes.
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::nullopt;
      if (p.revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means the child closed its output, usually because it ended.
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Sends one line and returns its answer.
  std::optional<std::string> ask(const std::string& command) {
    const std::string l = command + "\n";
    // A partial write is treated as failure and not retried.
    if (::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return std::nullopt;
    return line();
  }

  void close_input() {
    // Safe to call twice, since in_ becomes -1 after the first close.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Its wait status once it has ended; nullopt when it is still running.
  std::optional<int> ended() {
    int status = 0;
    // Polls waitpid without blocking until the child is reaped or eventually gives up; the raw
    // wait status is returned for WIFEXITED and WEXITSTATUS.
    if (!qx::testing::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }))
      return std::nullopt;
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buf_;
};

// Its announcement, and an engine routed to it.
struct Announced {
  nlohmann::json ready;
  http::Engine engine;
  // The announcement must be JSON with port and ca fields; nlohmann::json::parse throws on
  // anything else.
  explicit Announced(const std::string& line) : ready(nlohmann::json::parse(line)) {
    http::TestRouting routing;
    routing.connect_to = {"::127.0.0.1:" + std::to_string(ready["port"].get<int>())};
    routing.extra_ca_file = ready["ca"];
    engine.set_test_routing(routing);
  }
  Result<http::Response> get(const std::string& u) {
    return wait(engine.fetch(http::Request::get(u)));
  }
};

bool exited_cleanly(std::optional<int> status) {
  // False when the child is still running, died from a signal or exited with a nonzero code.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The standalone program: announces itself on one JSON line and serves a
// fixture folder under the real host names.
TEST(FakenetServerProgram, ServesFixturesAndAnnouncesItself) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "piston-meta.mojang.com/mc/game");
  std::ofstream(dir / "piston-meta.mojang.com/mc/game/version_manifest_v2.json")
      << R"({"versions":[]})";

  Program program({"--fixtures", dir.path().string()});
  ASSERT_TRUE(program.started());
  auto line = program.line();
  ASSERT_TRUE(line) << "no announcement";
  Announced net(*line);
  const auto& ready = net.ready;
  EXPECT_EQ(ready["address"], "127.0.0.1:" + std::to_string(ready["port"].get<int>()));
  EXPECT_EQ(ready["proxy"], "http://" + ready["address"].get<std::string>());
  auto hit = net.get("https://piston-meta.mojang.com/mc/game/version_manifest_v2.json");
  auto miss = net.get("https://piston-meta.mojang.com/nothing");

  ::kill(program.pid(), SIGTERM);
  // The child is stopped before the answers are checked, so its exit status and the removal of its
  // CA file can be checked as well.
  auto status = program.ended();

  ASSERT_TRUE(hit) << hit.message();
  EXPECT_EQ(hit->body, R"({"versions":[]})");
  EXPECT_EQ(hit->headers.get("Content-Type"), "application/json");
  ASSERT_TRUE(miss) << miss.message();
  EXPECT_EQ(miss->status, 404);
  EXPECT_TRUE(exited_cleanly(status)) << (status ? std::to_string(*status) : "still running");
  EXPECT_FALSE(std::filesystem::exists(ready["ca"].get<std::string>()));  // cleaned up
}

// With --stdin it takes commands, one a line, and ends cleanly both when its
// input closes and on SIGTERM while it waits for a command.
TEST(FakenetServerProgram, TakesCommandsOnItsInputUntilItEnds) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "meta.fabricmc.net");
  std::ofstream(dir / "meta.fabricmc.net/x") << "x";
  // The same run twice: first ended by closing the child's input, then by SIGTERM.
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "input closed");
    Program program({"--fixtures", dir.path().string(), "--stdin"});
    ASSERT_TRUE(program.started());
    auto line = program.line();
    ASSERT_TRUE(line) << "no announcement";
    Announced net(*line);

    EXPECT_EQ(program.ask("fault meta.fabricmc.net /x status 503"), "ok");
    // The refused command adds nothing to the script: the next two requests get 503 and then the
    // normal body.
    EXPECT_EQ(program.ask("fault meta.fabricmc.net /x nonsense"),
              "error: unknown fault or missing argument: nonsense");
    auto faulty = net.get("https://meta.fabricmc.net/x");
    auto normal = net.get("https://meta.fabricmc.net/x");
    ASSERT_TRUE(faulty && normal);
    EXPECT_EQ(faulty->status, 503);
    EXPECT_EQ(normal->body, "x");
    // With exceptions off, a missing answer parses as null and a malformed one as a discarded
    // value, and neither passes the array check.
    auto asked = nlohmann::json::parse(program.ask("requests").value_or("null"), nullptr, false);
    ASSERT_TRUE(asked.is_array() && asked.size() == 2) << asked;
    // The second logged request is the one answered normally, and its target is the path without a
    // query.
    EXPECT_EQ(asked[1]["target"], "/x");

    if (by_signal)
      ::kill(program.pid(), SIGTERM);
    else
      program.close_input();
    // Either way of ending must lead to exit code 0 and a removed CA file.
    auto status = program.ended();
    EXPECT_TRUE(exited_cleanly(status)) << (status ? std::to_string(*status) : "still running");
    EXPECT_FALSE(std::filesystem::exists(net.ready["ca"].get<std::string>()));
  }
}

}  // namespace
}  // namespace qx::fakenet
