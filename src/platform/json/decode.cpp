/*
 * Turns parsed Node values into typed results, each reader checking the Node's kind and otherwise
 * returning the fixed error texts. The integer readers share one range-checked template over the
 * Int and Uint kinds that the parser keeps apart. read_struct drives a table of Field entries: it
 * hands each matching member to its read callback and, afterwards, runs missing for each absent
 * key or fails when the field has none.
 */
#include "platform/json/decode.h"

#include <limits>

namespace qx::json {

Error invalid_type(const Node& found, std::string_view expected) {
  return err("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

namespace {

Error invalid_value(const Node& found, std::string_view expected) {
  return err("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

// Integers only: a number written with a fraction or exponent is the wrong type.
template <typename T>
Result<T> read_integer(const Node& n, std::string_view name) {
  if (n.kind == Node::Kind::Uint) {
    // A Uint may be above int64's range, so it is compared as uint64 against T's maximum; 300 read
    // as u8 exceeds 255 and is refused.
    if (n.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return invalid_value(n, name);
    return static_cast<T>(n.unsigned_);
  }
  if (n.kind == Node::Kind::Int) {
    // The lower bound is compared in int64, where an unsigned T's minimum is 0, so -1 fails for
    // u32. The upper bound goes through uint64 because T may be uint64, whose maximum does not fit
    // in int64; for example, 3000000000 fails for i32.
    if (n.integer < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (n.integer > 0 && static_cast<std::uint64_t>(n.integer) >
                              static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return invalid_value(n, name);
    return static_cast<T>(n.integer);
  }
  return invalid_type(n, name);
}

}  // namespace

Result<std::string> read_string(const Node& n) {
  if (!n.is_string()) return invalid_type(n, "a string");
  return n.string;
}

Result<std::optional<std::string>> read_optional_string(const Node& n) {
  if (n.is_null()) return std::optional<std::string>();
  if (!n.is_string()) return invalid_type(n, "a string");
  return std::optional<std::string>(n.string);
}

Result<bool> read_bool(const Node& n) {
  if (n.kind != Node::Kind::Bool) return invalid_type(n, "a boolean");
  return n.boolean;
}

Result<std::uint8_t> read_u8(const Node& n) {
  return read_integer<std::uint8_t>(n, "u8");
}
Result<std::uint16_t> read_u16(const Node& n) {
  return read_integer<std::uint16_t>(n, "u16");
}
Result<std::uint32_t> read_u32(const Node& n) {
  return read_integer<std::uint32_t>(n, "u32");
}
Result<std::uint64_t> read_u64(const Node& n) {
  return read_integer<std::uint64_t>(n, "u64");
}
Result<std::int32_t> read_i32(const Node& n) {
  return read_integer<std::int32_t>(n, "i32");
}
Result<std::int64_t> read_i64(const Node& n) {
  return read_integer<std::int64_t>(n, "i64");
}

Result<double> read_f64(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Float:
      return n.floating;
    case Node::Kind::Int:
      return static_cast<double>(n.integer);
    // A u64 above 2^53 rounds to the nearest double.
    case Node::Kind::Uint:
      return static_cast<double>(n.unsigned_);
    default:
      return invalid_type(n, "f64");
  }
}

Result<std::vector<std::string>> read_string_list(const Node& n) {
  return read_list<std::string>(n, read_string);
}

Result<std::unordered_map<std::string, std::string>> read_string_map(const Node& n) {
  if (!n.is_object()) return invalid_type(n, "a map");
  std::unordered_map<std::string, std::string> out;
  // The first non-string value stops the loop with its error.
  for (const auto& [k, v] : n.members) out[k] = QX_TRY(read_string(v));
  return out;
}

Status read_struct(const Node& n, std::string_view struct_name, std::span<const Field> fields) {
  const std::string name = "struct " + std::string(struct_name);
  // Array form: fields take elements by position and missing never runs, so every field needs an
  // element; 2 items for 3 fields gives "invalid length 2, expected struct X with 3 elements".
  if (n.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= n.items.size())
        return err("invalid length " + std::to_string(n.items.size()) + ", expected " + name +
                   " with " + std::to_string(fields.size()) + " elements");
      QX_TRY(fields[i].read(n.items[i]));
    }
    // Extra elements are refused only after every field has read its own, so a field's read error
    // is reported first.
    if (n.items.size() > fields.size())
      return err("invalid length " + std::to_string(n.items.size()) +
                 ", expected fewer elements in array");
    return ok();
  }
  if (!n.is_object()) return invalid_type(n, name);
  // seen marks the fields already matched. A key that matches no field is skipped, and a key
  // repeated in the Node's member list is refused at its second occurrence.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : n.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (seen[i]) return err("duplicate field `" + key + "`");
      seen[i] = true;
      QX_TRY(fields[i].read(value));
      break;
    }
  }
  // Runs after all members, so a read error is reported before any missing field. A field with a
  // null missing is required and fails here; any other runs missing to set its default.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (!fields[i].missing) return err("missing field `" + std::string(fields[i].key) + "`");
    fields[i].missing();
  }
  return ok();
}

}  // namespace qx::json
