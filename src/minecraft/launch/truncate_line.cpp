#include "minecraft/launch/truncate_line.h"

#include "platform/text.h"

namespace qx::minecraft {

namespace {
constexpr std::size_t kMaxChars = 220;
constexpr std::size_t kKeptChars = 217;
}  // namespace

std::string truncate_line(std::string_view line) {
  // Invalid bytes would make the character count and the cut disagree.
  std::string text = text::lossy_utf8(line);
  if (text::count_chars(text) <= kMaxChars) return text;
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == kKeptChars) break;
      ++chars;
    }
  }
  return text.substr(0, i) + "...";
}

}  // namespace qx::minecraft
