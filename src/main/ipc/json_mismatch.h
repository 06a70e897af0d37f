#pragma once
// The JSON reader's own description of a value that does not fit, in the form
// "invalid type: integer `5`, expected a string".

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qx::ipc {

// "integer `5`", "floating point `21.5`", "string \"a\"", "boolean `true`",
// "null", "sequence", "map".
std::string describe_value(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

}  // namespace qx::ipc
