/*
 * Reads the store document from JSON into its accounts, profiles and key–value map, and writes it
 * back. Reading runs through json::read_text and read_struct with the record readers of
 * json_forms.h. Writing builds an ordered_json, so the keys always come out as accounts, profiles,
 * kv, and store_data_to_file_text pretty-prints that value.
 */
#include "db/store_data.h"

#include <array>

#include "db/json_forms.h"
#include "platform/json/decode.h"

namespace qx::db {

namespace {
Result<std::vector<AccountRecord>> read_accounts(const json::Node& n) {
  return json::read_list<AccountRecord>(n, account_record_from_node);
}
Result<std::vector<ProfileRecord>> read_profiles(const json::Node& n) {
  return json::read_list<ProfileRecord>(n, profile_record_from_node);
}
}  // namespace

Result<StoreData> store_data_from_node(const json::Node& n) {
  using namespace qx::json;
  StoreData d;
  // All three keys go through `required`, and read_struct reports a failure under the name
  // "StoreData".
  const std::array fields{
      required("accounts", d.accounts, read_accounts),
      required("profiles", d.profiles, read_profiles),
      required("kv", d.kv, read_string_map),
  };
  QX_TRY(read_struct(n, "StoreData", fields));
  return d;
}

Result<StoreData> store_data_from_json(std::string_view text) {
  return json::read_text(text, store_data_from_node);
}

nlohmann::ordered_json store_data_to_json(const StoreData& d) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["accounts"] = nlohmann::ordered_json::array();
  for (const auto& a : d.accounts) j["accounts"].push_back(account_record_to_json(a));
  j["profiles"] = nlohmann::ordered_json::array();
  for (const auto& p : d.profiles) j["profiles"].push_back(profile_record_to_json(p));
  j["kv"] = nlohmann::ordered_json::object();
  // Entries of kv follow the map's iteration order, so two equal maps may list their keys
  // differently.
  for (const auto& [k, v] : d.kv) j["kv"][k] = v;
  return j;
}

std::string store_data_to_file_text(const StoreData& d) {
  return pretty_text(store_data_to_json(d));
}

}  // namespace qx::db
