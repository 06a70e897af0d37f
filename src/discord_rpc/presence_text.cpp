#include "discord_rpc/presence_text.h"

#include "platform/text.h"

namespace qx::discord {

std::string fit_presence_text(std::string_view text) {
  std::string trimmed = text::trim(text);
  if (trimmed.size() < 2) return trimmed + " ";
  return std::string(text::first_chars(trimmed, 126));
}

std::string loader_display_name(std::string_view loader_id) {
  const std::string id = text::to_lower_ascii(text::trim(loader_id));
  if (id.empty() || id == "vanilla") return "Vanilla";
  if (id == "forge") return "Forge";
  if (id == "neoforge") return "NeoForge";
  if (id == "fabric") return "Fabric";
  if (id == "quilt") return "Quilt";
  const std::string_view first = text::first_chars(id, 1);
  return text::to_upper(first) + id.substr(first.size());
}

std::string digits_only(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

}  // namespace qx::discord
