// The server: one accept thread, one thread per connection (blocking I/O,
// HTTP/1.1 keep-alive), plain HTTP / CONNECT proxy / direct TLS told apart by
// the first byte the client sends. A TLS connection that agreed on "h2" runs
// an HTTP/2 session instead (non-blocking I/O on the connection's thread, each
// stream's handler on a thread of its own so that a slow stream holds up no
// other).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "fakenet/crew.h"
#include "fakenet/fakenet.h"
#include "fakenet/test_ca.h"
#include "platform/text.h"

namespace qx::fakenet {

namespace {

// read_request gives up once its buffer holds more than this without a blank line. The check runs
// before each read, so the buffer can pass the cap by one read of up to 16 KiB.
constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "[::1]:8443" gives "::1" and "Mods.Example:443" gives "mods.example". Everything after the last
// colon counts as the port.
std::string host_without_port(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    auto end = host.find(']');
    return lower(host.substr(1, end == std::string::npos ? std::string::npos : end - 1));
  }
  auto colon = host.rfind(':');
  return lower(colon == std::string::npos ? host : host.substr(0, colon));
}

// A route for one host. Prefix routes match any path that starts with `path`.
struct Route {
  std::string path;  // without the trailing "*" for prefixes
  bool prefix = false;
  Handler handler;
};

// find_handler tries `exact` first. Among the prefixes, the longest match wins.
struct HostRoutes {
  std::unordered_map<std::string, Handler> exact;
  std::vector<Route> prefixes;
};

// One side of a connection: the socket, and TLS once it has been set up.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  ~Stream() {
    if (ssl_) SSL_free(ssl_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The handshake runs on the blocking socket. The error queue is cleared on failure so that a
  // later OpenSSL call on this thread does not see a stale error.
  bool start_tls(SSL_CTX* ctx) {
    ssl_ = SSL_new(ctx);
    if (ssl_ == nullptr) return false;
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) {
      ERR_clear_error();
      return false;
    }
    return true;
  }
  bool tls() const { return ssl_ != nullptr; }
  std::string sni() const {
    const char* n = ssl_ ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
    return n ? lower(n) : std::string();
  }

  // >0 bytes read, 0 end of stream, <0 error.
  long read_some(char* buf, std::size_t n) {
    if (ssl_) {
      // SSL_read takes an int length, so a request is capped at 1 GiB.
      int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
      if (r <= 0) {
        ERR_clear_error();
        return r == 0 ? 0 : -1;
      }
      return r;
    }
    // A plain socket retries when a signal interrupts the call. Any other negative result goes
    // back as is.
    for (;;) {
      ssize_t r = ::recv(fd_, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  }

  // For the HTTP/2 loop: reads return -2 instead of blocking.
  void set_nonblocking() {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // read_nb and the write loop check this flag. The blocking socket does not.
    nonblocking_ = true;
  }
  // These are bytes already decrypted inside the TLS layer. A poll on the descriptor cannot see
  // them, so serve_h2 skips its poll while this is true.
  bool pending() const { return ssl_ && SSL_pending(ssl_) > 0; }
  std::string alpn() const {
    const unsigned char* p = nullptr;
    unsigned len = 0;
    if (ssl_) SSL_get0_alpn_selected(ssl_, &p, &len);
    // Returns an empty string when nothing was negotiated or the stream has no TLS.
    return std::string(reinterpret_cast<const char*>(p), p ? len : 0);
  }

  // >0 bytes read, 0 end of stream, -1 error, -2 nothing yet (non-blocking).
  long read_nb(char* buf, std::size_t n) {
    // Uses ssl_ without a check, so it may only be called after start_tls has succeeded.
    // WANT_WRITE is also mapped to "nothing yet", and the caller simply tries again later.
    int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
    if (r > 0) return r;
    int e = SSL_get_error(ssl_, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -2;
    return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }

  // Shaping: called before each piece leaves; false ends the connection.
  std::function<bool(std::size_t)> pace;
  // Shaping: this connection is cut in the middle of its first body.
  bool doomed = false;

  bool write_all(const char* data, std::size_t n) {
    // Paced in small pieces so that connections share the link fairly.
    const std::size_t piece = pace ? 16 * 1024 : std::size_t(1) << 20;
    // A paced write goes out in pieces of 16 KiB. An unpaced one goes out in pieces of 1 MiB.
    while (n > 0) {
      long w;
      // The pacer is asked about the size of the piece that is about to be sent. A refusal means
      // the server is stopping, and the write fails.
      if (pace && !pace(std::min(n, piece))) return false;
      if (ssl_) {
        int r = SSL_write(ssl_, data, static_cast<int>(std::min(n, piece)));
        if (r <= 0) {
          int e = SSL_get_error(ssl_, r);
          ERR_clear_error();
          if (nonblocking_ && (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ)) {
            // Only the HTTP/2 session sets non-blocking mode. There, a write that would block
            // waits in poll for whichever direction TLS needs, then retries the same piece.
            pollfd p{fd_, static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
            if (::poll(&p, 1, 30000) <= 0) return false;  // a peer that reads nothing for 30 s
            continue;
          }
          return false;
        }
        w = r;
      } else {
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE on plain sockets. TLS writes
        // have no such flag, which is why accept_loop blocks the signal.
        ssize_t r = ::send(fd_, data, std::min(n, piece), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        w = static_cast<long>(r);
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool write_all(std::string_view s) { return write_all(s.data(), s.size()); }

  void close_tls() {
    if (ssl_) SSL_shutdown(ssl_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool nonblocking_ = false;
};

struct ParsedHead {
  std::string method, target, version;
  http::Headers headers;
};

// The first line is split at its first and last spaces, so "GET /a b HTTP/1.1" gives the target
// "/a b". Header values are trimmed and names are kept as sent. A header line without a colon
// fails the whole head.
bool parse_head(const std::string& text, ParsedHead& out) {
  std::size_t pos = text.find("\r\n");
  if (pos == std::string::npos) return false;
  std::string first = text.substr(0, pos);
  auto s1 = first.find(' ');
  auto s2 = first.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  out.method = first.substr(0, s1);
  out.target = first.substr(s1 + 1, s2 - s1 - 1);
  out.version = first.substr(s2 + 1);
  pos += 2;
  while (pos < text.size()) {
    auto end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    // The blank line ends the head. Anything after it belongs to the body.
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    out.headers.add(line.substr(0, colon), text::trim(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

// Every piece of server state. It is held by shared_ptr, and connection threads point at it
// directly.
struct Server::Impl {
  // Only stop_fd is closed here. ~Server closes listen_fd.
  ~Impl() {
    if (stop_fd >= 0) ::close(stop_fd);
  }
  TestCa ca;
  std::filesystem::path ca_dir;
  std::filesystem::path ca_file;
  int listen_fd = -1;
  int stop_fd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;

  // Guards the routing tables, scripts, shaping, link_free, doom, the logs, open_fds, the counters
  // and the tunnel gate state.
  mutable std::mutex mu;
  std::map<std::string, HostRoutes> routes;          // by host, "*" for any
  // Each request consumes one fault from the front of its queue. Emptied queues stay in the map.
  std::map<std::string, std::deque<Fault>> scripts;  // by host + " " + path
  std::map<std::string, Protocols> protocols;        // by host, "*" for any
  Shaping shaping;
  // Shared by all connections, so the link rate caps their total throughput, not each one's.
  std::chrono::steady_clock::time_point link_free;  // when the shared link is next idle
  std::mt19937 doom{33};  // fixed seed: the same connections drop on every run
  std::vector<Request> log;
  std::set<int> open_fds;
  std::size_t connections = 0;
  std::size_t peak = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> next_conn_id{1};
  // A proxy slow to open tunnels.
  Millis connect_delay{0};
  bool connects_held = false;
  // Only tunnels that arrive while holding is on are entered here. Releasing a tunnel removes its
  // entry.
  std::map<std::uint64_t, std::string> held_tunnels;  // by connection id: the host
  std::condition_variable connect_gate;
  std::vector<std::string> connect_log;  // hosts, in arrival order
  // Counts tunnels that were let through. A tunnel refused because the server stopped is not
  // counted.
  std::size_t connects_answered = 0;
  // Connection and HTTP/2 stream threads; last, so that it goes first.
  Crew crew;

  // Waits until a CONNECT to `target` may be answered; false when the server stops first.
  bool admit_tunnel(const std::string& target, std::uint64_t conn_id) {
    // Taken before the lock so that the delay counts from arrival, not from when the mutex was
    // won.
    const auto arrived = std::chrono::steady_clock::now();
    std::unique_lock lock(mu);
    connect_log.push_back(host_without_port(target));
    if (connects_held) held_tunnels[conn_id] = host_without_port(target);
    // Every wake re-checks the state, because each notify_all wakes all waiting tunnels. `due` is
    // recomputed each time, so a new connect_delay also applies to tunnels already waiting.
    // Example: a tunnel arrives at t with a 200 ms delay, and the delay becomes 50 ms at t+10 ms;
    // the tunnel now waits until t+50 ms.
    while (!stopping) {
      const auto due = arrived + connect_delay;
      if (held_tunnels.count(conn_id)) {
        connect_gate.wait(lock);
      } else if (std::chrono::steady_clock::now() < due) {
        connect_gate.wait_until(lock, due);
      } else {
        ++connects_answered;
        return true;
      }
    }
    return false;
  }

  // Waits up to `d`; false when the server is stopping.
  bool pause(Millis d) {
    // Returns true only when the whole time passes with no stop signal. stop() writes the eventfd
    // and nothing reads it, so after stop every pause returns false at once. A poll interrupted by
    // a signal also returns false.
    pollfd p{stop_fd, POLLIN, 0};
    int ms = static_cast<int>(d.count());
    return ::poll(&p, 1, ms) == 0;
  }

  // Reserves the time `bytes` take on the link and on the connection and
  // waits it out. A little lateness is forgiven (a sleep that overslept on a
  // loaded machine), so the pace holds on average.
  bool pace(std::chrono::steady_clock::time_point& conn_free, std::uint64_t conn_bps,
            std::uint64_t link_bps, std::size_t bytes) {
    using namespace std::chrono;
    // Example: a connection limited to 8 Mbit/s sends a 16 KiB piece, which takes 16384×8/8e6 =
    // 16.4 ms. If the previous piece's slot ended 3 ms ago, the new slot starts 3 ms in the past,
    // so the wait is about 13.4 ms. A slot that ended 20 ms ago only counts back 5 ms.
    constexpr auto kSlack = milliseconds(5);
    const auto now = steady_clock::now();
    auto span = [&](std::uint64_t bps) {
      return duration_cast<steady_clock::duration>(
          duration<double>(static_cast<double>(bytes) * 8.0 / static_cast<double>(bps)));
    };
    steady_clock::time_point until = now;
    if (conn_bps > 0) {
      conn_free = std::max(conn_free, now - kSlack) + span(conn_bps);
      until = conn_free;
    }
    // The link's timeline is shared, so reserving on it needs the lock. The connection's own
    // timeline belongs to its thread alone.
    if (link_bps > 0) {
      std::lock_guard lock(mu);
      link_free = std::max(link_free, now - kSlack) + span(link_bps);
      until = std::max(until, link_free);
    }
    if (until <= now) return true;
    // A reservation that is already due returns at once. Otherwise a stop during the wait fails
    // the write.
    return pause(duration_cast<Millis>(until - now)) && !stopping;
  }

  // Holds the connection silent until the peer leaves or the server stops.
  void hold(int fd) {
    // Returns on the first event: incoming data, a hang-up, or the stop signal. Nothing is read.
    pollfd p[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_fd, POLLIN, 0}};
    while (::poll(p, 2, -1) < 0 && errno == EINTR) {
    }
  }

  // The host's own table is searched first, then the "*" table. A host with no table at all falls
  // through to "*".
  Handler find_handler(const std::string& host, const std::string& path) {
    std::lock_guard lock(mu);
    for (const std::string& key : {host, std::string("*")}) {
      auto it = routes.find(key);
      if (it == routes.end()) continue;
      if (auto e = it->second.exact.find(path); e != it->second.exact.end()) return e->second;
      const Route* best = nullptr;
      for (const Route& r : it->second.prefixes) {
        if (path.starts_with(r.path) && (!best || r.path.size() > best->path.size())) best = &r;
      }
      if (best) return best->handler;
      if (key == host) break;  // a host with routes of its own does not fall through
    }
    return nullptr;
  }

  // Takes one fault per request. The lock is released before the fault runs on the reply.
  std::optional<Fault> next_fault(const std::string& host, const std::string& path) {
    std::lock_guard lock(mu);
    auto it = scripts.find(host + " " + path);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    Fault f = std::move(it->second.front());
    it->second.pop_front();
    return f;
  }

  // An entry for the host wins over the "*" entry. With neither, the host speaks HTTP/1.1 only.
  Protocols protocols_of(const std::string& host) {
    std::lock_guard lock(mu);
    for (const std::string& key : {host, std::string("*")})
      if (auto it = protocols.find(key); it != protocols.end()) return it->second;
    return Protocols::http1;
  }

  // ALPN: what this host speaks, among what the client offers.
  static int select_protocol(SSL* ssl, const unsigned char** out, unsigned char* outlen,
                             const unsigned char* in, unsigned inlen, void* arg) {
    // `arg` is the Impl that the constructor registered with the callback.
    auto* self = static_cast<Impl*>(arg);
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    // Without SNI the host is empty, so normally only a "*" entry can apply.
    const Protocols p = self->protocols_of(lower(sni ? sni : ""));
    auto offered = [&](std::string_view name) -> const unsigned char* {
      // In the client's list, each name is a length byte followed by that many bytes. A last entry
      // that would run past the end stops the scan.
      for (unsigned i = 0; i < inlen; i += 1u + in[i]) {
        if (i + 1u + in[i] > inlen) break;
        if (std::string_view(reinterpret_cast<const char*>(in + i + 1), in[i]) == name)
          return in + i + 1;
      }
      return nullptr;
    };
    // h2 is tried before http/1.1, so a host allowing both picks h2 whenever the client offers it.
    for (std::string_view name : {std::string_view("h2"), std::string_view("http/1.1")}) {
      if (name == "h2" && p == Protocols::http1) continue;
      if (name == "http/1.1" && p == Protocols::http2) continue;
      if (const unsigned char* at = offered(name)) {
        *out = at;
        *outlen = static_cast<unsigned char>(name.size());
        return SSL_TLSEXT_ERR_OK;
      }
    }
    // An HTTP/2-only host with no common protocol fails the handshake. Any other host proceeds
    // without ALPN, and serve_tls then treats the connection as HTTP/1.1.
    return p == Protocols::http2 ? SSL_TLSEXT_ERR_ALERT_FATAL : SSL_TLSEXT_ERR_NOACK;
  }

  // Logs the request and makes its answer: the route's, then a scripted fault.
  Reply answer(const Request& req) {
    {
      // The request is logged before the handler runs, so a slow or stalled handler still leaves a
      // log entry. The fault runs after the handler, so it edits the handler's reply, including
      // the 404 for an unrouted path.
      std::lock_guard lock(mu);
      log.push_back(req);
    }
    Handler h = find_handler(req.host, req.path);
    Reply reply = h ? h(req) : Reply::not_found();
    if (auto f = next_fault(req.host, req.path)) (*f)(reply);
    return reply;
  }

  // "/a?b=1" gives path "/a" and query "b=1". With no '?', the whole target is the path and the
  // query is empty.
  static void split_target(Request& req) {
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  }

  // Every 997th byte is inverted, starting at 0. A 1000-byte body changes at bytes 0 and 997. The
  // length stays the same, so the announced length still matches.
  static std::string corrupted(std::string_view body) {
    std::string c(body);
    for (std::size_t i = 0; i < c.size(); i += 997) c[i] = static_cast<char>(~c[i]);
    return c;
  }

  void serve_h2(Stream& s, std::uint64_t conn_id, bool via_proxy);

  // Reads one request (head and body) from `s`, using and refilling `buf`.
  // False at end of stream or on a malformed request.
  bool read_request(Stream& s, std::string& buf, ParsedHead& head, std::string& body) {
    // Whatever follows the request stays in `buf` for the next call, so pipelined requests are not
    // lost.
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > kMaxHead) return false;
      char tmp[16384];
      long n = s.read_some(tmp, sizeof(tmp));
      if (n <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(n));
    }
    if (!parse_head(buf.substr(0, end + 4), head)) return false;
    buf.erase(0, end + 4);
    std::size_t length = 0;
    // Only Content-Length frames a body; without it the body length is 0. strtoull yields 0 for a
    // value that is not a number. Bytes of any other framing are left in `buf` as the start of the
    // next request.
    if (auto cl = head.headers.get("Content-Length"))
      length = std::strtoull(cl->c_str(), nullptr, 10);
    while (buf.size() < length) {
      char tmp[65536];
      long n = s.read_some(tmp, sizeof(tmp));
      if (n <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(n));
    }
    body = buf.substr(0, length);
    buf.erase(0, length);
    return true;
  }

  // Sends `reply`; false when the connection must close afterwards.
  bool send_reply(Stream& s, const Request& req, Reply reply) {
    // The delay fault and one round trip are both waited out before the head.
    const Millis wait = reply.delay + rtt_now();
    if (wait.count() > 0 && !pause(wait)) return false;
    // HTTP/1.1 has no per-request reset, so a drop and a reset both simply close the connection
    // without an answer.
    if (reply.drop || reply.reset) return false;
    std::string_view body = *reply.body;
    std::string changed;
    if (reply.corrupt && !body.empty()) {
      changed = corrupted(body);
      body = changed;
    }
    // These replies send a head but never a body, even when the handler gave one.
    const bool no_body = req.method == "HEAD" || reply.status == 204 || reply.status == 304;
    std::string head = "HTTP/1.1 " + http::status_line(reply.status) + "\r\n";
    // An endless body has no length to announce, so it can only end by closing the connection.
    if (reply.endless) reply.omit_content_length = true;
    bool close_after = reply.omit_content_length;
    for (const auto& h : reply.headers) {
      // Any Content-Length header from the handler is skipped. The server writes its own below, or
      // none at all.
      if (text::equals_ignore_ascii_case(h.name, "Content-Length")) continue;
      head += h.name + ": " + h.value + "\r\n";
    }
    if (!reply.omit_content_length)
      head += "Content-Length: " +
              std::to_string(reply.content_length ? *reply.content_length : body.size()) + "\r\n";
    if (close_after) head += "Connection: close\r\n";
    head += "\r\n";
    if (!s.write_all(head)) return false;
    if (no_body) return !close_after;

    // The smaller cut wins. Example: a 1000-byte body with stall_after 300 and truncate_after 500
    // sends 300 bytes.
    std::size_t limit = body.size();
    if (reply.stall_after) limit = std::min(limit, *reply.stall_after);
    if (reply.truncate_after) limit = std::min(limit, *reply.truncate_after);
    // Example: a doomed connection with a 1000-byte limit sends 500 bytes and closes. Bodies of 0
    // or 1 bytes go out whole.
    if (s.doomed && limit > 1) {
      // The network cuts the connection half-way through the body.
      (void)s.write_all(body.substr(0, limit / 2));
      return false;
    }
    std::string_view out = body.substr(0, limit);
    // The same bytes repeat until a write fails or the server stops. An empty body falls through
    // and is sent once.
    if (reply.endless && !out.empty()) {
      while (!stopping && s.write_all(out)) {
      }
      return false;
    }
    if (reply.trickle_bytes > 0) {
      // There is a pause before each chunk except the first. Example: 250 bytes in chunks of 100
      // go out at 0, 1 and 2 intervals.
      for (std::size_t off = 0; off < out.size(); off += reply.trickle_bytes) {
        if (off > 0 && !pause(reply.trickle_interval)) return false;
        if (!s.write_all(out.substr(off, reply.trickle_bytes))) return false;
      }
    } else if (!s.write_all(out)) {
      return false;
    }
    // Stays silent after the partial body, then closes once the peer leaves or the server stops.
    if (reply.stall_after) {
      hold(s.fd());
      return false;
    }
    // Closes only if truncation actually cut the body short. A cut larger than the body changes
    // nothing.
    if (reply.truncate_after && limit < body.size()) return false;
    // A lying length leaves the stream out of step: close it.
    if (reply.content_length && *reply.content_length != body.size()) return false;
    return !close_after;
  }

  // A TLS connection: HTTP/2 when ALPN agreed on it, else HTTP/1.1 unless
  // the host speaks HTTP/2 only (a client that offered no ALPN at all).
  void serve_tls(Stream& s, std::string& buf, std::uint64_t conn_id, bool via_proxy) {
    if (s.alpn() == "h2") return serve_h2(s, conn_id, via_proxy);
    // An HTTP/2-only host that reached this point without h2 gets its connection closed with
    // nothing served.
    if (protocols_of(s.sni()) == Protocols::http2) return;
    serve_requests(s, buf, conn_id, via_proxy);
  }

  // One request at a time, answered in full before the next is read. This is keep-alive without
  // pipelined overlap.
  void serve_requests(Stream& s, std::string& buf, std::uint64_t conn_id, bool via_proxy) {
    for (;;) {
      ParsedHead head;
      std::string body;
      if (!read_request(s, buf, head, body)) return;
      Request req;
      req.method = head.method;
      req.target = head.target;
      split_target(req);
      // The Host header wins over SNI. Example: "Host: Mods.Example:8443" gives "mods.example".
      req.host = host_without_port(head.headers.get("Host").value_or(s.sni()));
      req.headers = head.headers;
      req.body = std::move(body);
      req.connection_id = conn_id;
      req.via_proxy = via_proxy;
      req.tls = s.tls();
      req.protocol = "HTTP/1.1";
      bool keep = send_reply(s, req, answer(req));
      auto conn = head.headers.get("Connection");
      // The client's "Connection: close" takes effect only after its reply has been sent.
      if (!keep || (conn && text::equals_ignore_ascii_case(*conn, "close"))) return;
    }
  }

  // Re-read for each reply, so a new shaping's round trip time applies even to connections that
  // are already open.
  Millis rtt_now() {
    std::lock_guard lock(mu);
    return shaping.rtt;
  }

  void handle(int fd, std::uint64_t conn_id) {
    Stream s(fd);
    Shaping net;
    {
      std::lock_guard lock(mu);
      // Rates and the drop chance are fixed for this connection when it arrives. Later set_shaping
      // calls affect only new connections.
      net = shaping;
      // The generator is drawn only when the drop chance is above zero. The pattern repeats for
      // the same order of connections. With 0.01, about one connection in a hundred is doomed.
      s.doomed = net.dropped_connections > 0 &&
                 std::uniform_real_distribution<double>(0, 1)(doom) < net.dropped_connections;
    }
    // Each pacer owns its connection's next free time, which starts at the epoch, so the first
    // piece is never held back by the connection rate.
    if (net.connection_bits_per_second > 0 || net.link_bits_per_second > 0) {
      s.pace = [this, net,
                free = std::chrono::steady_clock::time_point()](std::size_t bytes) mutable {
        return pace(free, net.connection_bits_per_second, net.link_bits_per_second, bytes);
      };
    }
    // TCP's handshake and TLS 1.3's: one and a half round trips before the
    // client can send its request.
    if (net.rtt.count() > 0 && !pause(net.rtt * 3 / 2)) return;
    unsigned char first = 0;
    ssize_t n;
    do {
      // MSG_PEEK leaves the byte in the socket, so the TLS handshake or the request parser still
      // reads it.
      n = ::recv(fd, &first, 1, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
      std::string buf;
      if (first == 0x16) {  // a TLS ClientHello: direct connection
        if (s.start_tls(ca.server_context())) serve_tls(s, buf, conn_id, false);
      } else {
        ParsedHead head;
        std::string body;
        if (read_request(s, buf, head, body)) {
          if (head.method == "CONNECT") {
            if (admit_tunnel(head.target, conn_id) &&
                s.write_all("HTTP/1.1 200 Connection established\r\n\r\n") &&
                s.start_tls(ca.server_context())) {
              // The tunnel's TLS session reads the socket itself. The requests inside it start
              // from an empty buffer.
              buf.clear();
              serve_tls(s, buf, conn_id, true);
            }
          } else {
            // Plain HTTP: push the request back and serve it like any other.
            std::string raw = head.method + " " + head.target + " " + head.version + "\r\n";
            for (const auto& h : head.headers) raw += h.name + ": " + h.value + "\r\n";
            raw += "\r\n" + body;
            buf.insert(0, raw);
            serve_requests(s, buf, conn_id, false);
          }
        }
      }
    }
    // Sends a TLS close alert where TLS was set up. The crew task closes the socket afterwards.
    s.close_tls();
  }

  // Runs on the acceptor thread until the stop eventfd becomes readable.
  void accept_loop() {
    // TLS writes to a peer that has gone raise SIGPIPE on the writing thread;
    // blocked here (and inherited by connection threads) it stays harmless
    // without touching the process's own handling.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept does not stop the loop. The next poll tries again.
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      std::uint64_t id = next_conn_id++;
      {
        std::lock_guard lock(mu);
        // `connections` counts every connection accepted since the last clear_log. `peak` is the
        // most connections that were open at once.
        ++connections;
        open_fds.insert(fd);
        peak = std::max(peak, open_fds.size());
      }
      // stop() joins every connection thread before this state goes, so the
      // threads hold a plain pointer.
      try {
        crew.start([this, fd, id] {
          handle(fd, id);
          std::lock_guard lock(mu);
          // Removal and close happen under the lock, so stop() never shuts down a descriptor
          // number that has already been closed and reused.
          open_fds.erase(fd);
          ::close(fd);
        });
      } catch (const std::system_error&) {  // no thread to be had: refuse the connection
        std::lock_guard lock(mu);
        open_fds.erase(fd);
        ::close(fd);
      }
    }
  }

  // The order matters. First the flag and a wake for tunnel waiters. Then the eventfd, which ends
  // the accept loop and every pause. Then the join on the acceptor, so no new connection appears.
  // Then shutdown, which unblocks reads in connection threads. Last, the join of every thread.
  void stop() {
    stopping = true;
    {
      // A tunnel that checked `stopping` before is waiting by now.
      std::lock_guard lock(mu);
    }
    connect_gate.notify_all();
    std::uint64_t one = 1;
    (void)!::write(stop_fd, &one, sizeof(one));
    if (acceptor.joinable()) acceptor.join();
    {
      std::lock_guard lock(mu);
      // shutdown, not close, wakes threads blocked in recv or SSL_read without freeing a
      // descriptor they still use.
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    crew.join_all();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Handler answers travelling from the stream threads back to the session.
struct H2Inbox {
  // Handler threads append here. The session thread swaps the list out under the same lock.
  std::mutex mu;
  std::vector<std::pair<std::int32_t, Reply>> done;
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~H2Inbox() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  // The eventfd write wakes the session's poll. Its counter only needs to become non-zero; the
  // value is never used.
  void post(std::int32_t id, Reply r) {
    {
      std::lock_guard lock(mu);
      done.emplace_back(id, std::move(r));
    }
    std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof(one));
  }
};

// The stream's state, owned by unique_ptr in H2Conn, so its address stays fixed: the data provider
// keeps a raw pointer to it, and `out` views either reply.body or `changed`.
struct H2Stream {
  Request req;
  std::string authority;
  Reply reply;
  std::string changed;   // the corrupted body, when asked
  std::string_view out;  // the body bytes that will be sent
  std::size_t offset = 0;
  std::size_t full = 0;   // the body's real size
  bool head_due = false;  // waiting out a delay before the head
  bool deferred = false;  // waiting out a trickle pause
  bool cut = false;       // the network drops the connection after `out`
  // The time at which the head is due or the next trickle chunk may go.
  Clock::time_point at;
};

// Passed as user data to every nghttp2 callback. The callbacks set `drop` and `stall`, and the
// session loop acts on them.
struct H2Conn {
  Server::Impl* impl = nullptr;
  Stream* s = nullptr;
  std::uint64_t conn_id = 0;
  bool via_proxy = false;
  nghttp2_session* session = nullptr;
  std::map<std::int32_t, std::unique_ptr<H2Stream>> streams;
  // Shared, because each handler thread keeps its own copy of the pointer, so an answer can still
  // be posted after the session has ended.
  std::shared_ptr<H2Inbox> inbox = std::make_shared<H2Inbox>();
  bool drop = false;
  bool stall = false;

  H2Stream* find(std::int32_t id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second.get();
  }
};

}  // namespace

// The connection faults end every stream; the stream faults end one.
void Server::Impl::serve_h2(Stream& s, std::uint64_t conn_id, bool via_proxy) {
  // Stack-held; the callbacks reach it through the user-data pointer given to
  // nghttp2_session_server_new.
  H2Conn conn;
  conn.impl = this;
  conn.s = &s;
  conn.conn_id = conn_id;
  conn.via_proxy = via_proxy;

  nghttp2_session_callbacks* cbs = nullptr;
  nghttp2_session_callbacks_new(&cbs);
  // Only request HEADERS open a stream. Trailers and other HEADERS frames are ignored.
  nghttp2_session_callbacks_set_on_begin_headers_callback(
      cbs, [](nghttp2_session*, const nghttp2_frame* f, void* user) -> int {
        auto* c = static_cast<H2Conn*>(user);
        if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
        auto st = std::make_unique<H2Stream>();
        st->req.connection_id = c->conn_id;
        st->req.via_proxy = c->via_proxy;
        st->req.tls = true;
        st->req.protocol = "HTTP/2";
        st->req.stream_id = static_cast<std::uint32_t>(f->hd.stream_id);
        c->streams[f->hd.stream_id] = std::move(st);
        return 0;
      });
  // Pseudo-headers other than :method, :path and :authority, such as :scheme, are dropped.
  nghttp2_session_callbacks_set_on_header_callback(
      cbs,
      [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
         const uint8_t* value, size_t valuelen, uint8_t, void* user) -> int {
        auto* c = static_cast<H2Conn*>(user);
        H2Stream* st = c->find(f->hd.stream_id);
        if (!st) return 0;
        std::string n(reinterpret_cast<const char*>(name), namelen);
        std::string v(reinterpret_cast<const char*>(value), valuelen);
        if (n == ":method")
          st->req.method = std::move(v);
        else if (n == ":path")
          st->req.target = std::move(v);
        else if (n == ":authority")
          st->authority = std::move(v);
        else if (!n.starts_with(":"))
          st->req.headers.add(std::move(n), std::move(v));
        return 0;
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      cbs,
      [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len,
         void* user) -> int {
        if (H2Stream* st = static_cast<H2Conn*>(user)->find(id))
          st->req.body.append(reinterpret_cast<const char*>(data), len);
        return 0;
      });
  // A request is complete when END_STREAM arrives. That happens on HEADERS for a request without a
  // body and on the last DATA frame otherwise.
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      cbs, [](nghttp2_session*, const nghttp2_frame* f, void* user) -> int {
        auto* c = static_cast<H2Conn*>(user);
        if ((f->hd.type != NGHTTP2_HEADERS && f->hd.type != NGHTTP2_DATA) ||
            !(f->hd.flags & NGHTTP2_FLAG_END_STREAM))
          return 0;
        H2Stream* st = c->find(f->hd.stream_id);
        if (!st) return 0;
        Request& req = st->req;
        split_target(req);
        // The host comes from :authority, else the Host header, else SNI.
        req.host = host_without_port(
            !st->authority.empty() ? st->authority : req.headers.get("Host").value_or(c->s->sni()));
        Server::Impl* impl = c->impl;
        try {
          // The handler thread gets a copy of the request, so the stream may close before the
          // handler finishes.
          impl->crew.start([impl, inbox = c->inbox, id = f->hd.stream_id, req] {
            inbox->post(id, impl->answer(req));
          });
        } catch (const std::system_error&) {  // no thread to be had: end the connection
          // nghttp2 treats this as fatal and fails the session call, which ends the connection.
          return NGHTTP2_ERR_CALLBACK_FAILURE;
        }
        return 0;
      });
  // Erasing the stream here means any answer that arrives later for it is skipped in the session
  // loop.
  nghttp2_session_callbacks_set_on_stream_close_callback(
      cbs, [](nghttp2_session*, int32_t id, uint32_t, void* user) -> int {
        static_cast<H2Conn*>(user)->streams.erase(id);
        return 0;
      });
  nghttp2_session_server_new(&conn.session, cbs, &conn);
  nghttp2_session_callbacks_del(cbs);
  // Frees the session on every return path out of the loop.
  std::unique_ptr<nghttp2_session, void (*)(nghttp2_session*)> owner(conn.session,
                                                                     &nghttp2_session_del);
  // Advertises at most 100 concurrent streams per connection.
  nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
  nghttp2_submit_settings(conn.session, NGHTTP2_FLAG_NONE, settings, 1);

  // Called by nghttp2 whenever a stream's DATA can be sent. Every pause returns
  // NGHTTP2_ERR_DEFERRED, and the stream waits until the loop resumes it.
  auto read_body = [](nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                      nghttp2_data_source* source, void* user) -> ssize_t {
    auto* c = static_cast<H2Conn*>(user);
    auto* st = static_cast<H2Stream*>(source->ptr);
    const Reply& r = st->reply;
    // An endless body wraps to its start, so it never reaches the end-of-body cases.
    if (r.endless && !st->out.empty() && st->offset >= st->out.size()) st->offset = 0;
    if (st->offset >= st->out.size()) {
      // A doomed stream that has sent its half stops there, and the whole connection closes.
      if (st->cut) {
        c->drop = true;  // the network cut the connection
        return NGHTTP2_ERR_DEFERRED;
      }
      // Stalling silences every stream. The loop takes over from here.
      if (r.stall_after) {
        c->stall = true;
        return NGHTTP2_ERR_DEFERRED;
      }
      if (r.truncate_after && st->out.size() < st->full)
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // RST_STREAM
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      return 0;
    }
    // Example: trickle 100 bytes every 50 ms on a 250-byte body gives chunks of 100, 100 and 50
    // bytes at 0, 50 and 100 ms.
    std::size_t n = std::min(length, st->out.size() - st->offset);
    if (r.trickle_bytes > 0) {
      if (st->offset > 0 && Clock::now() < st->at) {
        st->deferred = true;
        return NGHTTP2_ERR_DEFERRED;
      }
      n = std::min(n, r.trickle_bytes);
      st->at = Clock::now() + r.trickle_interval;
    }
    std::memcpy(buf, st->out.data() + st->offset, n);
    st->offset += n;
    // EOF goes with the last bytes unless one of the cases above must run on the next call.
    if (st->offset == st->out.size() && !r.stall_after && !st->cut && !r.endless &&
        !(r.truncate_after && st->out.size() < st->full))
      *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  };

  // Runs once a stream's head is due. Faults that end the connection or the stream act here,
  // before anything is sent.
  auto start = [&](std::int32_t id, H2Stream& st) {
    st.head_due = false;
    Reply& r = st.reply;
    // drop ends every stream on the connection, and reset ends only this stream.
    if (r.drop) {
      conn.drop = true;
      return;
    }
    if (r.reset) {
      nghttp2_submit_rst_stream(conn.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
      return;
    }
    std::string_view body = *r.body;
    if (r.corrupt && !body.empty()) {
      st.changed = corrupted(body);
      body = st.changed;
    }
    st.full = body.size();
    std::size_t limit = body.size();
    if (r.stall_after) limit = std::min(limit, *r.stall_after);
    if (r.truncate_after) limit = std::min(limit, *r.truncate_after);
    // The doom hits only the first stream on the connection with a body over one byte. The flag is
    // cleared so that other streams run whole until the connection is cut.
    if (conn.s->doomed && limit > 1) {
      conn.s->doomed = false;
      st.cut = true;
      limit /= 2;
    }
    st.out = body.substr(0, limit);

    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back(":status", std::to_string(r.status));
    for (const auto& h : r.headers) {
      std::string n = lower(h.name);
      // These headers have no place in HTTP/2, so they are removed. Names are lowercased as HTTP/2
      // requires.
      if (n == "content-length" || n == "connection" || n == "transfer-encoding" ||
          n == "keep-alive")
        continue;
      fields.emplace_back(std::move(n), h.value);
    }
    if (!r.omit_content_length && !r.endless)
      fields.emplace_back("content-length",
                          std::to_string(r.content_length ? *r.content_length : body.size()));
    std::vector<nghttp2_nv> nv;
    // nv points into `fields`, which stays alive until nghttp2_submit_response returns.
    for (auto& [n, v] : fields)
      nv.push_back({reinterpret_cast<uint8_t*>(n.data()), reinterpret_cast<uint8_t*>(v.data()),
                    n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
    // With no data provider, the HEADERS frame itself ends the stream.
    const bool no_body = st.req.method == "HEAD" || r.status == 204 || r.status == 304;
    nghttp2_data_provider prd;
    prd.source.ptr = &st;
    prd.read_callback = read_body;
    nghttp2_submit_response(conn.session, id, nv.data(), nv.size(), no_body ? nullptr : &prd);
  };

  // Read once, so every reply in this session waits out the same round trip.
  const Millis rtt = rtt_now();
  // From here, reads return -2 instead of blocking. The loop multiplexes the socket, handler
  // answers and stop.
  s.set_nonblocking();
  std::vector<char> buf(64 * 1024);
  for (;;) {
    std::vector<std::pair<std::int32_t, Reply>> done;
    {
      std::lock_guard lock(conn.inbox->mu);
      // Swapping keeps the inbox lock short, so handler threads are not held up while replies are
      // processed.
      done.swap(conn.inbox->done);
    }
    const auto now = Clock::now();
    for (auto& [id, reply] : done) {
      H2Stream* st = conn.find(id);
      if (!st) continue;  // the client gave up on it
      st->reply = std::move(reply);
      st->head_due = true;
      // The head goes out after the delay fault plus one round trip, counted from when the answer
      // arrived.
      st->at = now + st->reply.delay + rtt;
    }
    for (auto& [id, st] : conn.streams) {
      if (st->head_due && st->at <= now) {
        start(id, *st);
      } else if (st->deferred && st->at <= now) {
        st->deferred = false;
        nghttp2_session_resume_data(conn.session, id);
      }
      // A dropped connection returns at once, without flushing frames already queued.
      if (conn.drop) return;
    }
    // Sends every frame nghttp2 has queued, including DATA pulled through read_body.
    for (;;) {
      const uint8_t* data = nullptr;
      ssize_t n = nghttp2_session_mem_send(conn.session, &data);
      if (n < 0) return;
      if (n == 0) break;
      if (!s.write_all(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n))) return;
    }
    if (conn.drop) return;
    if (conn.stall) {
      // Silent from now on, for every stream, until the client leaves.
      for (;;) {
        // Stalled: the client's frames are read and thrown away, so the client gets no answer and
        // no close until it leaves or the server stops.
        pollfd p[2] = {{s.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        long r;
        while ((r = s.read_nb(buf.data(), buf.size())) > 0) {
        }
        if (r != -2) return;
      }
    }
    // Ends once nghttp2 neither wants to read nor to write, for example after GOAWAY from both
    // sides.
    if (!nghttp2_session_want_read(conn.session) && !nghttp2_session_want_write(conn.session))
      return;
    // Sending may have paused a trickle: the earliest pause or delay to wake for.
    std::optional<Clock::time_point> next;
    // The next wake is the earliest stream waiting for its head or a trickle chunk.
    for (auto& [id, st] : conn.streams)
      if (st->head_due || st->deferred) next = next ? std::min(*next, st->at) : st->at;
    // Bytes that TLS already holds would not make the descriptor readable, so the poll is skipped.
    if (!s.pending()) {
      int timeout = -1;
      if (next) {
        // Rounded up, so that the loop does not wake a little early and spin.
        auto ms = std::chrono::ceil<Millis>(*next - Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(ms, 0));
      }
      pollfd p[3] = {{s.fd(), POLLIN, 0}, {conn.inbox->wake_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(p, 3, timeout) < 0 && errno != EINTR) return;
      if (p[2].revents) return;
      if (p[1].revents) {
        std::uint64_t v;
        (void)!::read(conn.inbox->wake_fd, &v, sizeof(v));
      }
      // A timeout or an inbox wake goes back to the top, which processes answers and due streams.
      if (!p[0].revents) continue;
    }
    // Reads until TLS has nothing more, so no frame stays buffered while the loop polls again.
    for (;;) {
      long n = s.read_nb(buf.data(), buf.size());
      if (n == -2) break;
      if (n <= 0) return;
      if (nghttp2_session_mem_recv(conn.session, reinterpret_cast<const uint8_t*>(buf.data()),
                                   static_cast<std::size_t>(n)) < 0)
        return;
    }
  }
}

Server::Server() : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  // The CA certificate goes to a fresh private temporary directory that clients can trust. The
  // destructor removes the directory.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qx-fakenet-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("fakenet: mkdtemp failed");
  m.ca_dir = tmpl;
  m.ca_file = m.ca_dir / "ca.pem";
  {
    std::ofstream out(m.ca_file, std::ios::binary);
    out << m.ca.ca_pem();
    if (!out.flush()) throw std::runtime_error("fakenet: cannot write the CA file");
  }

  m.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m.listen_fd < 0) throw std::runtime_error("fakenet: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(m.listen_fd, 1024) != 0 ||
      ::getsockname(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("fakenet: cannot listen on 127.0.0.1");
  m.port = ntohs(addr.sin_port);
  m.stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (m.stop_fd < 0) throw std::runtime_error("fakenet: eventfd failed");
  // The ALPN callback is set on the CA's server context and points at this Impl. The Impl lives
  // until the Server is destroyed.
  SSL_CTX_set_alpn_select_cb(m.ca.server_context(), &Impl::select_protocol, &m);
  // The acceptor captures the Impl by reference. stop() joins it before the Impl can go away.
  m.acceptor = std::thread([&m] { m.accept_loop(); });
}

Server::~Server() {
  // stop() must come first: the accept thread polls listen_fd until it is told to stop.
  impl_->stop();
  ::close(impl_->listen_fd);
  // Errors while removing the CA directory are ignored, so destruction never throws.
  std::error_code ec;
  std::filesystem::remove_all(impl_->ca_dir, ec);
}

std::uint16_t Server::port() const {
  return impl_->port;
}
std::string Server::address() const {
  return "127.0.0.1:" + std::to_string(impl_->port);
}
std::string Server::proxy_url() const {
  return "http://" + address();
}
const std::filesystem::path& Server::ca_path() const {
  return impl_->ca_file;
}

void Server::route(std::string host, std::string path, Handler handler) {
  Route r;
  r.prefix = !path.empty() && path.back() == '*';
  if (r.prefix) path.pop_back();
  r.path = std::move(path);
  r.handler = std::move(handler);
  std::lock_guard lock(impl_->mu);
  // Host names are lowercased to match the requests' lowercased hosts. "*" is kept as the
  // wildcard.
  HostRoutes& routes = impl_->routes[host == "*" ? host : lower(host)];
  if (!r.prefix) {
    routes.exact[r.path] = std::move(r.handler);
    return;
  }
  // Registering the same prefix again replaces the old route instead of adding a second one.
  std::erase_if(routes.prefixes, [&](const Route& x) { return x.path == r.path; });
  routes.prefixes.push_back(std::move(r));
}

void Server::serve(std::string host, std::string path, std::string body, std::string content_type) {
  serve(std::move(host), std::move(path), std::make_shared<const std::string>(std::move(body)),
        std::move(content_type));
}

// Every request to this path shares the same body bytes.
void Server::serve(std::string host, std::string path, std::shared_ptr<const std::string> body,
                   std::string content_type) {
  route(std::move(host), std::move(path),
        [body = std::move(body), type = std::move(content_type)](const Request&) {
          return Reply::bytes(body, type);
        });
}

// Faults are appended to whatever is still queued for the path. The path is used exactly as given.
void Server::script(std::string host, std::string path, std::vector<Fault> faults) {
  std::lock_guard lock(impl_->mu);
  auto& q = impl_->scripts[lower(host) + " " + path];
  for (auto& f : faults) q.push_back(std::move(f));
}

// Rates and the drop chance apply to connections accepted afterwards. The round trip time also
// applies to later replies on open HTTP/1.1 connections.
void Server::set_shaping(Shaping shaping) {
  std::lock_guard lock(impl_->mu);
  impl_->shaping = shaping;
}

void Server::set_protocols(std::string host, Protocols protocols) {
  std::lock_guard lock(impl_->mu);
  impl_->protocols[host == "*" ? host : lower(host)] = protocols;
}

void Server::clear_scripts() {
  std::lock_guard lock(impl_->mu);
  impl_->scripts.clear();
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}
std::size_t Server::request_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log.size();
}
// The wake lets tunnels that are already waiting recompute their due time with the new delay.
void Server::delay_connects(Millis delay) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->connect_delay = delay;
  }
  impl_->connect_gate.notify_all();
}

// Only CONNECTs arriving afterwards are held. Tunnels already admitted are not affected.
void Server::hold_connects() {
  std::lock_guard lock(impl_->mu);
  impl_->connects_held = true;
}

// Tunnels already held stay held until they are released.
void Server::stop_holding_connects() {
  std::lock_guard lock(impl_->mu);
  impl_->connects_held = false;
}

void Server::release_connects() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->connects_held = false;
    impl_->held_tunnels.clear();
  }
  impl_->connect_gate.notify_all();
}

// Held hosts were stored lowercased without a port, so the same lowercase form matches them.
// Tunnels for other hosts wake too, but go back to waiting.
void Server::release_connects(const std::string& host) {
  {
    const std::string key = lower(host);
    std::lock_guard lock(impl_->mu);
    std::erase_if(impl_->held_tunnels, [&](const auto& t) { return t.second == key; });
  }
  impl_->connect_gate.notify_all();
}

std::vector<std::string> Server::connect_hosts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connect_log;
}

std::size_t Server::connects_answered() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connects_answered;
}

std::size_t Server::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}
std::size_t Server::peak_connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peak;
}
// The peak restarts from the connections still open, so it never reads lower than the current
// count.
void Server::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
  impl_->connect_log.clear();
  impl_->connects_answered = 0;
  impl_->connections = 0;
  impl_->peak = impl_->open_fds.size();
}

// Fills the test routing with this server's loopback port and the CA file written by the
// constructor.
http::TestRouting Server::routing() const {
  http::TestRouting r;
  r.connect_to.push_back("::127.0.0.1:" + std::to_string(impl_->port));
  r.extra_ca_file = impl_->ca_file.string();
  return r;
}

void Server::route_engine(http::Engine& engine) const {
  engine.set_test_routing(routing());
}

}  // namespace qx::fakenet
