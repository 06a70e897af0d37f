#pragma once
// The three written forms shared by every record: pretty text for the store
// file, compact text for command results, and sorted values for results that
// are built as JSON values. Writing never fails: text that is not valid UTF-8
// is written with replacement characters.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qx::db {

inline std::string pretty_text(const nlohmann::ordered_json& j) {
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
inline std::string compact_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
inline std::string compact_text(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
// Declared order to byte order: the value form of a typed record.
inline nlohmann::json sorted_value(const nlohmann::ordered_json& j) {
  return nlohmann::json(j);
}

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& v) {
  if (!v) return nullptr;
  return *v;
}

}  // namespace qx::db
