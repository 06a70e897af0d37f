#pragma once
// Strict JSON text parsing for typed records: exactly one value, surrounded
// only by spaces, tabs, line feeds and carriage returns; no byte-order mark;
// arrays and objects nested at most `kMaxDepth` levels (the root is level 1).

#include <string_view>

#include "platform/json/node.h"
#include "platform/result.h"

namespace qx::json {

inline constexpr int kMaxDepth = 127;

Result<Node> parse(std::string_view text);

}  // namespace qx::json
