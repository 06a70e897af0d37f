/*
 * Maps user text to names one character at a time, where each UTF-8 sequence counts as a single
 * character. Only the single-byte characters a filter keeps pass through unchanged.
 */
#include "db/name_filters.h"

namespace qx::db {

namespace {

// Length of the UTF-8 sequence starting at `i`; a stray byte counts as one character.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  if (b >= 0xF0 && b < 0xF8)
    len = 4;
  else if (b >= 0xE0)
    len = 3;
  else if (b >= 0xC0)
    len = 2;
  // A lead byte of 0xF8 or more, a cut-off tail or a bad continuation byte counts as one stray
  // byte; for example, 0xC3 followed by 'A' gives 1.
  if (b >= 0xF8 || i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <typename Keep>
std::string filter(std::string_view text, char replacement, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = char_len(text, i);
    // A multi-byte character yields one replacement, so "é" (two bytes) becomes a single "-" in
    // slugify.
    out += (n == 1 && keep(text[i])) ? text[i] : replacement;
    i += n;
  }
  return out;
}

}  // namespace

std::string slugify(std::string_view text) {
  return filter(text, '-', ascii_alnum);
}

std::string sanitize_file_name(std::string_view text) {
  return filter(text, '_', [](char c) {
    return ascii_alnum(c) || c == ' ' || c == '_' || c == '-' || c == '.';
  });
}

}  // namespace qx::db
