// The server: one accept thread, one thread per connection (blocking I/O,
// HTTP/1.1 keep-alive), plain HTTP / CONNECT proxy / direct TLS told apart by
// the first byte the client sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "fakenet/fakenet.h"
#include "fakenet/test_ca.h"
#include "platform/text.h"

namespace qx::fakenet {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string host_without_port(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    auto end = host.find(']');
    return lower(host.substr(1, end == std::string::npos ? std::string::npos : end - 1));
  }
  auto colon = host.rfind(':');
  return lower(colon == std::string::npos ? host : host.substr(0, colon));
}

struct Route {
  std::string path;  // without the trailing "*" for prefixes
  bool prefix = false;
  Handler handler;
};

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
      int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
      if (r <= 0) {
        ERR_clear_error();
        return r == 0 ? 0 : -1;
      }
      return r;
    }
    for (;;) {
      ssize_t r = ::recv(fd_, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return static_cast<long>(r);
    }
  }

  bool write_all(const char* data, std::size_t n) {
    while (n > 0) {
      long w;
      if (ssl_) {
        int r = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
        if (r <= 0) {
          ERR_clear_error();
          return false;
        }
        w = r;
      } else {
        ssize_t r = ::send(fd_, data, n, MSG_NOSIGNAL);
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
};

struct ParsedHead {
  std::string method, target, version;
  http::Headers headers;
};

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
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    out.headers.add(line.substr(0, colon), text::trim(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

struct Server::Impl {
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

  mutable std::mutex mu;
  std::map<std::string, HostRoutes> routes;          // by host, "*" for any
  std::map<std::string, std::deque<Fault>> scripts;  // by host + " " + path
  std::vector<Request> log;
  std::set<int> open_fds;
  std::size_t connections = 0;
  std::size_t peak = 0;
  std::size_t live_threads = 0;
  std::condition_variable threads_done;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> next_conn_id{1};

  // Waits up to `d`; false when the server is stopping.
  bool pause(Millis d) {
    pollfd p{stop_fd, POLLIN, 0};
    int ms = static_cast<int>(d.count());
    return ::poll(&p, 1, ms) == 0;
  }

  // Holds the connection silent until the peer leaves or the server stops.
  void hold(int fd) {
    pollfd p[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_fd, POLLIN, 0}};
    while (::poll(p, 2, -1) < 0 && errno == EINTR) {
    }
  }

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

  std::optional<Fault> next_fault(const std::string& host, const std::string& path) {
    std::lock_guard lock(mu);
    auto it = scripts.find(host + " " + path);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    Fault f = std::move(it->second.front());
    it->second.pop_front();
    return f;
  }

  // Reads one request (head and body) from `s`, using and refilling `buf`.
  // False at end of stream or on a malformed request.
  bool read_request(Stream& s, std::string& buf, ParsedHead& head, std::string& body) {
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
    if (reply.delay.count() > 0 && !pause(reply.delay)) return false;
    if (reply.drop) return false;
    std::string_view body = *reply.body;
    std::string corrupted;
    if (reply.corrupt && !body.empty()) {
      corrupted.assign(body);
      for (std::size_t i = 0; i < corrupted.size(); i += 997)
        corrupted[i] = static_cast<char>(~corrupted[i]);
      body = corrupted;
    }
    const bool no_body = req.method == "HEAD" || reply.status == 204 || reply.status == 304;
    std::string head = "HTTP/1.1 " + http::status_line(reply.status) + "\r\n";
    bool close_after = reply.omit_content_length;
    for (const auto& h : reply.headers) {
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

    std::size_t limit = body.size();
    if (reply.stall_after) limit = std::min(limit, *reply.stall_after);
    if (reply.truncate_after) limit = std::min(limit, *reply.truncate_after);
    std::string_view out = body.substr(0, limit);
    if (reply.trickle_bytes > 0) {
      for (std::size_t off = 0; off < out.size(); off += reply.trickle_bytes) {
        if (off > 0 && !pause(reply.trickle_interval)) return false;
        if (!s.write_all(out.substr(off, reply.trickle_bytes))) return false;
      }
    } else if (!s.write_all(out)) {
      return false;
    }
    if (reply.stall_after) {
      hold(s.fd());
      return false;
    }
    if (reply.truncate_after && limit < body.size()) return false;
    // A lying length leaves the stream out of step: close it.
    if (reply.content_length && *reply.content_length != body.size()) return false;
    return !close_after;
  }

  void serve_requests(Stream& s, std::string& buf, std::uint64_t conn_id, bool via_proxy) {
    for (;;) {
      ParsedHead head;
      std::string body;
      if (!read_request(s, buf, head, body)) return;
      Request req;
      req.method = head.method;
      req.target = head.target;
      auto q = head.target.find('?');
      req.path = head.target.substr(0, q);
      req.query = q == std::string::npos ? "" : head.target.substr(q + 1);
      req.host = host_without_port(head.headers.get("Host").value_or(s.sni()));
      req.headers = head.headers;
      req.body = std::move(body);
      req.connection_id = conn_id;
      req.via_proxy = via_proxy;
      req.tls = s.tls();
      {
        std::lock_guard lock(mu);
        log.push_back(req);
      }
      Handler h = find_handler(req.host, req.path);
      Reply reply = h ? h(req) : Reply::not_found();
      if (auto f = next_fault(req.host, req.path)) (*f)(reply);
      bool keep = send_reply(s, req, std::move(reply));
      auto conn = head.headers.get("Connection");
      if (!keep || (conn && text::equals_ignore_ascii_case(*conn, "close"))) return;
    }
  }

  void handle(int fd, std::uint64_t conn_id) {
    Stream s(fd);
    unsigned char first = 0;
    ssize_t n;
    do {
      n = ::recv(fd, &first, 1, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
      std::string buf;
      if (first == 0x16) {  // a TLS ClientHello: direct connection
        if (s.start_tls(ca.server_context())) serve_requests(s, buf, conn_id, false);
      } else {
        ParsedHead head;
        std::string body;
        if (read_request(s, buf, head, body)) {
          if (head.method == "CONNECT") {
            if (s.write_all("HTTP/1.1 200 Connection established\r\n\r\n") &&
                s.start_tls(ca.server_context())) {
              buf.clear();
              serve_requests(s, buf, conn_id, true);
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
    s.close_tls();
  }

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
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      std::uint64_t id = next_conn_id++;
      {
        std::lock_guard lock(mu);
        ++connections;
        open_fds.insert(fd);
        peak = std::max(peak, open_fds.size());
        ++live_threads;
      }
      // The Server object keeps this state alive until every connection
      // thread has said goodbye below, so the threads hold a plain pointer.
      std::thread([this, fd, id] {
        handle(fd, id);
        std::lock_guard lock(mu);
        open_fds.erase(fd);
        ::close(fd);
        if (--live_threads == 0) threads_done.notify_all();
      }).detach();
    }
  }

  void stop() {
    stopping = true;
    std::uint64_t one = 1;
    (void)!::write(stop_fd, &one, sizeof(one));
    if (acceptor.joinable()) acceptor.join();
    std::unique_lock lock(mu);
    for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    threads_done.wait(lock, [&] { return live_threads == 0; });
  }
};

Server::Server() : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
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
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(m.listen_fd, 1024) != 0 ||
      ::getsockname(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("fakenet: cannot listen on 127.0.0.1");
  m.port = ntohs(addr.sin_port);
  m.stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (m.stop_fd < 0) throw std::runtime_error("fakenet: eventfd failed");
  m.acceptor = std::thread([&m] { m.accept_loop(); });
}

Server::~Server() {
  impl_->stop();
  ::close(impl_->listen_fd);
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
  HostRoutes& routes = impl_->routes[host == "*" ? host : lower(host)];
  if (!r.prefix) {
    routes.exact[r.path] = std::move(r.handler);
    return;
  }
  std::erase_if(routes.prefixes, [&](const Route& x) { return x.path == r.path; });
  routes.prefixes.push_back(std::move(r));
}

void Server::serve(std::string host, std::string path, std::string body, std::string content_type) {
  serve(std::move(host), std::move(path), std::make_shared<const std::string>(std::move(body)),
        std::move(content_type));
}

void Server::serve(std::string host, std::string path, std::shared_ptr<const std::string> body,
                   std::string content_type) {
  route(std::move(host), std::move(path),
        [body = std::move(body), type = std::move(content_type)](const Request&) {
          return Reply::bytes(body, type);
        });
}

void Server::script(std::string host, std::string path, std::vector<Fault> faults) {
  std::lock_guard lock(impl_->mu);
  auto& q = impl_->scripts[lower(host) + " " + path];
  for (auto& f : faults) q.push_back(std::move(f));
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
std::size_t Server::connection_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}
std::size_t Server::peak_connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peak;
}
void Server::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
  impl_->connections = 0;
  impl_->peak = impl_->open_fds.size();
}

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
