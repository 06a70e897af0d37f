/*
 * Maps loader ids to the names players know and keeps only the ASCII digits of a text. A loader id
 * outside the known set is trimmed and lower-cased, and only its first UTF-8 character is
 * upper-cased.
 */
#include "discord_rpc/loader_names.h"

#include "platform/text.h"

namespace qx::discord_rpc {

namespace {

// Length in bytes of the UTF-8 sequence that starts `s` (1 for a stray byte).
std::size_t first_char_size(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s.front());
  // Lead bytes below 0x80 take one byte, 0xC0 to 0xDF two, 0xE0 to 0xEF three and 0xF0 upward
  // four; a continuation byte counts as one, and a cut-off sequence is capped at the text's size.
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n > s.size() ? s.size() : n;
}

}  // namespace

std::string loader_display_name(std::string_view loader_id) {
  const std::string id = text::to_lower_ascii(text::trim(loader_id));
  if (id.empty() || id == "vanilla") return "Vanilla";
  if (id == "forge") return "Forge";
  if (id == "neoforge") return "NeoForge";
  if (id == "fabric") return "Fabric";
  if (id == "quilt") return "Quilt";
  // id is not empty here, since an empty id already returned "Vanilla"; "liteloader" becomes "L"
  // plus "iteloader".
  const std::size_t first = first_char_size(id);
  return text::to_upper(std::string_view(id).substr(0, first)) + id.substr(first);
}

std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

}  // namespace qx::discord_rpc
