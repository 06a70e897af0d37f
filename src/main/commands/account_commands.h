/*
 * Declares the account bodies that the command table binds by name. Each parameter list is in the
 * same order as the argument sources in its table row, so changing one means changing the other.
 * Only the Microsoft sign-in needs the App and the HTTP engine.
 */
#pragma once
// Thin bodies of the account commands.

#include <nlohmann/json.hpp>
#include <string>

#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/shell/app.h"

namespace qx::commands {

nlohmann::ordered_json accounts_list(const db::AppDb& db);
Result<nlohmann::ordered_json> accounts_add_offline(const db::AppDb& db,
                                                    const std::string& username);
Status accounts_remove(const db::AppDb& db, const std::string& id, auth::MsTokenStore& tokens);
Status accounts_set_active(const db::AppDb& db, const std::string& id);
Result<nlohmann::ordered_json> accounts_sign_in_microsoft(const App& app, const db::AppDb& db,
                                                          http::Engine& engine,
                                                          auth::MsTokenStore& tokens);

}  // namespace qx::commands
