/*
 * Builds the JSON activity object from a DiscordActivity and wraps it in the SET_ACTIVITY command
 * text that the IPC side sends as a frame body. Only a Playing activity carries its own texts and
 * start time; the Launcher and Hidden kinds both get the fixed launcher texts.
 */
#include "discord_rpc/discord_activity.h"

namespace qx::discord_rpc {

nlohmann::json activity_json(const DiscordActivity& activity, const SiteConfig& site) {
  using nlohmann::json;
  const bool playing = activity.kind == DiscordActivity::Kind::Playing;
  json buttons = json::array();
  // Without a configured site no buttons are made, so the "buttons" key is left out below rather
  // than sent as an empty array.
  if (site.is_set()) {
    buttons.push_back(
        {{"label", "Get Quarrix Client"}, {"url", site.base_url + "/client/download"}});
    if (playing) buttons.push_back({{"label", "Quarrix Website"}, {"url", site.base_url}});
  }
  json out = {
      {"assets",
       {{"large_image", "quarrix_logo"},
        {"large_text", playing ? activity.large_text : std::string("Quarrix Client")}}},
      {"details", playing ? activity.details : std::string("In Quarrix Launcher")},
      {"state", playing ? activity.state : std::string("Ready to play Minecraft")},
  };
  if (!buttons.empty()) out["buttons"] = std::move(buttons);
  // Only a playing activity gets a start timestamp, so the client shows elapsed time only while
  // the game runs.
  if (playing) out["timestamps"] = {{"start", activity.start}};
  return out;
}

std::string set_activity_message(const DiscordActivity& activity, const SiteConfig& site,
                                 std::uint64_t pid, std::uint64_t nonce) {
  // nlohmann::json keeps object keys sorted by std::less on strings, which gives the byte-ordered
  // keys at every depth, and dump() without an indent gives the compact form.
  const nlohmann::json message = {
      {"args", {{"activity", activity_json(activity, site)}, {"pid", pid}}},
      {"cmd", "SET_ACTIVITY"},
      {"nonce", "qrx-" + std::to_string(nonce)},
  };
  return message.dump();
}

}  // namespace qx::discord_rpc
