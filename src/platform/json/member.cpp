/*
 * Reads members of outside JSON without throwing. find_member looks only into objects, member
 * turns an absent result into one shared null, and the typed readers build on member, so every
 * missing or mistyped value ends as null or empty.
 */
#include "platform/json/member.h"

namespace qx::json {

namespace {
// The null returned by reference for every absent member; it lives for the whole program, so the
// reference stays valid.
const nlohmann::json kNull;
}  // namespace

const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* found = find_member(object, key);
  return found != nullptr ? *found : kNull;
}

const nlohmann::json& member_at(const nlohmann::json& object,
                                std::initializer_list<std::string_view> keys) {
  const nlohmann::json* at = &object;
  for (const std::string_view k : keys) at = &member(*at, k);
  return *at;
}

const std::string* string_ref(const nlohmann::json& object, std::string_view key) {
  return member(object, key).get_ptr<const std::string*>();
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
  if (const std::string* s = string_ref(object, key)) return *s;
  return std::nullopt;
}

std::optional<std::uint64_t> size_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& v = member(object, key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A signed integer counts only when it is not negative, and a float such as 3.0 is refused.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace qx::json
