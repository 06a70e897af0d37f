#include "main/startup/handover_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/digest.h"

namespace qx::startup {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPresentAsk = "present\n";
constexpr std::string_view kPresentAnswer = "presented\n";
// Neither side reads more than this of the other.
constexpr std::size_t kMessageMax = 16;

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

// Up to kMessageMax bytes, until a line ends, the peer closes, `limit` passes
// or `wake` (when valid) becomes readable.
std::string read_message(int fd, std::chrono::milliseconds limit, int wake = -1) {
  const auto deadline = Clock::now() + limit;
  std::string got;
  while (got.size() < kMessageMax && got.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (wake >= 0 && fds[1].revents != 0)) break;
    char buf[kMessageMax];
    const ssize_t n = ::recv(fd, buf, kMessageMax - got.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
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
    const std::string& name, std::function<void()> present,
    std::chrono::milliseconds answer_limit) {
  std::unique_ptr<HandoverListener> l(new HandoverListener());
  l->listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!l->listening_) return os_error();
  const HandoverAddress a = handover_address(name);
  if (::bind(l->listening_.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.size) != 0 ||
      ::listen(l->listening_.get(), 8) != 0)
    return os_error();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return os_error();
  l->wake_read_.reset(wake[0]);
  l->wake_write_.reset(wake[1]);
  l->present_ = std::move(present);
  l->answer_limit_ = answer_limit;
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
  for (;;) {
    pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const UniqueFd asker(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (asker) answer(asker.get());
  }
}

void HandoverListener::answer(int fd) {
  const auto cred = peer_credentials(fd);
  if (!cred || cred->uid != ::getuid()) return;
  if (read_message(fd, answer_limit_, wake_read_.get()) != kPresentAsk) return;
  if (present_) present_();
  (void)send_message(fd, kPresentAnswer);
}

Result<std::optional<HandoverPeer>> connect_handover(const std::string& name) {
  HandoverPeer peer;
  peer.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!peer.fd) return os_error();
  const HandoverAddress a = handover_address(name);
  if (::connect(peer.fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.size) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return std::optional<HandoverPeer>();
    return os_error();
  }
  const auto cred = peer_credentials(peer.fd.get());
  if (!cred) return os_error();
  if (cred->uid != ::getuid()) return err("the process listening belongs to another user");
  peer.pid = cred->pid;
  return std::optional<HandoverPeer>(std::move(peer));
}

Status ask_to_present(const HandoverPeer& peer, std::chrono::milliseconds limit) {
  if (!send_message(peer.fd.get(), kPresentAsk)) return os_error();
  const std::string answer = read_message(peer.fd.get(), limit);
  if (answer == kPresentAnswer) return ok();
  return err(answer.empty() ? "no answer" : "an unexpected answer");
}

}  // namespace qx::startup
