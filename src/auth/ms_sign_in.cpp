/*
 * Runs the interactive Microsoft sign-in and stores its outcome. It opens an external window on
 * the authorize page and blocks on a SignInSlot until the redirect is seen or the window is
 * destroyed. It then exchanges the code for tokens, runs the Xbox/Minecraft login chain, and saves
 * the account, its tokens and the active-account key. Both window handlers share the slot, so
 * whichever fires first supplies the single result.
 */
#include "auth/ms_sign_in.h"

#include "auth/ms_endpoints.h"
#include "auth/sign_in_redirect.h"
#include "db/kv_keys.h"
#include "platform/json/member.h"

namespace qx::auth {

Result<db::AccountRecord> sign_in_microsoft(Shell& shell, const db::AppDb& db, MsTokenStore& tokens,
                                            JsonClient& client, const ChainClock& clock) {
  const std::string client_id = db::get_settings(db).microsoftClientId;
  const std::string url = authorize_url(client_id);
  // Shared because both handlers capture it and can run after this function has stopped waiting.
  auto slot = std::make_shared<SignInSlot>();
  // The label carries the clock's millisecond count, so each sign-in gets its own window name; the
  // same label closes that window later.
  const std::string label = "ms-auth-" + std::to_string(clock.unix_millis());

  WindowSpec spec;
  spec.label = label;
  spec.url = url;
  spec.external = true;  // an outside page: no bridge, none of our scheme's rights
  spec.title = "Sign in with Microsoft | Quarrix Client";
  spec.width = 520;
  spec.height = 680;
  spec.centered = true;
  spec.on_navigation = [slot](const std::string& target) {
    return on_sign_in_navigation(slot, target);
  };
  spec.on_destroyed = [slot] { on_sign_in_window_destroyed(slot); };
  if (auto opened = shell.open_window(std::move(spec)); !opened)
    return err("Could not open Microsoft sign-in window: " + opened.message());

  // Blocks here until a handler delivers a result; closing the window before the redirect yields
  // its SignInError.
  SignInResult result = slot->future().get();
  if (const auto* failure = std::get_if<SignInError>(&result)) return err(failure->message);
  const std::string code = std::get<SignInCode>(result).code;
  (void)shell.close_window(label);

  const nlohmann::json exchange = QX_TRY(
      client.post_form(std::string(kMsTokenUrl), {{"client_id", client_id},
                                                  {"code", code},
                                                  {"grant_type", "authorization_code"},
                                                  {"redirect_uri", std::string(kMsRedirectUrl)},
                                                  {"scope", std::string(kMsScope)}}));
  const std::string* access = qx::json::string_ref(exchange, "access_token");
  if (!access) return err("Missing Microsoft access token");
  // The refresh token may be missing, in which case the chain gets an empty string.
  const std::string* refresh = qx::json::string_ref(exchange, "refresh_token");

  MicrosoftSession session =
      QX_TRY(xbox_minecraft_login(client, *access, refresh ? *refresh : std::string(), clock));
  // The account is stored, then its tokens, then the active id; a failure at any step returns
  // early and keeps the earlier writes.
  QX_TRY(db::upsert_account(db, session.account));
  QX_TRY(tokens.save_ms_tokens(session.account.id, session.tokens));
  QX_TRY(db::kv_set(db, db::kv::kActiveAccountId, session.account.id));
  return session.account;
}

}  // namespace qx::auth
