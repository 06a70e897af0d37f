/*
 * ChainServices keeps each service's JSON answer as a public member, and install registers one
 * route per service on a fakenet::Server; every handler ignores the request and replies with that
 * answer. Each handler copies its member when install runs, so a test must spoil a member before
 * calling install, and edits made afterwards never reach the server.
 */
#pragma once
// The token chain's five services on the fake internet, answering as for a
// player who owns the game. Tests spoil one answer to reach a failure.

#include <nlohmann/json.hpp>
#include <string>

#include "fakenet/fakenet.h"

namespace qx::auth::fakes {

// Thirty-two hex digits with no dashes, the id the profile answer carries.
inline const std::string kFakeProfileId = "0123456789abcdef0123456789abcdef";

struct ChainServices {
  using json = nlohmann::json;
  // The user hash sits at DisplayClaims.xui[0].uhs, in an array of one claim object.
  json xbl = {{"Token", "xbl-token"},
              {"DisplayClaims", {{"xui", json::array({{{"uhs", "user-hash"}}})}}}};
  json xsts = {{"Token", "xsts-token"}};
  json login = {{"access_token", "mc-token"}, {"expires_in", 3600}};
  json entitlements = {{"items", json::array({{{"name", "game_minecraft"}}})}};
  json profile = {
      {"id", kFakeProfileId},
      {"name", "Steve"},
      {"skins", json::array({{{"url", "https://textures.example/skin"}}, {{"url", "second"}}})}};

  void install(fakenet::Server& net) const {
    net.route("user.auth.xboxlive.com", "/user/authenticate",
              [v = xbl](const fakenet::Request&) { return fakenet::Reply::json(v); });
    net.route("xsts.auth.xboxlive.com", "/xsts/authorize",
              [v = xsts](const fakenet::Request&) { return fakenet::Reply::json(v); });
    net.route("api.minecraftservices.com", "/authentication/login_with_xbox",
              [v = login](const fakenet::Request&) { return fakenet::Reply::json(v); });
    net.route("api.minecraftservices.com", "/entitlements/mcstore",
              [v = entitlements](const fakenet::Request&) { return fakenet::Reply::json(v); });
    net.route("api.minecraftservices.com", "/minecraft/profile",
              [v = profile](const fakenet::Request&) { return fakenet::Reply::json(v); });
  }
};

}  // namespace qx::auth::fakes
