#pragma once
// What a JSON text would become, measured without recursion and without
// parsing, so that outside input of any depth and size can be judged safely:
// its nesting depth (a scalar is depth 0, "[]" is 1, "[[]]" is 2) and what a
// free-form value, or the typed readers' tree (node.h), parsed from it would
// take in memory.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace qx::json {

struct TextShape {
  // The deepest nesting of arrays and objects, counting brackets outside strings.
  int depth = 0;
  // The bytes a free-form value of the text would take, estimated from above
  // from its values, members and long texts.
  std::uint64_t tree_bytes = 0;
  // The same for a Node tree, whose every value is a whole Node in its
  // parent's list: two to three times a free-form value's for small values.
  std::uint64_t node_bytes = 0;
};

// Both figures in one pass; a text that is not JSON gets figures that mean
// nothing but stay finite.
TextShape text_shape(std::string_view text);
// The depth alone.
int text_depth(std::string_view text);

// The same depth for a parsed value.
int value_depth(const nlohmann::json& value);
int value_depth(const nlohmann::ordered_json& value);

}  // namespace qx::json
