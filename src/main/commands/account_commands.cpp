/*
 * Adapts the account rows to the auth and db layers: each body forwards its arguments, turns an
 * added or signed-in account record into JSON for the reply, and stops at the first failing step
 * through QX_TRY, answering that failure.
 */
#include "main/commands/account_commands.h"

#include "auth/engine_json_client.h"
#include "auth/ms_sign_in.h"
#include "auth/offline_accounts.h"
#include "db/accounts_list.h"
#include "db/kv_keys.h"
#include "db/value_bounds.h"

namespace qx::commands {

nlohmann::ordered_json accounts_list(const db::AppDb& db) {
  return db::accounts_list_value(db);
}

Result<nlohmann::ordered_json> accounts_add_offline(const db::AppDb& db,
                                                    const std::string& username) {
  const auto record = QX_TRY(auth::add_offline_account(db, username));
  return db::account_record_to_json(record);
}

Status accounts_remove(const db::AppDb& db, const std::string& id, auth::MsTokenStore& tokens) {
  // The auth call takes the token store before the id, the reverse of this command's parameter
  // order.
  return auth::accounts_remove(db, tokens, id);
}

Status accounts_set_active(const db::AppDb& db, const std::string& id) {
  // Stored as given: nothing checks that such an account exists. Refused past
  // its bound before the store holds it, or every later save would fail.
  QX_TRY(db::check_page_id("The account id", id));
  return db::kv_set(db, db::kv::kActiveAccountId, id);
}

Result<nlohmann::ordered_json> accounts_sign_in_microsoft(const App& app, const db::AppDb& db,
                                                          http::Engine& engine,
                                                          auth::MsTokenStore& tokens) {
  auth::EngineJsonClient client(engine);
  // The sign-in reaches the network only through the JSON client built over the shared engine, and
  // it gets the shell from the App handle.
  const auto account = QX_TRY(auth::sign_in_microsoft(app.shell(), db, tokens, client));
  return db::account_record_to_json(account);
}

}  // namespace qx::commands
