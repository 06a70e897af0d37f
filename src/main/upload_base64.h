#pragma once
// The forgiving base64 reader of staged upload chunks.

#include <optional>
#include <string>
#include <string_view>

namespace qx::uploads {

// Standard alphabet. Blanks (tab, line feed, carriage return, space) and "=" are
// skipped wherever they stand, so padding is neither needed nor checked; bits left
// over at the end are dropped. Any other byte (the URL-safe "-" and "_" too) makes
// the whole chunk invalid: nullopt.
std::optional<std::string> decode_base64_lenient(std::string_view text);

}  // namespace qx::uploads
