#pragma once
// The argument readers: one per argument type, each reading the member named by
// its key from the call's arguments object. Every failure reaches the page as
// "invalid args `KEY` for command `NAME`: " followed by the inner error.
//
// Optional readers treat a missing member and null alike (absent) and never
// apply a default: the body decides what absent means.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/profile_record.h"
#include "main/ipc/command_call.h"
#include "platform/result.h"

namespace qx::ipc {

using Bytes = std::vector<std::uint8_t>;

Result<std::string> read_text(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> read_optional_text(const CommandCall& call,
                                                      std::string_view key);
Result<std::vector<std::string>> read_text_list(const CommandCall& call, std::string_view key);
Result<Bytes> read_bytes(const CommandCall& call, std::string_view key);
Result<std::optional<Bytes>> read_optional_bytes(const CommandCall& call, std::string_view key);
Result<bool> read_bool(const CommandCall& call, std::string_view key);
Result<std::optional<bool>> read_optional_bool(const CommandCall& call, std::string_view key);
Result<std::uint32_t> read_u32(const CommandCall& call, std::string_view key);
Result<std::optional<std::uint32_t>> read_optional_u32(const CommandCall& call,
                                                       std::string_view key);
Result<std::uint64_t> read_u64(const CommandCall& call, std::string_view key);
// Any value; null is accepted as null.
Result<nlohmann::json> read_json_value(const CommandCall& call, std::string_view key);
// The record's object form, or the array of its fields in declared order.
Result<db::ProfileRecord> read_profile_record(const CommandCall& call, std::string_view key);

// A reader for a type of its own: `convert` turns the member's value into the
// argument or gives the inner error text.
template <typename T, typename Convert>
Result<T> read_required(const CommandCall& call, std::string_view key, Convert&& convert);

// The texts every reader shares.
std::string invalid_args(std::string_view key, std::string_view name, std::string_view inner);
std::string missing_key(std::string_view name, std::string_view key);
std::string bytes_payload(std::string_view name, std::string_view key);
std::string unnamed_argument(std::string_view name);

// ---- implementation ----

template <typename T, typename Convert>
Result<T> read_required(const CommandCall& call, std::string_view key, Convert&& convert) {
  if (call.is_raw()) return err(invalid_args(key, call.name, bytes_payload(call.name, key)));
  if (key.empty()) return err(invalid_args(key, call.name, unnamed_argument(call.name)));
  const nlohmann::json* value = call.member(key);
  if (value == nullptr) return err(invalid_args(key, call.name, missing_key(call.name, key)));
  Result<T> out = convert(*value);
  if (!out.ok()) return err(invalid_args(key, call.name, out.message()));
  return out;
}

}  // namespace qx::ipc
