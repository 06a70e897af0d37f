#pragma once
// Strict JSON text parsing for typed records: exactly one value, surrounded
// only by spaces, tabs, line feeds and carriage returns; no byte-order mark;
// arrays and objects nested at most `kMaxDepth` levels (the root is level 1).

#include <cstdint>
#include <string_view>

#include "platform/json/node.h"
#include "platform/result.h"

namespace qx::json {

inline constexpr int kMaxDepth = 127;

Result<Node> parse(std::string_view text);

// Whether a text of our own files (the store, the stored tokens), read whole
// into a Node tree, keeps to its kind's bound: at most `cap` bytes, and a
// tree of at most value_budget(cap) (value.h, text_shape's node_bytes), the
// budget of the largest such text whatever this one's size. So the cap alone
// sets what a read may take, and a file this launcher wrote within it reads back.
bool within_own_file_bound(std::string_view text, std::uint64_t cap);

}  // namespace qx::json
