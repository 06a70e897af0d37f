#include "auth/refresh_for_launch.h"

#include <utility>
#include <vector>

#include "auth/engine_json_client.h"
#include "auth/ms_endpoints.h"
#include "auth/ms_login_chain.h"
#include "platform/json/member.h"
#include "platform/text.h"
#include "platform/time.h"

namespace qx::auth {

Result<std::string> refresh_for_launch(http::Engine& engine, const db::AppDb& db,
                                       MsTokenStore& tokens, const std::string& account_id) {
  const std::int64_t now = time::now_unix_seconds();
  const auto stored = tokens.load_ms_tokens(account_id);
  if (stored && stored->expires_at > now + 120 && !stored->mc_access_token.empty())
    return stored->mc_access_token;
  constexpr const char* kExpired = "Microsoft session expired. Sign in again under Accounts.";
  if (!stored || text::trim(stored->ms_refresh_token).empty()) return err(kExpired);
  const std::string client_id = db::get_settings(db).microsoftClientId;
  const std::vector<std::pair<std::string, std::string>> form = {
      {"client_id", client_id},
      {"refresh_token", stored->ms_refresh_token},
      {"grant_type", "refresh_token"},
      {"redirect_uri", std::string(kMsRedirectUrl)},
      {"scope", std::string(kMsScope)}};
  // A client of its own with default settings, apart from the game-file client.
  http::Request request = http::Request::post(std::string(kMsTokenUrl));
  request.with_form(form);
  request.max_body_bytes = http::kValueAnswerCap;  // read whole as a free-form value
  auto reply = engine.fetch(std::move(request)).get();
  if (!reply) return err("Microsoft token refresh failed: " + reply.message());
  auto answer = reply->json();
  if (!answer)
    return err("Microsoft token refresh returned an invalid response: " + answer.message());
  const std::string* access = qx::json::string_ref(*answer, "access_token");
  if (!access) return err("Microsoft token refresh did not return an access token");
  const std::string* fresh_refresh = qx::json::string_ref(*answer, "refresh_token");
  const std::string refresh =
      fresh_refresh && !fresh_refresh->empty() ? *fresh_refresh : stored->ms_refresh_token;
  EngineJsonClient chain_client(engine);
  MicrosoftSession session = QX_TRY(xbox_minecraft_login(chain_client, *access, refresh));
  // The tokens first: an account removed meanwhile then has its tokens
  // dropped here, whichever of the two went first.
  QX_TRY(tokens.save_ms_tokens(account_id, session.tokens));
  // Only what the chain tells of the player, on the record as it stands; the
  // account keeps its creation time and is never added back.
  bool found = false;
  const db::AccountRecord& fresh = session.account;
  QX_TRY(db::update_account(
      db, account_id,
      [&](db::AccountRecord& a) {
        a.username = fresh.username;
        a.uuid = fresh.uuid;
        a.skinUrl = fresh.skinUrl;
        a.hasMinecraftEntitlement = fresh.hasMinecraftEntitlement;
        a.lastUsedAt = fresh.lastUsedAt;
      },
      found));
  if (!found) {
    tokens.remove_ms_tokens(account_id);
    return err(kAccountGone);
  }
  return session.tokens.mc_access_token;
}

}  // namespace qx::auth
