#pragma once
// Offline accounts and the account commands that need no network.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "auth/ms_tokens.h"
#include "db/account_record.h"
#include "db/app_db.h"
#include "platform/result.h"

namespace qx::auth {

// The first offline record whose name equals `name` ignoring ASCII case.
std::optional<db::AccountRecord> find_offline_account(
    const std::vector<db::AccountRecord>& accounts, const std::string& name);
// "offline_" + the first 16 hexadecimal digits of the offline UUID.
std::string offline_account_id(const std::string& offline_uuid);

// The body of "accounts_add_offline". `now` gives the RFC 3339 time.
Result<db::AccountRecord> add_offline_account(const db::AppDb& db, const std::string& username,
                                              const std::function<std::string()>& now);
Result<db::AccountRecord> add_offline_account(const db::AppDb& db, const std::string& username);

// Drops the account, then its tokens (whatever the outcome): a launch's token
// refresh under way saves its tokens before it looks for the account, so no
// order of the two leaves a removed account's tokens behind.
Status accounts_remove(const db::AppDb& db, MsTokenStore& tokens, const std::string& id);

}  // namespace qx::auth
