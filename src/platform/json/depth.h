#pragma once
// Nesting depth of JSON, measured without recursion so that outside input of any
// depth can be measured safely (a scalar is depth 0, "[]" is 1, "[[]]" is 2).

#include <nlohmann/json.hpp>
#include <string_view>

namespace qx::json {

// The deepest nesting of arrays and objects in `text`, counting brackets outside
// strings; a text that is not JSON gets a number that means nothing but stays finite.
int text_depth(std::string_view text);

// The same for a parsed value.
int value_depth(const nlohmann::json& value);
int value_depth(const nlohmann::ordered_json& value);

}  // namespace qx::json
