#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/node.h"
#include "platform/result.h"

namespace qx::db {

struct AccountRecord {
  std::string id;
  std::string type;  // "offline" or "microsoft"
  std::string username;
  std::string uuid;
  std::optional<std::string> skinUrl;
  bool hasMinecraftEntitlement = false;
  std::string lastUsedAt;
  std::string createdAt;

  bool operator==(const AccountRecord&) const = default;
};

Result<AccountRecord> account_record_from_node(const json::Node& n);
Result<AccountRecord> account_record_from_json(std::string_view text);
// Declared field order: the file and response forms.
nlohmann::ordered_json account_record_to_json(const AccountRecord& a);
// Keys in byte order: the value form.
nlohmann::json account_record_to_value(const AccountRecord& a);

}  // namespace qx::db
