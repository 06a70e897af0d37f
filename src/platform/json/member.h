#pragma once
// Member lookup in outside JSON of any shape.

#include <nlohmann/json.hpp>
#include <string_view>

namespace qx::json {

// The member `key` of `object`; null when `object` is not an object or has no such member.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace qx::json
