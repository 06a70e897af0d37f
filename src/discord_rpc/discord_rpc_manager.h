#pragma once
// Discord Rich Presence: what the Discord client should show, kept in one
// locked record, and a worker thread ("qrx-discord-rpc") that keeps the IPC
// connection and sends each change. A short-lived thread ("qrx-rpc-config")
// fetches the application id from the product site's client feed at start.
//
// Callers (start-up, the launch, the exit watcher) only update the record and
// wake the worker; the worker alone does socket I/O, never under the lock. The
// change counter, compared under the lock before the worker waits, turns a
// change made while the worker was busy into an immediate new pass.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "db/app_db.h"
#include "discord_rpc/discord_activity.h"
#include "discord_rpc/discord_ipc.h"
#include "discord_rpc/presence.h"
#include "platform/http/http.h"
#include "platform/site_config.h"

namespace qx::discord_rpc {

inline constexpr const char* kAppIdKey = "discord_rpc_app_id";

inline constexpr const char* kFeedPath = "/api/client/feed";
inline constexpr std::size_t kFeedMaxBytes = 1 << 20;
inline constexpr std::chrono::milliseconds kFeedTimeout{4000};

struct DiscordTimings {
  std::chrono::milliseconds idle_wait{10000};           // unconnected: try again
  std::chrono::milliseconds connected_wait{15000};      // connected: wake without sending
  std::chrono::milliseconds fetch_limit{kFeedTimeout};  // the feed request
};

// The id from the client feed's "client"."discordRpcAppId" (a JSON string)
// when it holds more than 15 digits; nothing on any failure. No site: no request.
// Launches that start before the presence knows an id ask for it too. The
// answer is bounded and never logged.
std::optional<std::string> fetch_discord_app_id(http::Engine& engine, const SiteConfig& site,
                                                std::chrono::milliseconds limit);

class DiscordRpcManager final : public Presence {
 public:
  // Reads the stored id, sets the launcher activity and starts both threads.
  DiscordRpcManager(const db::AppDb& db, http::Engine& engine, SiteConfig site, IpcSettings ipc,
                    DiscordTimings timings = {});
  // Stops and joins the threads (the application keeps its manager for good).
  ~DiscordRpcManager() override;
  DiscordRpcManager(const DiscordRpcManager&) = delete;
  DiscordRpcManager& operator=(const DiscordRpcManager&) = delete;

  std::string discord_app_id() override;
  // Keeps the digits; more than 15 that differ from the current id replace it.
  void set_discord_app_id(std::string_view id) override;
  void show_launcher_presence() override;
  void hide_presence() override;
  // Every call counts a change, so the activity is sent again.
  void show_playing_presence(std::string_view profile_name, std::string_view game_version,
                             std::string_view loader_id,
                             const std::optional<std::string>& server_address) override;

  std::uint64_t change_counter() const;
  DiscordActivity activity() const;
  // True once the config thread has finished its one fetch.
  bool config_done() const;

 private:
  void change_locked();
  void config_thread(const db::AppDb& db, http::Engine& engine);
  void worker();

  IpcSettings ipc_;
  DiscordTimings timings_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string app_id_;
  DiscordActivity activity_ = DiscordActivity::launcher();
  std::uint64_t changes_ = 1;
  bool stopping_ = false;
  bool config_done_ = false;

  std::thread config_;
  std::thread worker_;
};

}  // namespace qx::discord_rpc
