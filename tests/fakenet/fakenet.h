#pragma once
// The fake internet: one loopback HTTPS server that answers for every web
// service under its real host name. Real TLS with a throwaway CA made at start
// and a certificate per requested host (SNI); reachable directly (tests map
// hosts to it) and as an HTTP CONNECT proxy (HTTPS_PROXY + SSL_CERT_FILE).
//
// Usage in a GoogleTest:
//
//   qx::fakenet::Server net;                          // 127.0.0.1, random port
//   net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
//             R"({"versions":[]})", "application/json");
//   net.route("api.modrinth.com", "/v2/project/*", [](const qx::fakenet::Request& r) {
//     return qx::fakenet::Reply::json({{"slug", r.path.substr(12)}});
//   });
//   net.script("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json",
//              {qx::fakenet::fault::status(503), qx::fakenet::fault::drop()});
//                                                   // next two requests fail, then normal
//   qx::http::Engine engine;
//   net.route_engine(engine);                         // every host -> this server, CA trusted
//   ... run the code under test with `engine` ...
//   EXPECT_EQ(net.requests().size(), 3u);             // method, host, path, headers, body,
//                                                     // connection id of each request
//
// Handlers run on the server's connection threads: make them thread-safe.
// Unknown routes answer 404. Hosts are compared in lower case without the port.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"

namespace qx::fakenet {

using Millis = std::chrono::milliseconds;

struct Request {
  std::string method;
  std::string host;    // lower case, no port
  std::string target;  // as sent: path and query
  std::string path;    // target before "?"
  std::string query;   // after "?", without it
  http::Headers headers;
  std::string body;
  std::uint64_t connection_id = 0;  // 1, 2, ... per TCP connection accepted
  bool via_proxy = false;           // arrived through a CONNECT tunnel
  bool tls = false;
  std::string protocol;         // "HTTP/1.1" or "HTTP/2"
  std::uint32_t stream_id = 0;  // HTTP/2 stream; 0 on HTTP/1.1
};

// What a host speaks over TLS, offered by ALPN. An HTTP/2-only host refuses a
// client that does not offer "h2", as such servers do.
enum class Protocols { http1, http2, both };

struct Reply {
  int status = 200;
  http::Headers headers;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();

  // Faults (all off by default).
  // "drop" and "stall" are connection faults: on HTTP/2 they take every stream
  // of the connection with them. The others touch only their own stream.
  Millis delay{0};     // wait before sending the head
  bool drop = false;   // close the connection without an answer
  bool reset = false;  // HTTP/2: RST_STREAM without an answer; HTTP/1.1: as drop
  std::optional<std::size_t> stall_after;  // send the head and this many body bytes, then go silent
  // send the head and this many body bytes, then close (HTTP/2: reset the stream)
  std::optional<std::size_t> truncate_after;
  bool corrupt = false;              // send the body with its bytes changed, same length
  bool omit_content_length = false;  // no Content-Length; the body ends when the connection closes
  std::optional<std::uint64_t> content_length;  // announce this length whatever the body's
  std::size_t trickle_bytes = 0;                // send the body in pieces of this size...
  Millis trickle_interval{0};                   // ...with this pause between them
  // Send the body again and again, without a length, until the client leaves.
  bool endless = false;

  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply bytes(std::shared_ptr<const std::string> body,
                     std::string content_type = "application/octet-stream");
  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply redirect(std::string location, int status = 302);
  // One Location header per entry, in order (parsers disagree on which counts).
  static Reply redirects(std::vector<std::string> locations, int status = 302);
  static Reply not_found();
};

// The network between the player and the services, shaped in user space. A
// new connection pays 1.5 round trips before its first request (TCP, then
// TLS 1.3); every request waits one round trip before its first byte; bytes
// leave no faster than the connection's and the shared link's bandwidth.
struct Shaping {
  Millis rtt{0};
  std::uint64_t connection_bits_per_second = 0;  // 0: no limit
  std::uint64_t link_bits_per_second = 0;        // shared by every connection; 0: no limit
  double dropped_connections = 0;  // this share of connections is cut in the middle of a body

  // "loopback" (none), "home" (40 ms, 100 Mbit/s), "fast" (20 ms, 1 Gbit/s),
  // "mobile" (80 ms, 20 Mbit/s, 1% of connections dropped); nullopt for others.
  static std::optional<Shaping> profile(std::string_view name);
};

using Handler = std::function<Reply(const Request&)>;
// Changes the reply of one request.
using Fault = std::function<void(Reply&)>;

namespace fault {
Fault status(int code);  // empty body
Fault delay(Millis before_head);
Fault drop();
Fault reset();
Fault stall_after(std::size_t body_bytes);
Fault truncate_after(std::size_t body_bytes);
Fault corrupt();
Fault omit_content_length();
Fault content_length(std::uint64_t announced);
Fault trickle(std::size_t bytes, Millis interval);
Fault endless();
Fault redirect(std::string location, int status = 302);
Fault redirects(std::vector<std::string> locations, int status = 302);
// Several faults on the same request.
Fault all(std::vector<Fault> faults);
}  // namespace fault

class Server {
 public:
  // Listens on 127.0.0.1 with a port chosen by the system. Throws
  // std::runtime_error when the socket or the CA cannot be made.
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  std::string address() const;    // "127.0.0.1:PORT"
  std::string proxy_url() const;  // "http://127.0.0.1:PORT", for HTTPS_PROXY
  // PEM file of the throwaway CA (removed when the server goes).
  const std::filesystem::path& ca_path() const;

  // `path` is exact, or a prefix when it ends in "*". Host "*" matches any
  // host without routes of its own. Later routes replace earlier equal ones.
  void route(std::string host, std::string path, Handler handler);
  void serve(std::string host, std::string path, std::string body,
             std::string content_type = "application/octet-stream");
  void serve(std::string host, std::string path, std::shared_ptr<const std::string> body,
             std::string content_type = "application/octet-stream");
  // The next requests to host+path each take one fault, in order; after them
  // the route answers normally again.
  void script(std::string host, std::string path, std::vector<Fault> faults);
  // What `host` ("*": every host without a setting of its own) speaks over
  // TLS. HTTP/1.1 only until set. Plain HTTP is always HTTP/1.1.
  void set_protocols(std::string host, Protocols protocols);
  // Applies to connections accepted after the call.
  void set_shaping(Shaping shaping);
  // Forgets every scripted fault not yet taken.
  void clear_scripts();
  // A proxy slow to open its tunnels: each CONNECT is answered `delay` after it
  // arrived, and one asked for while the proxy holds them waits until released
  // (all of them, or those to one host). Held and never released, the proxy is
  // a silent one: it accepts and never answers.
  void delay_connects(Millis delay);
  void hold_connects();
  // Tunnels asked for from now on are not held; those held stay so.
  void stop_holding_connects();
  // Releases every held tunnel and holds no more.
  void release_connects();
  void release_connects(const std::string& host);

  std::vector<Request> requests() const;
  std::size_t request_count() const;
  // TCP connections accepted (a CONNECT tunnel is one connection).
  std::size_t connection_count() const;
  // Most connections open at the same time.
  std::size_t peak_connections() const;
  // The host of each CONNECT (lower case, no port), in arrival order, and how
  // many of them have been answered.
  std::vector<std::string> connect_hosts() const;
  std::size_t connects_answered() const;
  void clear_log();

  // CONNECT_TO for every host and port, and the CA: for http::Engine.
  http::TestRouting routing() const;
  void route_engine(http::Engine& engine) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qx::fakenet
