/*
 * Drives a BridgeServer over a real headless shell through HTTP, checking token refusals, the page
 * and its cookie, the /invoke envelope, body limits, silent clients, event order and the /test
 * hooks. Bridge builds the shell, starts the shell's loop on a thread of its own with the Echo
 * handler, and starts the server. Its destructor stops the server before asking the loop to exit
 * and joining it. httplib clients make the ordinary requests, while RawConnection writes bytes
 * straight to a socket for heads that a library would not send. Each test builds its own Bridge,
 * so each has its own token and port.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include "platform/shell/embedded_page.h"
#include "support/eventually.h"
#include "support/loopback_limit.h"
#include "testbridge/bridge_server.h"

namespace qx::testbridge {
namespace {

// Answers only two commands: echo returns its arguments and fail replies with an error. Returning
// false for any other name leaves the answer to the shell, which the envelope test expects as
// "Command nope not found".
class Echo final : public CommandHandler {
 public:
  bool handle(IpcRequest request, IpcReply reply) override {
    if (request.cmd == "echo") {
      // Arrays of byte values arrive lifted into binary values; echo them as
      // the command layer reads them, the arrays the page sent.
      for (auto& value : request.args) {
        // Binary values are turned back into arrays of numbers in place, so a byte array the page
        // sent comes back as the same array. Any other value passes through untouched.
        if (!value.is_binary()) continue;
        nlohmann::json array = nlohmann::json::array();
        for (const std::uint8_t byte : value.get_binary()) array.push_back(byte);
        value = std::move(array);
      }
      // The whole args object becomes the envelope's value, so {"b":1,"a":[2]} comes back as that
      // same object.
      reply(nlohmann::ordered_json(request.args));
      return true;
    }
    if (request.cmd == "fail") {
      // The sentence becomes the envelope's error text, with ok false and HTTP status 200.
      reply(Error("No such profile."));
      return true;
    }
    return false;
  }
};

// A running bridge over a headless shell whose loop runs on its own thread.
struct Bridge {
  HeadlessShell shell;
  AssetSource assets{embedded_page_assets()};
  Echo handler;
  std::string token = random_token();
  // Declared after shell, assets and token because its constructor takes them. Members are built
  // in declaration order, so moving this line above them would hand the server objects that are
  // not yet built.
  BridgeServer server;
  std::thread loop;
  int port = 0;

  explicit Bridge(std::chrono::seconds silent_limit = kSilentClientLimit)
      : server(shell, assets, token, silent_limit) {
    shell.set_event_listener(
        [this](const std::string& e, const nlohmann::ordered_json& p) { server.publish(e, p); });
    // The loop runs on its own thread so the test thread stays free to make HTTP requests; run's
    // result is discarded.
    loop = std::thread([this] { (void)shell.run(handler); });
    // Keeps the port that start bound, for the clients and raw connections made later.
    port = server.start().value();
  }
  ~Bridge() {
    // The server stops first so no further request reaches the shell. exit_app then ends run,
    // which lets the join return.
    server.stop();
    shell.exit_app();
    loop.join();
  }
  // Waits for answers far longer than the server waits for a silent client:
  // whatever ends an exchange is the server's doing.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    // kLoopbackLimit is cut down to whole seconds for httplib's read timeout.
    c.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(testing::kLoopbackLimit));
    return c;
  }
};

// A raw connection, for requests no well-behaved client would send.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A safety net: the server is expected to act long before.
    timeval limit{std::chrono::duration_cast<std::chrono::seconds>(testing::kLoopbackLimit).count(),
                  0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // True only when a single send took every byte. MSG_NOSIGNAL makes a write to a closed peer
  // return an error instead of raising SIGPIPE.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Everything the server sends until it closes; nullopt when it neither
  // closes nor sends within the safety net.
  std::optional<std::string> read_until_closed() {
    std::string got;
    char buf[4096];
    for (;;) {
      // recv returning 0 is an orderly close. ECONNRESET also counts as closed and keeps whatever
      // arrived. Any other error, including the SO_RCVTIMEO timeout, gives nullopt.
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return got;
      if (n < 0) return errno == ECONNRESET ? std::optional<std::string>(got) : std::nullopt;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  // True while the server has neither closed the connection nor sent anything.
  bool still_open_and_silent() const {
    pollfd p{fd_, POLLIN, 0};
    // With a zero timeout, poll returns 0 only when nothing is readable; a close or any data would
    // make the socket readable.
    return ::poll(&p, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(BridgeServer, TokenIsRandomAndTheUrlCarriesIt) {
  std::string a = random_token(), b = random_token();
  // 64 characters are 32 bytes written as two hexadecimal digits each.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  Bridge bridge;
  EXPECT_EQ(bridge.server.url(),
            "http://127.0.0.1:" + std::to_string(bridge.port) + "/?token=" + bridge.token);
}

TEST(BridgeServer, EveryRequestWithoutTheTokenIsRefused) {
  Bridge bridge;
  auto c = bridge.client();
  std::string wrong = bridge.token;
  // Flips the last character between 'a' and 'b', so the wrong token has the same length and
  // differs only at its end.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  const std::string body = R"({"cmd":"echo","args":{}})";
  EXPECT_EQ(c.Get("/")->status, 403);
  EXPECT_EQ(c.Get("/index.html?token=" + wrong)->status, 403);
  EXPECT_EQ(c.Get("/events")->status, 403);
  EXPECT_EQ(c.Post("/invoke", body, "application/json")->status, 403);
  EXPECT_EQ(
      c.Post("/invoke", {{"Authorization", "Bearer " + wrong}}, body, "application/json")->status,
      403);
  // The page's cookie opens the page's files only, not the API.
  httplib::Headers cookie{{"Cookie", "qx_bridge_token=" + bridge.token}};
  // The same cookie the page's address sets lets /index.html through with 200.
  EXPECT_EQ(c.Get("/index.html", cookie)->status, 200);
  EXPECT_EQ(c.Post("/invoke", cookie, body, "application/json")->status, 403);
  // calls() stays empty, so none of the refused requests reached the shell.
  EXPECT_TRUE(bridge.shell.calls().empty());
}

TEST(BridgeServer, ServesThePageWithItsPolicyAndSetsTheCookieForItsFiles) {
  Bridge bridge;
  auto c = bridge.client();
  // Visiting / with the token answers with /index.html's bytes, the asset source's policy header,
  // and the cookie that later asset fetches present without a token.
  auto r = c.Get("/?token=" + bridge.token);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->body, *bridge.assets.get("/index.html"));
  EXPECT_EQ(r->get_header_value("Content-Security-Policy"), bridge.assets.header_policy());
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "qx_bridge_token=" + bridge.token + "; Path=/; HttpOnly; SameSite=Strict");
  // Once the token passes, a path under /assets/ that the source lacks is a plain 404.
  EXPECT_EQ(c.Get("/assets/missing.js?token=" + bridge.token)->status, 404);
}

TEST(BridgeServer, InvokeAnswersWithTheEnvelope) {
  Bridge bridge;
  auto c = bridge.client();
  httplib::Headers auth{{"Authorization", "Bearer " + bridge.token}};
  // Each case pairs a body with its HTTP status and the exact envelope parsed back. Failed or
  // unknown commands still answer 200 and fail only inside the envelope. A missing args is read as
  // an empty object, while args given as an array, or a body that is not JSON, is a 400 with one
  // fixed sentence.
  struct Case {
    std::string body;
    int status;
    nlohmann::json envelope;
  } cases[] = {
      {R"({"cmd":"echo","args":{"b":1,"a":[2]}})",
       200,
       {{"ok", true}, {"value", {{"b", 1}, {"a", {2}}}}}},
      {R"({"cmd":"echo"})", 200, {{"ok", true}, {"value", nlohmann::json::object()}}},
      {R"({"cmd":"fail","args":{}})", 200, {{"ok", false}, {"error", "No such profile."}}},
      {R"({"cmd":"nope","args":{}})", 200, {{"ok", false}, {"error", "Command nope not found"}}},
      {R"({"cmd":"echo","args":[1]})", 400, {{"ok", false}, {"error", "Invalid command message."}}},
      {R"(not json)", 400, {{"ok", false}, {"error", "Invalid command message."}}},
  };
  for (const auto& k : cases) {
    auto r = c.Post("/invoke", auth, k.body, "application/json");
    ASSERT_TRUE(r) << k.body;
    EXPECT_EQ(r->status, k.status) << k.body;
    EXPECT_EQ(nlohmann::json::parse(r->body), k.envelope) << k.body;
  }
  // With the token in the query instead of the header.
  auto r = c.Post("/invoke?token=" + bridge.token, R"({"cmd":"echo","args":{"q":1}})",
                  "application/json");
  // The token may also travel in the query instead of the Authorization header.
  EXPECT_EQ(r->status, 200);
}

TEST(BridgeServer, DeepMessagesGetASentenceAndTheBridgeKeepsAnswering) {
  Bridge bridge;
  auto c = bridge.client();
  httplib::Headers auth{{"Authorization", "Bearer " + bridge.token}};
  // The body nests depth levels exactly: the outer object and args make two, and depth-2 arrays
  // follow. For example, depth 128 puts 126 '[' and 126 ']' around args.v.
  for (const int depth : {128, 50000, 100000}) {
    const std::string body = R"({"cmd":"echo","args":{"v":)" + std::string(depth - 2, '[') +
                             std::string(depth - 2, ']') + "}}";
    auto r = c.Post("/invoke", auth, body, "application/json");
    ASSERT_TRUE(r) << depth;
    EXPECT_EQ(r->status, 400) << depth;
    EXPECT_EQ(nlohmann::json::parse(r->body),
              (nlohmann::json{{"ok", false}, {"error", "Invalid command message."}}));
    // A normal call right after each refusal shows that the deep message left the bridge able to
    // answer.
    auto next = c.Post("/invoke", auth, R"({"cmd":"echo","args":{"a":1}})", "application/json");
    ASSERT_TRUE(next) << depth;
    EXPECT_EQ(next->status, 200);
  }
}

TEST(BridgeServer, ABodyIsNeverReadBeforeItsTokenAndLengthAreChecked) {
  Bridge bridge;
  // Each announces far more than it sends: the answer must come from the head alone.
  struct Case {
    // Each head announces a large body, yet only a fragment of JSON follows it. If the server
    // waited for the body, read_until_closed would run into the safety net and return nullopt. The
    // over-the-cap case announces kMaxBodyBytes+1, which is 67108865 bytes.
    std::string name, head;
    int status;
  } cases[] = {
      {"no token", "POST /invoke HTTP/1.1\r\nHost: b\r\nContent-Length: 300000000\r\n\r\n", 403},
      {"wrong token",
       "POST /invoke?token=" + std::string(64, '0') +
           " HTTP/1.1\r\nHost: b\r\nContent-Length: 300000000\r\n\r\n",
       403},
      {"no token, any path",
       "POST /test/pick HTTP/1.1\r\nHost: b\r\nContent-Length: 300000000\r\n\r\n", 403},
      {"over the cap",
       "POST /invoke HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer " + bridge.token +
           "\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n",
       413},
      {"no length",
       "POST /invoke HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer " + bridge.token +
           "\r\nTransfer-Encoding: chunked\r\n\r\n",
       411},
  };
  for (const auto& k : cases) {
    RawConnection raw(bridge.port);
    ASSERT_TRUE(raw.connected()) << k.name;
    ASSERT_TRUE(raw.send(k.head + "{\"cmd\":\"echo\"")) << k.name;
    const auto answer = raw.read_until_closed();
    ASSERT_TRUE(answer.has_value()) << k.name << ": no answer before the body";
    // Matches the status line only; on failure the message shows the answer's first line, up to
    // its CR.
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 " + std::to_string(k.status) + " "))
        << k.name << ": " << answer->substr(0, answer->find('\r'));
  }
  // None of the refused heads reached the shell.
  EXPECT_TRUE(bridge.shell.calls().empty());

  // A body above the largest staging chunk still goes through.
  auto c = bridge.client();
  // 3u << 20 is 3145728 bytes of 'x', which stays well below kMaxBodyBytes.
  const std::string big(3u << 20, 'x');
  auto r = c.Post("/invoke", {{"Authorization", "Bearer " + bridge.token}},
                  R"({"cmd":"echo","args":{"v":")" + big + "\"}}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(BridgeServer, SilentClientsNeitherBlockOthersNorStayForever) {
  {
    // Silent for longer than any answer takes: the answer cannot have waited
    // for some of them to be let go.
    Bridge bridge(std::chrono::duration_cast<std::chrono::seconds>(testing::kLoopbackLimit));
    // Half-sent heads that never go on, more of them than a small pool has threads.
    std::vector<std::unique_ptr<RawConnection>> silent;
    // Sixteen connections each send a request line and a Host header, but never the blank line
    // that ends a head.
    for (int i = 0; i < 16; ++i) {
      silent.push_back(std::make_unique<RawConnection>(bridge.port));
      ASSERT_TRUE(silent.back()->connected());
      ASSERT_TRUE(silent.back()->send("POST /invoke HTTP/1.1\r\nHost: b\r\n"));
    }
    auto c = bridge.client();
    // This request must be answered while all sixteen still hold their connections, so the answer
    // cannot depend on any silent client timing out.
    auto r = c.Post("/invoke", {{"Authorization", "Bearer " + bridge.token}},
                    R"({"cmd":"echo","args":{"a":1}})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Afterwards each silent connection is still open and has received nothing, so the server did
    // not free threads by closing them.
    for (std::size_t i = 0; i < silent.size(); ++i)
      EXPECT_TRUE(silent[i]->still_open_and_silent()) << i;
  }
  // And the server lets them go in the end.
  Bridge bridge;
  // With the default limit, has_value shows that the server closed or reset each silent
  // connection, rather than the socket's own receive timeout ending the wait.
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<RawConnection>(bridge.port));
    ASSERT_TRUE(silent.back()->connected());
    ASSERT_TRUE(silent.back()->send("POST /invoke HTTP/1.1\r\nHost: b\r\n"));
  }
  for (std::size_t i = 0; i < silent.size(); ++i)
    EXPECT_TRUE(silent[i]->read_until_closed().has_value()) << i;
}

TEST(BridgeServer, EventsStreamInEmitOrder) {
  Bridge bridge;
  std::string received;
  std::atomic<bool> connected{false};
  std::thread reader([&] {
    auto c = bridge.client();
    // Returning false once "event: last" has arrived ends the GET, which lets the reader thread
    // finish and be joined.
    c.Get("/events?token=" + bridge.token, [&](const char* data, std::size_t n) {
      received.append(data, n);
      connected = true;
      return received.find("event: last") == std::string::npos;
    });
  });
  // Events are emitted only after the stream has delivered its first bytes, so none is published
  // before the stream is open.
  ASSERT_TRUE(testing::eventually([&] { return connected.load(); }));
  // The newline inside the text arrives escaped in the JSON data line, so each event's data stays
  // on one line.
  bridge.shell.emit("launcher:log", "line\nwith break");
  bridge.shell.emit("downloads:change", nlohmann::ordered_json::array({1}));
  bridge.shell.emit("last", nullptr);
  reader.join();
  auto first = received.find("event: launcher:log\ndata: \"line\\nwith break\"\n\n");
  auto second = received.find("event: downloads:change\ndata: [1]\n\n");
  ASSERT_NE(first, std::string::npos) << received;
  ASSERT_NE(second, std::string::npos) << received;
  // The order of arrival follows the order of the emit calls.
  EXPECT_LT(first, second);
}

TEST(BridgeServer, TestHooksDriveTheShellsWindowsAndOpener) {
  Bridge bridge;
  auto c = bridge.client();
  httplib::Headers auth{{"Authorization", "Bearer " + bridge.token}};
  auto json = [](const httplib::Result& r) { return nlohmann::json::parse(r->body); };

  // Hooks want the token like the API.
  EXPECT_EQ(c.Get("/test/windows")->status, 403);
  EXPECT_EQ(c.Get("/test/opened")->status, 403);
  EXPECT_EQ(c.Post("/test/close-window", R"({"label":"x"})", "application/json")->status, 403);

  // The opener records the address, and /test/opened returns the recorded addresses as a JSON
  // array.
  ASSERT_TRUE(bridge.shell.open_with_default_handler("https://example.org/x").ok());
  EXPECT_EQ(json(c.Get("/test/opened", auth)), nlohmann::json::array({"https://example.org/x"}));

  std::vector<std::string> seen;
  std::atomic<bool> destroyed = false;
  WindowSpec spec;
  spec.label = "ms-login";
  spec.url = "https://login.example/start";
  spec.external = true;
  // The callback's return value becomes /test/navigate's answer: any URL containing "blocked" is
  // refused, and every URL is recorded in seen.
  spec.on_navigation = [&](const std::string& url) {
    seen.push_back(url);
    return url.find("blocked") == std::string::npos;
  };
  spec.on_destroyed = [&] { destroyed = true; };
  ASSERT_TRUE(bridge.shell.open_window(spec).ok());
  auto windows = json(c.Get("/test/windows", auth));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["label"], "ms-login");
  EXPECT_EQ(windows[0]["url"], "https://login.example/start");
  EXPECT_EQ(windows[0]["external"], true);

  auto go = [&](const std::string& url) {
    return json(c.Post("/test/navigate", auth,
                       nlohmann::json{{"label", "ms-login"}, {"url", url}}.dump(),
                       "application/json"));
  };
  EXPECT_EQ(go("https://login.example/done?code=1"), (nlohmann::json{{"allowed", true}}));
  EXPECT_EQ(go("https://login.example/blocked"), (nlohmann::json{{"allowed", false}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"https://login.example/done?code=1",
                                            "https://login.example/blocked"}));
  // Only the allowed navigation moves the window's url; the refused one leaves it at the done
  // address.
  EXPECT_EQ(json(c.Get("/test/windows", auth))[0]["url"], "https://login.example/done?code=1");

  EXPECT_EQ(
      c.Post("/test/close-window", auth, R"({"label":"ms-login"})", "application/json")->status,
      200);
  // Closing the same label a second time is a 404, since the window is already gone.
  EXPECT_EQ(
      c.Post("/test/close-window", auth, R"({"label":"ms-login"})", "application/json")->status,
      404);
  EXPECT_EQ(json(c.Get("/test/windows", auth)), nlohmann::json::array());
  // The destruction notice runs on the shell's loop.
  EXPECT_TRUE(testing::eventually([&] { return destroyed.load(); }));
}

}  // namespace
}  // namespace qx::testbridge

namespace qx::testbridge {
namespace {

TEST(BridgeServer, TestPickScriptsTheNextPickers) {
  Bridge bridge;
  auto c = bridge.client();
  const httplib::Headers auth{{"Authorization", "Bearer " + bridge.token}};
  EXPECT_EQ(c.Post("/test/pick", R"({"files":["/a.zip"]})", "application/json")->status, 403);
  // Answers queue up in order. The first pick_files gets both files, and the folder answer is kept
  // for pick_folder.
  EXPECT_EQ(
      c.Post("/test/pick", auth, R"({"files":["/a.zip","/b.zip"]})", "application/json")->status,
      204);
  EXPECT_EQ(c.Post("/test/pick", auth, R"({"folder":"/w"})", "application/json")->status, 204);
  // The cancel entry for files makes the second pick_files return nullopt.
  EXPECT_EQ(c.Post("/test/pick", auth, R"({"cancel":"files"})", "application/json")->status, 204);
  // A files list holding a non-string, or a body that is not JSON, is a 400.
  EXPECT_EQ(c.Post("/test/pick", auth, R"({"files":[1]})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/test/pick", auth, "nonsense", "application/json")->status, 400);
  EXPECT_EQ(bridge.shell.pick_files("t", {}, true),
            (std::optional<std::vector<std::string>>{{"/a.zip", "/b.zip"}}));
  EXPECT_EQ(bridge.shell.pick_files("t", {}, true), std::nullopt);
  EXPECT_EQ(bridge.shell.pick_folder("t"), std::optional<std::string>("/w"));
}

TEST(BridgeServer, TestOpenerMakesTheOpenerFailAndSucceedAgain) {
  Bridge bridge;
  auto c = bridge.client();
  const httplib::Headers auth{{"Authorization", "Bearer " + bridge.token}};
  EXPECT_EQ(c.Post("/test/opener", R"({"failure":"x"})", "application/json")->status, 403);
  // A non-string failure, a missing failure key and a body that is not JSON are all 400.
  for (const char* bad : {R"({"failure":1})", R"({})", "nonsense"})
    EXPECT_EQ(c.Post("/test/opener", auth, bad, "application/json")->status, 400) << bad;
  EXPECT_TRUE(bridge.shell.open_with_default_handler("/a").ok());

  ASSERT_EQ(
      c.Post("/test/opener", auth, R"({"failure":"No file manager."})", "application/json")->status,
      204);
  // While a failure is set, the opener fails with that exact reason as its message.
  const Status failed = bridge.shell.open_with_default_handler("/b");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "No file manager.");

  // A null failure clears the reason, and the opener succeeds again.
  ASSERT_EQ(c.Post("/test/opener", auth, R"({"failure":null})", "application/json")->status, 204);
  EXPECT_TRUE(bridge.shell.open_with_default_handler("/c").ok());
  // Only successful opens are recorded: /b, which failed, is absent.
  EXPECT_EQ(bridge.shell.opened_uris(), (std::vector<std::string>{"/a", "/c"}));
}

}  // namespace
}  // namespace qx::testbridge
