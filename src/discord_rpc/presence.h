#pragma once
// What the game launch asks of the Discord presence: the application id the
// game's own presence needs, and which activity to show while the game runs and
// after it ends.
//
// The presence manager implements this interface and start-up registers it as a
// shared state of this type (`states.manage<discord_rpc::Presence>(manager)`).
// The launch and the exit watcher look it up through `App::state<Presence>()`
// and skip every presence step when nothing is registered. Every call may come
// from any thread, takes the manager's lock only briefly and never fails.

#include <optional>
#include <string>
#include <string_view>

namespace qx::discord_rpc {

class Presence {
 public:
  virtual ~Presence() = default;

  // The current Discord application id; empty when none is known.
  virtual std::string discord_app_id() = 0;
  // Keeps the ASCII digits of `id`; 16 or more that differ from the current id
  // replace it, anything else changes nothing.
  virtual void set_discord_app_id(std::string_view id) = 0;
  // The in-game activity for this profile (its name, game version and loader id)
  // and the server it joins, if any.
  virtual void show_playing_presence(std::string_view profile_name, std::string_view mc_version,
                                     std::string_view mod_loader,
                                     const std::optional<std::string>& server_address) = 0;
  // No activity: the connection to Discord is closed.
  virtual void hide_presence() = 0;
  // The launcher's own activity.
  virtual void show_launcher_presence() = 0;
};

}  // namespace qx::discord_rpc
