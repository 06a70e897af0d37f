#pragma once
// The client side of the Discord desktop client's local IPC: framed JSON over
// a Unix stream socket "discord-ipc-N" (N = 0..9) in the runtime folder and
// its sandbox variants. Used by the presence worker thread alone; every call
// blocks, each exchange bounded by a time limit.
//
// Only a socket served by our own user is spoken to (its SO_PEERCRED uid):
// another local user cannot pose as Discord. Sends never raise SIGPIPE, and a
// reply's announced length is checked before anything is allocated.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "discord_rpc/discord_activity.h"
#include "platform/result.h"
#include "platform/site_config.h"
#include "platform/unique_fd.h"

namespace qx::discord_rpc {

inline constexpr std::uint32_t kMaxFrameBytes = 1048576;
// Each exchange with the desktop client.
inline constexpr std::chrono::milliseconds kExchangeLimit{5000};

struct IpcFrame {
  std::uint32_t opcode = 0;
  std::string body;  // lossy UTF-8
};

struct IpcSettings {
  // Folders searched in order, "discord-ipc-0" to "-9" in each.
  std::vector<std::filesystem::path> folders;
  std::chrono::milliseconds exchange_limit = kExchangeLimit;
  SiteConfig site;

  // $XDG_RUNTIME_DIR, its flatpak and snap subfolders, then ${TMPDIR:-/tmp}.
  static std::vector<std::filesystem::path> default_folders();
};

struct DiscordIpcConnection {
  std::string app_id;
  UniqueFd socket;
  std::uint64_t nonce = 1;
};

std::optional<DiscordIpcConnection> connect_discord_ipc(const std::string& app_id,
                                                        const IpcSettings& settings);
Status send_discord_activity(DiscordIpcConnection& connection, const DiscordActivity& activity,
                             const IpcSettings& settings);
// Sends the close frame (errors ignored) and closes the socket.
void close_discord_ipc(DiscordIpcConnection connection);
Result<IpcFrame> read_ipc_frame(int fd);
Status write_ipc_frame(int fd, std::uint32_t opcode, std::string_view body);

}  // namespace qx::discord_rpc
