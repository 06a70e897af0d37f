#include "platform/json/depth.h"

#include <utility>
#include <vector>

namespace qx::json {

int text_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

namespace {

template <class Json>
int depth_of(const Json& value) {
  if (!value.is_structured()) return 0;
  std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
  int deepest = 1;
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& child : *node)
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

int value_depth(const nlohmann::json& value) {
  return depth_of(value);
}
int value_depth(const nlohmann::ordered_json& value) {
  return depth_of(value);
}

}  // namespace qx::json
