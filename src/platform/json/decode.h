#pragma once
// Typed reading of parsed JSON with fixed error texts:
//   missing field `k`             duplicate field `k`
//   invalid type: <found>, expected <what>
//   invalid value: integer `N`, expected u32
//   invalid length N, expected struct X with M elements
// Records accept an object (keys matched exactly, unknown keys skipped) or an
// array of every field in declared order.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/json/node.h"
#include "platform/json/parse.h"
#include "platform/result.h"

namespace qx::json {

Error invalid_type(const Node& found, std::string_view expected);

Result<std::string> read_string(const Node& n);
// null reads as absent.
Result<std::optional<std::string>> read_optional_string(const Node& n);
Result<bool> read_bool(const Node& n);
Result<std::uint8_t> read_u8(const Node& n);
Result<std::uint16_t> read_u16(const Node& n);
Result<std::uint32_t> read_u32(const Node& n);
Result<std::uint64_t> read_u64(const Node& n);
Result<std::int32_t> read_i32(const Node& n);
Result<std::int64_t> read_i64(const Node& n);
// Any number; integers convert.
Result<double> read_f64(const Node& n);
Result<std::vector<std::string>> read_string_list(const Node& n);
// An object whose values are all strings; a repeated key keeps its last value.
Result<std::unordered_map<std::string, std::string>> read_string_map(const Node& n);

template <typename T, typename F>
Result<std::vector<T>> read_list(const Node& n, F&& read_element) {
  if (!n.is_array()) return invalid_type(n, "a sequence");
  std::vector<T> out;
  out.reserve(n.items.size());
  for (const Node& item : n.items) out.push_back(QX_TRY(read_element(item)));
  return out;
}

// One field of a record. `read` stores the value; `missing` runs when the key is
// absent from the object form (null `missing` makes the field required).
struct Field {
  std::string_view key;
  std::function<Status(const Node&)> read;
  std::function<void()> missing;
};

// Reads a record named `struct_name` ("ProfileRecord") into the targets of `fields`.
Status read_struct(const Node& n, std::string_view struct_name, std::span<const Field> fields);

// Helpers for field tables.
template <typename T>
Field required(std::string_view key, T& out, Result<T> (*reader)(const Node&)) {
  return Field{key,
               [&out, reader](const Node& v) -> Status {
                 out = QX_TRY(reader(v));
                 return ok();
               },
               nullptr};
}
// A field whose absence from the object form leaves `fallback`.
template <typename T>
Field defaulted(std::string_view key, T& out, Result<T> (*reader)(const Node&),
                std::type_identity_t<T> fallback) {
  Field f = required(key, out, reader);
  f.missing = [&out, fallback] { out = fallback; };
  return f;
}
inline Field optional_text(std::string_view key, std::optional<std::string>& out) {
  return Field{key,
               [&out](const Node& v) -> Status {
                 out = QX_TRY(read_optional_string(v));
                 return ok();
               },
               [&out] { out.reset(); }};
}
// Any JSON value, kept free-form.
inline Field any_value(std::string_view key, nlohmann::json& out) {
  return Field{key,
               [&out](const Node& v) -> Status {
                 out = to_value(v);
                 return ok();
               },
               nullptr};
}

// Parses `text` and reads it with `reader` (a function of `const Node&`).
template <typename F>
auto read_text(std::string_view text, F&& reader) -> decltype(reader(std::declval<const Node&>())) {
  const Node n = QX_TRY(parse(text));
  return reader(n);
}

}  // namespace qx::json
