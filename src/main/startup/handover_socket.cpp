#include "main/startup/handover_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/digest.h"

namespace qx::startup {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPresentAsk = "present\n";
constexpr std::string_view kPresentAnswer = "presented\n";
// Neither side reads more than this of the other.
constexpr std::size_t kMessageMax = 16;
// Connections the kernel queues before the listener takes them.
constexpr int kBacklog = 64;
// The longest single wait of the listener's poll, in milliseconds (an int).
constexpr std::chrono::milliseconds::rep kLongestWait = 60'000;
// How long the listener leaves its queue alone when it could not take a
// connection (out of descriptors), rather than spin on it.
constexpr std::chrono::milliseconds kRestWhenOut{100};
// How often a start tries again to connect while that queue is full.
constexpr std::chrono::milliseconds kBusyRetry{20};

struct HandoverAddress {
  sockaddr_un addr{};
  socklen_t size = 0;
};

HandoverAddress handover_address(const std::string& name) {
  HandoverAddress a;
  a.addr.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: an abstract name, gone with the last socket that holds it.
  const std::size_t n = std::min(name.size(), sizeof(a.addr.sun_path) - 1);
  std::memcpy(a.addr.sun_path + 1, name.data(), n);
  a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

std::optional<ucred> peer_credentials(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  return cred;
}

// Whether `got` is all that is read of a message: a whole line, or as much as
// is ever read.
bool message_ended(const std::string& got) {
  return got.size() >= kMessageMax || got.find('\n') != std::string::npos;
}

struct Message {
  std::string text;
  // The peer closed (or reset) the connection before the message ended.
  bool closed = false;
};

// Up to kMessageMax bytes, until a line ends, the peer closes or `limit` passes.
Message read_message(int fd, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  Message got;
  while (!message_ended(got.text)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd ready_fd{fd, POLLIN, 0};
    const int ready = ::poll(&ready_fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[kMessageMax];
    const ssize_t n = ::recv(fd, buf, kMessageMax - got.text.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // A peer that closes with our bytes unread resets the connection.
      got.closed = n == 0 || errno == ECONNRESET;
      break;
    }
    got.text.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool send_message(int fd, std::string_view message) {
  return ::send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
         static_cast<ssize_t>(message.size());
}

}  // namespace

std::string handover_socket_name(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
  if (ec) resolved = folder.lexically_normal();
  return "quarrix-client/" + std::to_string(::getuid()) + "/" +
         sha256_hex(resolved.native()).substr(0, 32);
}

Result<std::unique_ptr<HandoverListener>> HandoverListener::start(
    const std::string& name, std::function<void()> present, std::chrono::milliseconds asker_limit) {
  std::unique_ptr<HandoverListener> l(new HandoverListener());
  l->listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!l->listening_) return os_error();
  const HandoverAddress a = handover_address(name);
  if (::bind(l->listening_.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.size) != 0 ||
      ::listen(l->listening_.get(), kBacklog) != 0)
    return os_error();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return os_error();
  l->wake_read_.reset(wake[0]);
  l->wake_write_.reset(wake[1]);
  l->present_ = std::move(present);
  l->asker_limit_ = asker_limit;
  l->thread_ = std::thread([raw = l.get()] { raw->run(); });
  return l;
}

HandoverListener::~HandoverListener() {
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!::write(wake_write_.get(), &stop, 1);
    thread_.join();
  }
}

void HandoverListener::run() {
  std::vector<Asker> askers;
  std::vector<pollfd> fds;
  // Set while the process is out of descriptors: the queue waits that long.
  std::optional<Clock::time_point> resting_until;
  for (;;) {
    if (resting_until && Clock::now() >= *resting_until) resting_until.reset();
    fds.assign({{listening_.get(), static_cast<short>(resting_until ? 0 : POLLIN), 0},
                {wake_read_.get(), POLLIN, 0}});
    auto first_deadline = resting_until.value_or(Clock::time_point::max());
    for (const Asker& a : askers) {
      fds.push_back({a.fd.get(), POLLIN, 0});
      first_deadline = std::min(first_deadline, a.deadline);
    }
    int wait_ms = -1;
    if (first_deadline != Clock::time_point::max()) {
      // Rounded up: a wait that ends just short of a deadline only spins.
      const auto left = first_deadline - Clock::now();
      wait_ms =
          left <= Clock::duration::zero()
              ? 0
              : static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                    std::chrono::ceil<std::chrono::milliseconds>(left).count(), kLongestWait));
    }
    if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const auto now = Clock::now();
    // Those accepted below are polled from the next round on.
    std::vector<Asker> kept;
    kept.reserve(askers.size());
    for (std::size_t i = 0; i < askers.size(); ++i) {
      Asker& a = askers[i];
      if (fds[i + 2].revents != 0 && read_from(a)) continue;
      if (now >= a.deadline) continue;  // closed without an answer
      kept.push_back(std::move(a));
    }
    askers = std::move(kept);
    if ((fds[0].revents & POLLIN) != 0 && !accept_askers(askers))
      resting_until = Clock::now() + kRestWhenOut;
  }
}

bool HandoverListener::accept_askers(std::vector<Asker>& askers) {
  for (;;) {
    UniqueFd fd(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return errno == EAGAIN;
    }
    const auto cred = peer_credentials(fd.get());
    if (!cred || cred->uid != ::getuid()) continue;
    // The oldest, first in the order they came, has had the longest to speak.
    if (askers.size() >= kMaxAskers) askers.erase(askers.begin());
    askers.push_back({std::move(fd), Clock::now() + asker_limit_, {}});
  }
}

bool HandoverListener::read_from(Asker& asker) {
  char buf[kMessageMax];
  const ssize_t n = ::recv(asker.fd.get(), buf, kMessageMax - asker.got.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n > 0) {
    asker.got.append(buf, static_cast<std::size_t>(n));
    if (!message_ended(asker.got)) return false;
  }
  // The message ended, or the asker did.
  if (asker.got == kPresentAsk) {
    if (present_) present_();
    (void)send_message(asker.fd.get(), kPresentAnswer);
  }
  return true;
}

Result<std::optional<HandoverPeer>> connect_handover(const std::string& name,
                                                     std::chrono::milliseconds busy_limit) {
  HandoverPeer peer;
  peer.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!peer.fd) return os_error();
  const HandoverAddress a = handover_address(name);
  const auto busy_until = Clock::now() + busy_limit;
  while (::connect(peer.fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.size) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return std::optional<HandoverPeer>();
    // A full queue: the listener is taking connections off it as they come.
    if (errno != EAGAIN) return os_error();
    if (Clock::now() >= busy_until) return err("its queue of connections is full");
    std::this_thread::sleep_for(kBusyRetry);
  }
  const auto cred = peer_credentials(peer.fd.get());
  if (!cred) return os_error();
  if (cred->uid != ::getuid()) return err("the process listening belongs to another user");
  peer.pid = cred->pid;
  return std::optional<HandoverPeer>(std::move(peer));
}

Result<AskOutcome> ask_to_present(const HandoverPeer& peer, std::chrono::milliseconds limit) {
  if (!send_message(peer.fd.get(), kPresentAsk)) {
    if (errno == EPIPE || errno == ECONNRESET) return AskOutcome::Dropped;
    return os_error();
  }
  const Message answer = read_message(peer.fd.get(), limit);
  if (answer.text == kPresentAnswer) return AskOutcome::Presented;
  if (answer.text.empty() && answer.closed) return AskOutcome::Dropped;
  return err(answer.text.empty() ? "no answer" : "an unexpected answer");
}

}  // namespace qx::startup
