#pragma once
// The root of the store document.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/account_record.h"
#include "db/profile_record.h"

namespace qx::db {

using KvMap = std::unordered_map<std::string, std::string>;

struct StoreData {
  std::vector<AccountRecord> accounts;
  std::vector<ProfileRecord> profiles;
  KvMap kv;  // iteration order is unspecified, also in the file

  bool operator==(const StoreData&) const = default;
};

Result<StoreData> store_data_from_node(const json::Node& n);
Result<StoreData> store_data_from_json(std::string_view text);
nlohmann::ordered_json store_data_to_json(const StoreData& d);
// The pretty file form, without a final line break.
std::string store_data_to_file_text(const StoreData& d);

}  // namespace qx::db
