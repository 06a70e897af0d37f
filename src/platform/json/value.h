#pragma once
// Free-form JSON from outside the process (network answers, files other
// programs wrote): parsed only when it is nested no deeper than the page's own
// messages may be, since the library copies and destroys values recursively
// and a deep enough text would overflow a thread's stack; and only when the
// value would take at most a bounded multiple of the text's size, since a
// byte cap alone bounds nothing: "[{},{},...]" takes about thirty times its
// bytes as a tree, while real answers, manifests and indexes take four to ten.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/result.h"

namespace qx::json {

// The most memory the value of a text of `bytes` bytes may take.
inline constexpr std::uint64_t kValueBytesPerTextByte = 16;
inline constexpr std::uint64_t kValueBytesFloor = 1ull << 20;
constexpr std::uint64_t value_budget(std::uint64_t bytes) {
  return bytes * kValueBytesPerTextByte + kValueBytesFloor;
}

// The value of `text`, or "<what>: <the parser's sentence>" (the sentence alone
// when `what` is empty), also for a text nested deeper than kMaxDepth levels
// and for one holding more values than value_budget allows.
Result<nlohmann::json> parse_value(std::string_view text, std::string_view what);
// The refusal parse_value gives `text` before parsing it ("<what>: nested
// deeper than 127 levels", "<what>: too many values for a document of N
// bytes"), if any: a reader that words other parse errors its own way still
// gives these as they are.
Status check_value_text(std::string_view text, std::string_view what);

}  // namespace qx::json
