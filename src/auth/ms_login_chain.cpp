/*
 * Turns a Microsoft access token into an account through five requests on a JsonClient, each
 * feeding the next. The Xbox Live token and user hash go to XSTS, the hash and XSTS token go to
 * the game login, and that login's access token then fetches entitlements and profile. A failed
 * request returns its error through QX_TRY, and a missing field returns a fixed message. Times
 * come from a ChainClock, so they can be replaced.
 */
#include "auth/ms_login_chain.h"

#include "auth/ms_endpoints.h"
#include "platform/json/decode.h"
#include "platform/json/member.h"
#include "platform/time.h"

namespace qx::auth {

using Json = nlohmann::json;

namespace {

using qx::json::string_ref;

// Reads uhs from the first DisplayClaims.xui entry, and returns null when that array is absent or
// empty.
const std::string* user_hash(const Json& v) {
  const Json& xui = qx::json::member_at(v, {"DisplayClaims", "xui"});
  if (!xui.is_array() || xui.empty()) return nullptr;
  return string_ref(xui[0], "uhs");
}

}  // namespace

ChainClock system_chain_clock() {
  return {[] { return time::now_unix_seconds(); }, [] { return time::now_unix_millis(); },
          [] { return time::now_rfc3339(); }};
}

// Any other length passes through unchanged. A 32-character id splits at offsets 0, 8, 12, 16 and
// 20, giving groups of 8, 4, 4, 4 and 12.
std::string dashed_uuid(const std::string& id) {
  if (id.size() != 32) return id;
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
         "-" + id.substr(20);
}

// The token counts as expired 120 s early. A lifetime of 420 s or less is set to a flat 300 s. For
// example, the default 86400 gives now + 86280, and an expires_in of 400 gives now + 300.
std::int64_t token_expiry(std::int64_t now, const Json& login_answer) {
  std::int64_t expires_in = 86400;
  if (login_answer.is_object()) {
    // Only a whole number within 64 bits counts; anything else keeps the day.
    const auto it = login_answer.find("expires_in");
    if (it != login_answer.end()) {
      if (const auto v = qx::json::read_i64(qx::json::from_value(*it))) expires_in = *v;
    }
  }
  // Saturating: a lifetime near the 64-bit limit must not wrap around.
  const std::int64_t lifetime = expires_in <= 420 ? 300 : expires_in - 120;
  // The lifetime is always at least 300, so only overflow above can happen. The check runs before
  // the addition.
  if (lifetime > INT64_MAX - now) return INT64_MAX;
  return now + lifetime;
}

Result<MicrosoftSession> xbox_minecraft_login(JsonClient& client,
                                              const std::string& ms_access_token,
                                              const std::string& ms_refresh_token,
                                              const ChainClock& clock) {
  // Sorted JSON objects: members go out in byte order of their names.
  const Json xbl_body = {{"Properties",
                          {{"AuthMethod", "RPS"},
                           {"RpsTicket", "d=" + ms_access_token},
                           {"SiteName", std::string(kXboxUserAuthHost)}}},
                         {"RelyingParty", std::string(kXboxRelyingParty)},
                         {"TokenType", "JWT"}};
  const Json xbl = QX_TRY(client.post_json(std::string(kXboxUserAuthUrl), xbl_body));
  const std::string* xbl_token = string_ref(xbl, "Token");
  if (!xbl_token) return err("Xbox Live auth failed");
  const std::string* uhs = user_hash(xbl);
  if (!uhs) return err("Missing Xbox user hash");

  // The Xbox Live token is the single element of UserTokens.
  const Json xsts_body = {
      {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", Json::array({*xbl_token})}}},
      {"RelyingParty", std::string(kMinecraftRelyingParty)},
      {"TokenType", "JWT"}};
  const Json xsts = QX_TRY(client.post_json(std::string(kXstsAuthorizeUrl), xsts_body));
  const std::string* xsts_token = string_ref(xsts, "Token");
  if (!xsts_token) return err("XSTS authorization failed");

  // The identity token has the form "XBL3.0 x=<uhs>;<XSTS token>".
  const Json login_body = {{"identityToken", "XBL3.0 x=" + *uhs + ";" + *xsts_token}};
  const Json login = QX_TRY(client.post_json(std::string(kMcLoginUrl), login_body));
  const std::string* mc_token = string_ref(login, "access_token");
  if (!mc_token) return err("Minecraft Services login failed");

  const Json entitlements = QX_TRY(client.get_json(std::string(kMcEntitlementsUrl), *mc_token));
  // Ownership is judged only by a non-empty items array, and its entries are never inspected. A
  // non-object answer also counts as not owned.
  const auto items = entitlements.is_object() ? entitlements.find("items") : entitlements.end();
  if (!entitlements.is_object() || items == entitlements.end() || !items->is_array() ||
      items->empty())
    return err("This Microsoft account does not own Minecraft: Java Edition.");

  const Json profile = QX_TRY(client.get_json(std::string(kMcProfileUrl), *mc_token));
  const std::string* id = string_ref(profile, "id");
  if (!id) return err("Could not read Minecraft profile UUID");
  const std::string* name = string_ref(profile, "name");
  if (!name) return err("Could not read Minecraft username");
  std::optional<std::string> skin;
  // Only the first skin's url is kept. No skins, or a first skin without a url, leaves skinUrl
  // empty.
  if (const Json& skins = qx::json::member(profile, "skins"); skins.is_array() && !skins.empty()) {
    if (const std::string* url = string_ref(skins[0], "url")) skin = *url;
  }

  // One timestamp stamps both createdAt and lastUsedAt, so a new record shows them equal.
  const std::string now = clock.rfc3339_now();
  MicrosoftSession session;
  // The id prefixes the undashed profile id, while uuid carries the dashed form.
  session.account.id = "ms_" + *id;
  session.account.type = "microsoft";
  session.account.username = *name;
  session.account.uuid = dashed_uuid(*id);
  session.account.skinUrl = skin;
  session.account.hasMinecraftEntitlement = true;
  session.account.lastUsedAt = now;
  session.account.createdAt = now;
  // The expiry uses the login answer's expires_in, read against the clock's current seconds.
  session.tokens = {ms_access_token, ms_refresh_token, *mc_token,
                    token_expiry(clock.unix_seconds(), login)};
  return session;
}

}  // namespace qx::auth
