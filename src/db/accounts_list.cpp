/*
 * Builds the accounts list value from the order list_accounts gives and the stored active account
 * id.
 */
#include "db/accounts_list.h"

#include "db/kv_keys.h"

namespace qx::db {

nlohmann::json accounts_list_value(const AppDb& db) {
  nlohmann::json accounts = nlohmann::json::array();
  for (const AccountRecord& a : list_accounts(db)) accounts.push_back(account_record_to_value(a));
  nlohmann::json out = nlohmann::json::object();
  out["accounts"] = std::move(accounts);
  const auto active = kv_get(db, kv::kActiveAccountId);
  // An absent key gives null; an empty id, left when the last active account was removed, stays a
  // string.
  out["activeAccountId"] = active ? nlohmann::json(*active) : nlohmann::json(nullptr);
  return out;
}

}  // namespace qx::db
