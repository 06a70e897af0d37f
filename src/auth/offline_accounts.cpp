/*
 * Creates or reuses offline accounts and removes accounts of any kind. add_offline_account trims
 * and checks the name, then looks for an offline record with the same name ignoring ASCII case. A
 * match keeps its id and createdAt and takes the new spelling and time; otherwise it builds a new
 * record whose id comes from the offline UUID. Both paths upsert the record and make it the active
 * account.
 */
#include "auth/offline_accounts.h"

#include "db/kv_keys.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/uuid.h"

namespace qx::auth {

std::optional<db::AccountRecord> find_offline_account(
    const std::vector<db::AccountRecord>& accounts, const std::string& name) {
  for (const auto& a : accounts)
    if (a.type == "offline" && text::equals_ignore_ascii_case(a.username, name)) return a;
  return std::nullopt;
}

std::string offline_account_id(const std::string& offline_uuid) {
  std::string hex;
  for (char c : offline_uuid)
    if (c != '-') hex += c;
  // Dashes are dropped before the cut, so a 36-character UUID gives 32 hex digits and the id keeps
  // the first 16; a shorter input keeps all it has.
  return "offline_" + hex.substr(0, 16);
}

Result<db::AccountRecord> add_offline_account(const db::AppDb& db, const std::string& username,
                                              const std::function<std::string()>& now_text) {
  const std::string name = text::trim(username);
  // Counted in bytes after trimming, so "  ab  " fails as 2 characters.
  if (name.size() < 3 || name.size() > 16)
    return err("Minecraft usernames must be between 3 and 16 characters.");
  for (const unsigned char c : name) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed)
      return err("Usernames may only contain letters (A-Z), numbers (0-9), and underscores (_).");
  }
  const std::string now = now_text();
  db::AccountRecord record;
  // Typing "Steve" when "steve" is stored reuses that record, keeping its id and createdAt, and
  // stores the new spelling "Steve".
  if (auto found = find_offline_account(db::list_accounts(db), name)) {
    record = std::move(*found);
    record.username = name;
    record.lastUsedAt = now;
  } else {
    const std::string uuid = uuid::offline_player(name);
    record.id = offline_account_id(uuid);
    record.type = "offline";
    record.username = name;
    record.uuid = uuid;
    record.skinUrl = std::nullopt;
    record.hasMinecraftEntitlement = false;
    record.lastUsedAt = now;
    record.createdAt = now;
  }
  QX_TRY(db::upsert_account(db, record));
  QX_TRY(db::kv_set(db, db::kv::kActiveAccountId, record.id));
  return record;
}

Result<db::AccountRecord> add_offline_account(const db::AppDb& db, const std::string& username) {
  // The two-argument form uses the current RFC 3339 time.
  return add_offline_account(db, username, [] { return time::now_rfc3339(); });
}

Status accounts_remove(const db::AppDb& db, MsTokenStore& tokens, const std::string& id) {
  // The account's removal status is returned, but its tokens are removed whether or not that
  // succeeded.
  Status removed = db::remove_account(db, id);
  tokens.remove_ms_tokens(id);
  return removed;
}

}  // namespace qx::auth
