#pragma once
// Member access in outside JSON of any shape: a missing key, a value of another
// type and a parent that is not an object all read as absent, so a reader
// never throws on what a service or another program wrote.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qx::json {

// The member `key` of `object`; a null value when there is none.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
// The same as a pointer; null when there is none.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);
// The value at the end of a chain of member keys; null when any link is missing.
const nlohmann::json& member_at(const nlohmann::json& object,
                                std::initializer_list<std::string_view> keys);
// A member that is a string, else none.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key);
// The same as a pointer into `object` (no copy); null when absent.
const std::string* string_ref(const nlohmann::json& object, std::string_view key);
// A member that is a non-negative integer (a size or a count), else none.
std::optional<std::uint64_t> size_member(const nlohmann::json& object, std::string_view key);

}  // namespace qx::json
