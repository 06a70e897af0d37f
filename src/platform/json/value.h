#pragma once
// Free-form JSON from outside the process (network answers, files other
// programs wrote): parsed only when it is nested no deeper than the page's own
// messages may be, since the library copies and destroys values recursively
// and a deep enough text would overflow a thread's stack.

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/result.h"

namespace qx::json {

// The value of `text`, or "<what>: <the parser's sentence>" (the sentence alone
// when `what` is empty), also for a text nested deeper than kMaxDepth levels.
Result<nlohmann::json> parse_value(std::string_view text, std::string_view what);

}  // namespace qx::json
