#include "platform/json/depth.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/json/node.h"

namespace qx::json {

namespace {

// What one part of a free-form value costs in memory (a 64-bit build, the
// library's map and vector, the allocator's headers and rounding).
constexpr std::uint64_t kTreeRootCost = 16;
// An array element's slot: a vector may hold twice the slots it uses, and
// the buffers it outgrew stay with the allocator.
constexpr std::uint64_t kTreeElementCost = 48;
// A member's map node: links, key, value slot.
constexpr std::uint64_t kTreeMemberCost = 96;
constexpr std::uint64_t kTreeObjectCost = 64;  // the map itself, in its own block
constexpr std::uint64_t kTreeArrayCost = 32;   // the vector itself, in its own block
constexpr std::uint64_t kTreeStringCost = 48;  // a string value's own block
// A text longer than this leaves the string's inline buffer for a block of its own.
constexpr std::size_t kTreeInlineText = 15;
constexpr std::uint64_t kTreeTextBlockCost = 32;
// A Node tree keeps a string in its Node and each value in its parent's
// vector, which may hold twice the slots it uses beside the outgrown buffers.
constexpr std::uint64_t kNodeElementCost = 3 * sizeof(Node);
constexpr std::uint64_t kNodeMemberCost = 3 * sizeof(Node::Member);

bool json_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '+' || c == '-';
}
bool json_scalar_start(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == 't' || c == 'f' || c == 'n';
}

std::uint64_t count_less(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

}  // namespace

TextShape text_shape(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  bool after_token = false;
  std::size_t string_start = 0;
  std::uint64_t objects = 0, arrays = 0, strings = 0, members = 0, scalars = 0, long_texts = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        if (const std::size_t length = i - string_start; length > kTreeInlineText)
          long_texts += length + kTreeTextBlockCost;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        string_start = i + 1;
        ++strings;
        break;
      case '[':
      case '{':
        ++(c == '[' ? arrays : objects);
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ':':
        ++members;
        break;
      default:
        // A number or a literal starts where no other token character stands before it.
        if (!after_token && json_scalar_start(c)) ++scalars;
        break;
    }
    after_token = json_token_char(c);
  }
  // Each member's key is a string, its value a value; every other value but the
  // root is an array's element.
  const std::uint64_t string_values = count_less(strings, members);
  const std::uint64_t values = objects + arrays + scalars + string_values;
  const std::uint64_t elements = count_less(values, members + 1);
  TextShape out;
  out.depth = deepest;
  out.tree_bytes = kTreeRootCost + elements * kTreeElementCost + members * kTreeMemberCost +
                   objects * kTreeObjectCost + arrays * kTreeArrayCost +
                   string_values * kTreeStringCost + long_texts;
  out.node_bytes =
      sizeof(Node) + elements * kNodeElementCost + members * kNodeMemberCost + long_texts;
  return out;
}

int text_depth(std::string_view text) {
  return text_shape(text).depth;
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
