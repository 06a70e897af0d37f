/*
 * Each FakeDiscord binds its path at construction and runs one accept thread that polls every 20
 * ms, starting a further thread for each accepted connection. A connection thread reads 8-byte
 * little-endian headers and their bodies, and appends each frame to frames_ under mu_. It then
 * wakes any waiters, and only after that asks the Answer what to send back. Tests read copies
 * through frames() or block in wait_for_frames(). Destruction stops the accept loop, joins every
 * connection thread and removes the socket file, so it waits for each peer to close.
 */
#pragma once
// A stand-in for the Discord desktop client's IPC socket: accepts connections
// on a Unix socket, records every frame as raw bytes and answers as told.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_limit.h"

namespace qx::discord_rpc::testing {

// connection is the 1-based number of the accepted connection the frame came in on.
struct RawFrame {
  std::uint32_t opcode;
  std::string body;
  int connection;
};

// Writes the opcode, then the length, as 4 bytes each with the least significant byte first,
// followed by the body; opcode 1 with a 3-byte body starts 01 00 00 00 03 00 00 00. announced
// replaces the length field, so a header can claim a size other than the body's.
inline std::string frame_bytes(std::uint32_t opcode, std::string_view body,
                               std::optional<std::uint32_t> announced = std::nullopt) {
  std::string out(8, '\0');
  const std::uint32_t len = announced.value_or(static_cast<std::uint32_t>(body.size()));
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((opcode >> (8 * i)) & 0xFF);
    out[4 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  }
  out.append(body);
  return out;
}

class FakeDiscord {
 public:
  // What to send back for a frame; empty means no answer, nullopt closes.
  using Answer = std::function<std::optional<std::string>(const RawFrame&)>;

  // The default answer replies to every frame with an opcode 1 READY dispatch.
  static std::optional<std::string> ready(const RawFrame&) {
    return frame_bytes(1, R"({"cmd":"DISPATCH","evt":"READY"})");
  }

  explicit FakeDiscord(std::filesystem::path path, Answer answer = ready)
      : path_(std::move(path)), answer_(std::move(answer)) {
    // The socket path must not exist yet, or bind fails and the constructor throws; the
    // destructor's remove clears the path for the next fake.
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("fake discord: cannot listen on " + path_.string());
    // The thread starts last, once listen_fd_ is listening.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDiscord() {
    // serve() sees stop_ within one 20 ms poll, then joins its connection threads before
    // returning.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    std::filesystem::remove(path_);
  }

  std::vector<RawFrame> frames() {
    std::lock_guard lock(mu_);
    return frames_;
  }
  // Waits (bounded generously) until `n` frames have arrived.
  bool wait_for_frames(std::size_t n) {
    std::unique_lock lock(mu_);
    // Returns false if kLoopbackLimit passes first; the predicate is checked under mu_ before
    // waiting, so frames that arrived earlier count.
    return cv_.wait_for(lock, qx::testing::kLoopbackLimit, [&] { return frames_.size() >= n; });
  }
  // Also the id given to the latest connection.
  int connections() const { return connections_; }

 private:
  static bool read_exact(int fd, char* out, std::size_t n) {
    while (n > 0) {
      // recv may return fewer bytes than asked for; 0 (peer closed) or an error ends the read with
      // false.
      const ssize_t got = ::recv(fd, out, n, 0);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  void serve_connection(int fd, int id) {
    for (;;) {
      char head[8];
      if (!read_exact(fd, head, 8)) break;
      std::uint32_t op = 0, len = 0;
      // Bytes 3 down to 0 are shifted in, which decodes the little-endian fields that frame_bytes
      // writes.
      for (int i = 3; i >= 0; --i) {
        op = (op << 8) | static_cast<unsigned char>(head[i]);
        len = (len << 8) | static_cast<unsigned char>(head[4 + i]);
      }
      std::string body(len, '\0');
      if (!read_exact(fd, body.data(), len)) break;
      // The frame is recorded and announced before the answer is asked for, so a waiter can see a
      // frame before its reply is sent.
      RawFrame frame{op, body, id};
      {
        std::lock_guard lock(mu_);
        frames_.push_back(frame);
      }
      cv_.notify_all();
      const auto reply = answer_(frame);
      if (!reply) break;
      // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE; a failed send is
      // ignored.
      if (!reply->empty()) (void)::send(fd, reply->data(), reply->size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  void serve() {
    std::vector<std::thread> clients;
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms timeout lets the loop check stop_ even when nobody connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int id = ++connections_;
      // Ends when the peer closes; a silent answer keeps it until the peer gives up.
      clients.emplace_back([this, fd, id] { serve_connection(fd, id); });
    }
    // Reached only after stop_; each join lasts until its peer closes.
    for (auto& c : clients) c.join();
  }

  std::filesystem::path path_;
  Answer answer_;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RawFrame> frames_;
};

}  // namespace qx::discord_rpc::testing
