/*
 * Test double for discord_rpc::Presence that logs each call it receives as one text line and holds
 * the current app id. Every override and helper locks the same mutex, so calls made from another
 * thread are recorded in order, and calls() hands back a copy of the log. set_discord_app_id
 * always logs what digits_only returns, but adopts it as the id only when it is at least 16
 * characters long.
 */
#pragma once
// A presence that records what the launch asks of it.

#include <mutex>
#include <string>
#include <vector>

#include "discord_rpc/loader_names.h"
#include "discord_rpc/presence.h"

namespace qx::testing {

class RecordingPresence final : public discord_rpc::Presence {
 public:
  explicit RecordingPresence(std::string id = "") : id_(std::move(id)) {}

  std::string discord_app_id() override {
    std::lock_guard lock(mu_);
    return id_;
  }
  void set_discord_app_id(std::string_view id) override {
    std::lock_guard lock(mu_);
    const std::string digits = discord_rpc::digits_only(id);
    calls_.push_back("set_id " + digits);
    // A shorter result is still logged but leaves the earlier id in place, including one given by
    // know_id.
    if (digits.size() >= 16) id_ = digits;
  }
  void show_playing_presence(std::string_view name, std::string_view version,
                             std::string_view loader,
                             const std::optional<std::string>& server) override {
    std::lock_guard lock(mu_);
    calls_.push_back("playing " + std::string(name) + "|" + std::string(version) + "|" +
                     std::string(loader) + "|" + server.value_or("<none>"));
  }
  void hide_presence() override {
    std::lock_guard lock(mu_);
    calls_.push_back("hide");
  }
  void show_launcher_presence() override {
    std::lock_guard lock(mu_);
    calls_.push_back("launcher");
  }
  // An id the presence already had before the launch.
  void know_id(std::string id) {
    std::lock_guard lock(mu_);
    id_ = std::move(id);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::string id_;
  std::vector<std::string> calls_;
};

}  // namespace qx::testing
