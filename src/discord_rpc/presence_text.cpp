/*
 * Trims a text, pads one under 2 bytes with a space, and keeps at most its first 126 characters.
 */
#include "discord_rpc/presence_text.h"

#include "platform/text.h"

namespace qx::discord_rpc {

std::string fit_presence_text(std::string_view text) {
  std::string trimmed = text::trim(text);
  if (trimmed.size() < 2) return trimmed + " ";
  return std::string(text::first_chars(trimmed, 126));
}

}  // namespace qx::discord_rpc
