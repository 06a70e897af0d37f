#include "main/ipc/json_mismatch.h"

#include "platform/json/node.h"

namespace qx::ipc {

// The same wording as the typed record reader, so that an argument and a
// record field that do not fit read alike.
std::string describe_value(const nlohmann::json& value) {
  return json::describe(json::from_value(value));
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_value(found) + ", expected " + std::string(expected);
}

}  // namespace qx::ipc
