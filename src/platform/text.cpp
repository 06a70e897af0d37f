/*
 * UTF-8 and ASCII helpers. A private decode step checks one scalar against utf8_lead's ranges and
 * backs trim, split_whitespace, is_valid_utf8 and lossy_utf8. Case mapping and the white-space
 * test go to ICU, while the ASCII variants, counting, cutting, percent encoding and hex work byte
 * by byte. No function keeps state.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace qx::text {

namespace {

// Decodes one scalar at s[i]; returns its length, or 0 for an invalid sequence.
// `max_valid` receives the length of the longest valid prefix (for U+FFFD grouping).
std::size_t decode(std::string_view s, std::size_t i, char32_t& out, std::size_t& max_valid) {
  // Requires i < s.size(); later bytes are read only after the loop's bounds check.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  max_valid = 0;
  if (c < 0x80) {
    out = c;
    return 1;
  }
  const Utf8Lead lead = utf8_lead(c);
  // A byte that utf8_lead marks with a negative count fails at once, with max_valid 0.
  if (lead.more < 0) return 0;
  const auto len = static_cast<std::size_t>(lead.more) + 1;
  const unsigned char lo = lead.low, hi = lead.high;
  // Keeps the lead's payload bits: for "é" (C3 A9) that is 0x03, and the loop then makes (0x03 <<
  // 6) | 0x29 = U+00E9.
  char32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char d = b(k);
    // Only the first continuation gets utf8_lead's narrowed range, which refuses overlong forms,
    // surrogates and values past U+10FFFF; later ones need just 0x80 to 0xBF.
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    cp = (cp << 6) | (d & 0x3F);
    // A sequence cut short by a bad byte or by the string's end reports its well-formed prefix
    // here.
    max_valid = k;
  }
  out = cp;
  return len;
}

}  // namespace

Utf8Lead utf8_lead(unsigned char c) {
  if (c < 0x80) return {0};
  if (c >= 0xC2 && c <= 0xDF) return {1};
  if (c >= 0xE0 && c <= 0xEF)
    return {2, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  if (c >= 0xF0 && c <= 0xF4)
    return {3, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  return {};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ICU's White_Space property also counts no-break and ideographic spaces, not only ASCII blanks.
bool is_unicode_whitespace(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string trim(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  // Forward over leading white space.
  while (begin < end) {
    char32_t c;
    std::size_t mv;
    const std::size_t n = decode(s, begin, c, mv);
    if (n == 0 || !is_unicode_whitespace(c)) break;
    begin += n;
  }
  // Backward: find the start of the last scalar and test it.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t mv;
    const std::size_t n = decode(s, start, c, mv);
    if (n != end - start || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> out;
  std::size_t word = 0;  // start of the current word
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t mv;
    std::size_t n = decode(s, i, c, mv);
    const bool space = n != 0 && is_unicode_whitespace(c);
    // An invalid byte is stepped over singly and stays in the current word, so no bytes are
    // dropped.
    if (n == 0) n = 1;
    if (space) {
      if (i > word) out.emplace_back(s.substr(word, i - word));
      word = i + n;
    }
    i += n;
  }
  if (s.size() > word) out.emplace_back(s.substr(word));
  return out;
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Root-locale mapping is language-neutral and can change the length, so the output size may
  // differ from the input's.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_upper(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  // Bytes of 0x80 and above are kept, so UTF-8 text stays valid.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  // Counts bytes that are not continuations: "é" counts once, and each stray byte once.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n) return s.substr(0, i);
  return s;
}

std::string_view first_bytes(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  const auto continues = [&](std::size_t i) {
    return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  // A continuation byte right after the cut: its character is left out whole.
  std::size_t end = max;
  if (continues(end)) {
    std::size_t lead = end;
    while (lead > 0 && end - lead < 3 && continues(lead - 1)) --lead;
    // Only when a byte of the lead pattern precedes up to three continuations does the cut move
    // before it: "aé" (61 C3 A9) with max 2 gives "a".
    if (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0xC0) end = lead - 1;
  }
  return s.substr(0, end);
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Logs and names are mostly ASCII: skip eight such bytes at a time.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      // No high bit anywhere in the word means eight ASCII bytes; memcpy reads it without
      // alignment demands.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    char32_t c;
    std::size_t mv;
    const std::size_t n = decode(s, i, c, mv);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t max_valid;
    const std::size_t n = decode(s, i, c, max_valid);
    if (n == 0) {
      append_utf8(out, 0xFFFD);
      // For E2 82 41, decode fails at 41 with max_valid 1, so E2 82 become one U+FFFD and 41 is
      // then kept.
      i += max_valid + 1;  // a maximal subpart: the lead byte and the valid continuations
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (std::string_view piece : pieces) out.append(piece);
  return out;
}

// RFC 3986 unreserved characters pass; every other byte becomes %XX in upper-case hex, so a space
// gives %20 and a multi-byte character gives one escape per byte.
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string hex_lower(const unsigned char* data, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first: byte 0xAB gives "ab".
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0xF];
  }
  return out;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// An empty string passes; upper-case hex digits fail.
bool is_lower_hex(std::string_view s) {
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix);
}
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}
bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace qx::text
