#pragma once
// Text helpers shared by every subsystem. All texts are UTF-8.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qx::text {

// Removes leading and trailing Unicode White_Space characters.
std::string trim(std::string_view s);
// The parts between runs of Unicode White_Space, never empty; an invalid byte
// counts as part of a word.
std::vector<std::string> split_whitespace(std::string_view s);
// Full Unicode lower-casing (root locale, multi-character mappings included).
std::string to_lower(std::string_view s);
// Full Unicode upper-casing (root locale; "ß" becomes "SS").
std::string to_upper(std::string_view s);
// Lower-cases A-Z only; every other byte stays.
std::string to_lower_ascii(std::string_view s);
std::string to_upper_ascii(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
// Number of Unicode scalar values (the input must be valid UTF-8).
std::size_t count_chars(std::string_view s);
bool is_valid_utf8(std::string_view s);
// The first `n` characters (as `count_chars` counts them); never cuts inside one.
std::string_view first_chars(std::string_view s, std::size_t n);
// The longest start of `s` of at most `max` bytes that does not end inside a
// UTF-8 character; bytes that are no UTF-8 are cut where they fall.
std::string_view first_bytes(std::string_view s, std::size_t max);
// What a UTF-8 lead byte promises: how many continuation bytes follow (0 for
// ASCII, -1 for a byte that cannot lead), and the range the first of them must
// lie in (the others lie in 0x80-0xBF).
struct Utf8Lead {
  int more = -1;
  unsigned char low = 0x80, high = 0xBF;
};
Utf8Lead utf8_lead(unsigned char c);
// Appends the UTF-8 encoding of `c` (a scalar value).
void append_utf8(std::string& out, char32_t c);
// Every maximal invalid subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// RFC 3986: unreserved characters stay, every other byte becomes %XX (upper-case hex).
std::string percent_encode(std::string_view s);
// The pieces one after another in one string. Use it in place of a chain of
// operator+ that starts from a temporary: GCC 12 at -O2 reads such a chain as
// writing past the temporary's inline buffer.
std::string concat(std::initializer_list<std::string_view> pieces);
// Lower-case hexadecimal of the bytes.
std::string hex_lower(const unsigned char* data, std::size_t n);
std::string hex_lower(std::string_view bytes);
// Whether every byte is 0-9 or a-f (true for an empty text).
bool is_lower_hex(std::string_view s);
bool is_unicode_whitespace(char32_t c);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);

}  // namespace qx::text
