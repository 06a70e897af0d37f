#pragma once
// The texts of the Discord presence: loader names, digit filtering and the
// fitting of a text into what Discord accepts (2 to 128 bytes; we keep 126
// characters).

#include <string>
#include <string_view>

namespace qx::discord {

// Trimmed; shorter than 2 bytes gains one space; else its first 126 characters.
std::string fit_presence_text(std::string_view text);
// "Vanilla", "Forge", "NeoForge", "Fabric", "Quilt", else the trimmed id in
// ASCII lower case with its first character upper-cased (Unicode mapping).
std::string loader_display_name(std::string_view loader_id);
// The ASCII digits of `text`, in order.
std::string digits_only(std::string_view text);

}  // namespace qx::discord
