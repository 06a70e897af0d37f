#pragma once
// Fitting a text into what Discord accepts for an activity field (2 to 128
// bytes; we keep 126 characters).

#include <string>
#include <string_view>

namespace qx::discord_rpc {

// Trimmed; shorter than 2 bytes gains one space; else its first 126 characters.
std::string fit_presence_text(std::string_view text);

}  // namespace qx::discord_rpc
