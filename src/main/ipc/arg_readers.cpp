/*
 * Converts members of a call's arguments object into typed values for the command table's
 * parameters. Each public reader pairs read_required or read_optional with a converter such as
 * as_text or as_unsigned that returns only the inner error text; the wrapper adds the key and
 * command name, so every failure reads as one invalid_args message. Byte arrays the shell lifted
 * out of the message skip the converters and are copied out directly.
 */
#include "main/ipc/arg_readers.h"

#include <limits>

#include "main/ipc/json_mismatch.h"

namespace qx::ipc {

// With key id, command profiles_remove and inner text X this gives: invalid args `id` for command
// `profiles_remove`: X.
std::string invalid_args(std::string_view key, std::string_view name, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) +
         "`: " + std::string(inner);
}

std::string missing_key(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string unnamed_argument(std::string_view name) {
  return "command " + std::string(name) + " has an argument with no name with a non-optional value";
}

namespace {

using Json = nlohmann::json;

// The optional counterpart of read_required: a raw body still fails, but a missing member or a
// JSON null gives an empty optional without calling convert, and no empty-key check is made.
template <typename T, typename Convert>
Result<std::optional<T>> read_optional(const CommandCall& call, std::string_view key,
                                       Convert&& convert) {
  if (call.is_raw()) return err(invalid_args(key, call.name, bytes_payload(call.name, key)));
  const Json* value = call.member(key);
  if (value == nullptr || value->is_null()) return std::optional<T>();
  Result<T> out = convert(*value);
  if (!out.ok()) return err(invalid_args(key, call.name, out.message()));
  return std::optional<T>(std::move(*out));
}

Result<std::string> as_text(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> as_bool(const Json& v) {
  if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Integers only: a float is a type error even when it holds a whole number,
// a negative or too large integer is a value error.
template <typename U>
Result<U> as_unsigned(const Json& v, std::string_view expected) {
  if (!v.is_number_integer()) return err(invalid_type(v, expected));
  // Parsed text holds non-negative integers unsigned; values built in code may
  // hold them signed.
  if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return err(invalid_value(v, expected));
  const auto n = v.get<std::uint64_t>();
  // For U = uint8_t, 255 passes and 256 fails as a value error against "u8"; for U = uint64_t this
  // check never fires, since n cannot exceed the maximum.
  if (n > std::numeric_limits<U>::max()) return err(invalid_value(v, expected));
  return static_cast<U>(n);
}

Result<std::uint32_t> as_u32(const Json& v) {
  return as_unsigned<std::uint32_t>(v, "u32");
}
Result<std::uint64_t> as_u64(const Json& v) {
  return as_unsigned<std::uint64_t>(v, "u64");
}

// Stops at the first non-string element, and the whole list fails with that element's type error.
Result<std::vector<std::string>> as_text_list(const Json& v) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    if (!element.is_string()) return err(invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<Bytes> as_bytes(const Json& v) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  Bytes out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto byte = as_unsigned<std::uint8_t>(element, "u8");
    // The element's own error is passed up as is; read_required then adds the key and command
    // once, so the message does not say which index failed.
    if (!byte.ok()) return std::move(byte).error();
    out.push_back(*byte);
  }
  return out;
}

}  // namespace

Result<std::string> read_text(const CommandCall& call, std::string_view key) {
  return read_required<std::string>(call, key, as_text);
}
Result<std::optional<std::string>> read_optional_text(const CommandCall& call,
                                                      std::string_view key) {
  return read_optional<std::string>(call, key, as_text);
}
Result<std::vector<std::string>> read_text_list(const CommandCall& call, std::string_view key) {
  return read_required<std::vector<std::string>>(call, key, as_text_list);
}
// A byte array lifted out of the message text is already bytes: every value
// in it was a plain integer 0..255, so it reads as the array would have.
Result<Bytes> read_bytes(const CommandCall& call, std::string_view key) {
  // Only a non-empty key looks for lifted bytes; an empty key falls through to read_required,
  // which reports it as an unnamed argument.
  if (const Bytes* lifted = key.empty() ? nullptr : call.lifted_bytes(key)) return *lifted;
  return read_required<Bytes>(call, key, as_bytes);
}
Result<std::optional<Bytes>> read_optional_bytes(const CommandCall& call, std::string_view key) {
  if (const Bytes* lifted = call.lifted_bytes(key)) return std::optional<Bytes>(*lifted);
  return read_optional<Bytes>(call, key, as_bytes);
}
Result<bool> read_bool(const CommandCall& call, std::string_view key) {
  return read_required<bool>(call, key, as_bool);
}
Result<std::optional<bool>> read_optional_bool(const CommandCall& call, std::string_view key) {
  return read_optional<bool>(call, key, as_bool);
}
Result<std::uint32_t> read_u32(const CommandCall& call, std::string_view key) {
  return read_required<std::uint32_t>(call, key, as_u32);
}
Result<std::optional<std::uint32_t>> read_optional_u32(const CommandCall& call,
                                                       std::string_view key) {
  return read_optional<std::uint32_t>(call, key, as_u32);
}
Result<std::uint64_t> read_u64(const CommandCall& call, std::string_view key) {
  return read_required<std::uint64_t>(call, key, as_u64);
}
Result<nlohmann::json> read_json_value(const CommandCall& call, std::string_view key) {
  // The identity conversion: any member that is present, null included, is returned as it stands,
  // and only a missing member or a raw body fails.
  return read_required<nlohmann::json>(call, key, [](const Json& v) -> Result<Json> { return v; });
}

Result<db::ProfileRecord> read_profile_record(const CommandCall& call, std::string_view key) {
  return read_required<db::ProfileRecord>(call, key, db::profile_record_from_value);
}

}  // namespace qx::ipc
