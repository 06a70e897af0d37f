/*
 * Builds a case-insensitive glob for one extension: each ASCII letter becomes a two-case bracket
 * and glob metacharacters are bracketed to match literally.
 */
#include "recorder_and_import/imports/picker_filters.h"

namespace qx::imports {

std::string any_case_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
      out += '[';
      out += l;
      out += static_cast<char>(l - 'a' + 'A');
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qx::imports
