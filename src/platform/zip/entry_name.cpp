/*
 * Turns stored entry names into UTF-8: flagged names are repaired lossily, unflagged names that
 * already validate pass unchanged, and any others are transcoded byte by byte through a code page
 * 437 table.
 */
#include "platform/zip/entry_name.h"

#include "platform/text.h"

namespace qx::zip {

namespace {
// Code page 437, bytes 0x80..0xFF.
constexpr const char* kCp437High[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};
}  // namespace

std::string cp437_to_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (const char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes below 0x80 match in both encodings; a high byte indexes the table by its offset from
    // 0x80, so 0xA5 selects entry 37.
    if (b < 0x80)
      out += ch;
    else
      out += kCp437High[b - 0x80];
  }
  return out;
}

std::string decode_entry_name(std::string_view raw, bool utf8_flag) {
  if (utf8_flag) return text::lossy_utf8(raw);
  // Checked before the fallback so that valid UTF-8 is never transcoded a second time.
  if (text::is_valid_utf8(raw)) return std::string(raw);
  return cp437_to_utf8(raw);
}

}  // namespace qx::zip
