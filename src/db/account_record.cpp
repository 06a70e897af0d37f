/*
 * Converts account records between JSON and AccountRecord. The reader names each member with its
 * decoder and lets read_struct check the node; skinUrl is the only member read as optional text,
 * and all the others are required. The writer emits the members in a fixed order, and the value
 * form passes that object through sorted_value.
 */
#include "db/account_record.h"

#include <array>

#include "db/json_forms.h"
#include "platform/json/decode.h"

namespace qx::db {

Result<AccountRecord> account_record_from_node(const json::Node& n) {
  using namespace qx::json;
  AccountRecord a;
  const std::array fields{
      required("id", a.id, read_string),
      required("type", a.type, read_string),
      required("username", a.username, read_string),
      required("uuid", a.uuid, read_string),
      optional_text("skinUrl", a.skinUrl),
      required("hasMinecraftEntitlement", a.hasMinecraftEntitlement, read_bool),
      required("lastUsedAt", a.lastUsedAt, read_string),
      required("createdAt", a.createdAt, read_string),
  };
  QX_TRY(read_struct(n, "AccountRecord", fields));
  return a;
}

Result<AccountRecord> account_record_from_json(std::string_view text) {
  // Parses the text, then applies the node reader above.
  return json::read_text(text, account_record_from_node);
}

nlohmann::ordered_json account_record_to_json(const AccountRecord& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = a.id;
  j["type"] = a.type;
  j["username"] = a.username;
  j["uuid"] = a.uuid;
  // skinUrl goes through optional_json, the one member not written as a plain value.
  j["skinUrl"] = optional_json(a.skinUrl);
  j["hasMinecraftEntitlement"] = a.hasMinecraftEntitlement;
  j["lastUsedAt"] = a.lastUsedAt;
  j["createdAt"] = a.createdAt;
  return j;
}

nlohmann::json account_record_to_value(const AccountRecord& a) {
  return sorted_value(account_record_to_json(a));
}

}  // namespace qx::db
