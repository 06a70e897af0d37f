/*
 * Speaks the desktop client's local IPC framing: an 8-byte little-endian header (opcode, then body
 * length) followed by the body. connect_discord_ipc tries each folder and socket index, keeps only
 * a socket whose peer has our uid, and completes the handshake with opcode 0.
 * send_discord_activity then sends opcode 1 frames and waits for each reply, and close_discord_ipc
 * sends opcode 2. Time limits come from SO_RCVTIMEO and SO_SNDTIMEO on the socket, and both I/O
 * loops report their EAGAIN as ETIMEDOUT.
 */
#include "discord_rpc/discord_ipc.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/error_texts.h"
#include "platform/text.h"

namespace qx::discord_rpc {

namespace {

Error os_error(int code) {
  return err(io_error_to_string(IoError::os(code)));
}

// The limits apply to each send or recv call, not to a whole exchange; 5000 ms becomes 5 s and 0
// µs, and 1500 ms becomes 1 s and 500000 µs.
void set_limits(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Connects to `path` when the socket is served by our own user.
UniqueFd open_socket(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // sun_path must hold the path plus its NUL, so a path as long as sun_path or longer is skipped
  // rather than cut short to name another socket.
  if (p.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  set_limits(fd.get(), limit);
  // A Unix socket connects at once or fails (a full backlog waits up to the send limit).
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  // SO_PEERCRED gives the uid of the process serving the socket; on a mismatch the UniqueFd closes
  // the connection as it goes out of scope.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
    return {};
  return fd;
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE; a partial send
    // advances the pointer and the loop sends the rest.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno == EAGAIN ? ETIMEDOUT : errno);
    }
    if (n == 0) return os_error(EPIPE);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok();
}

Status read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno == EAGAIN ? ETIMEDOUT : errno);
    }
    // A zero-byte read means the peer closed before the full size arrived, which is reported with
    // its own sentence rather than an OS error text.
    if (n == 0) return err("Discord closed the connection.");
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok();
}

// The byte order is fixed whatever the host's: 0x01020304 is written as bytes 04 03 02 01, and
// get_le32 reads them back starting from the highest byte.
void put_le32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t get_le32(const char* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(at[i]);
  return v;
}

}  // namespace

std::vector<std::filesystem::path> IpcSettings::default_folders() {
  std::vector<std::filesystem::path> out;
  // Only absolute values are used: an unset or relative XDG_RUNTIME_DIR adds none of its three
  // folders, and TMPDIR falls back to /tmp.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    const std::filesystem::path base(run);
    out.push_back(base);
    out.push_back(base / "app" / "com.discordapp.Discord");
    out.push_back(base / "snap.discord");
  }
  const char* tmp = std::getenv("TMPDIR");
  out.emplace_back(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
  return out;
}

Status write_ipc_frame(int fd, std::uint32_t opcode, std::string_view body) {
  // Header and body go into one buffer, so a single write_all delivers the whole frame.
  std::string frame(8, '\0');
  put_le32(frame.data(), opcode);
  put_le32(frame.data() + 4, static_cast<std::uint32_t>(body.size()));
  frame.append(body);
  return write_all(fd, frame.data(), frame.size());
}

Result<IpcFrame> read_ipc_frame(int fd) {
  char head[8];
  QX_TRY(read_exact(fd, head, sizeof head));
  // The announced length is checked before the body buffer is allocated, so a header announcing
  // about 4 GiB fails without allocating anything.
  const std::uint32_t length = get_le32(head + 4);
  if (length > kMaxFrameBytes) return err("RPC frame too large");
  std::string body(length, '\0');
  QX_TRY(read_exact(fd, body.data(), body.size()));
  // Invalid UTF-8 in the body is replaced rather than refused.
  return IpcFrame{get_le32(head), text::lossy_utf8(body)};
}

std::optional<DiscordIpcConnection> connect_discord_ipc(const std::string& app_id,
                                                        const IpcSettings& settings) {
  // ordered_json keeps "client_id" ahead of "v" in insertion order.
  const nlohmann::ordered_json handshake = {{"client_id", app_id}, {"v", 1}};
  for (const auto& folder : settings.folders) {
    // Ten sockets per folder are tried in turn; a failed connect, a foreign owner, a failed
    // handshake write or an unreadable reply moves on, and the first socket that answers wins. The
    // reply's content is not inspected.
    for (int n = 0; n <= 9; ++n) {
      UniqueFd fd =
          open_socket(folder / ("discord-ipc-" + std::to_string(n)), settings.exchange_limit);
      if (!fd) continue;
      if (!write_ipc_frame(fd.get(), 0, handshake.dump()).ok()) continue;
      if (!read_ipc_frame(fd.get()).ok()) continue;
      return DiscordIpcConnection{app_id, std::move(fd), 1};
    }
  }
  return std::nullopt;
}

Status send_discord_activity(DiscordIpcConnection& connection, const DiscordActivity& activity,
                             const IpcSettings& settings) {
  // The nonce is raised before it is used, so the first activity on a fresh connection carries
  // "qrx-2".
  ++connection.nonce;
  const std::string message = set_activity_message(
      activity, settings.site, static_cast<std::uint64_t>(::getpid()), connection.nonce);
  QX_TRY(write_ipc_frame(connection.socket.get(), 1, message));
  auto reply = read_ipc_frame(connection.socket.get());
  // Any reply frame counts as success; its opcode and body are not examined.
  if (!reply.ok()) return std::move(reply).error();
  return ok();
}

void close_discord_ipc(DiscordIpcConnection connection) {
  (void)write_ipc_frame(connection.socket.get(), 2, "{}");
  connection.socket.reset();
}

}  // namespace qx::discord_rpc
