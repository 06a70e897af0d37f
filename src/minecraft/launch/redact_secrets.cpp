/*
 * Masks access tokens in one text line in two passes: first the word after each "--accessToken"
 * flag, then every JWT-shaped run in that result. The character tests define white space and the
 * base64url alphabet, jwt_end measures a candidate token, and redact_jwts swaps each confirmed
 * token for kRedacted.
 */
#include "minecraft/launch/redact_secrets.h"

namespace qx::minecraft {

namespace {

constexpr std::string_view kTokenFlag = "--accessToken";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_b64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// End of a JWT starting at `i` (which holds "eyJ"), or npos when the text there
// is not three dotted base64url parts with a non-empty payload.
std::size_t jwt_end(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && is_b64url(s[j])) ++j;
  if (j >= s.size() || s[j] != '.') return std::string_view::npos;
  const std::size_t payload = ++j;
  while (j < s.size() && is_b64url(s[j])) ++j;
  // The payload must hold at least one character, while the signature after the second dot may be
  // empty, so "eyJa.b." still counts as a token.
  if (j == payload || j >= s.size() || s[j] != '.') return std::string_view::npos;
  ++j;
  while (j < s.size() && is_b64url(s[j])) ++j;
  return j;
}

std::string redact_jwts(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    // Only a match at a word boundary counts, so "xeyJa.b.c" is left as it is because the "eyJ"
    // inside a longer base64url run is not a token start.
    const bool word_start = i == 0 || !is_b64url(s[i - 1]);
    if (word_start && s.substr(i, 3) == "eyJ") {
      if (const auto end = jwt_end(s, i); end != std::string_view::npos) {
        out += kRedacted;
        i = end;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    const auto at = line.find(kTokenFlag, i);
    if (at == std::string_view::npos) break;
    std::size_t j = at + kTokenFlag.size();
    out.append(line.substr(i, j - i));
    std::size_t k = j;
    while (k < line.size() && (is_space(line[k]) || (k == j && line[k] == '='))) ++k;
    out.append(line.substr(j, k - j));
    const std::size_t word = k;
    while (k < line.size() && !is_space(line[k])) ++k;
    // A flag at the very end of the line, or followed only by white space, has no word to mask and
    // is copied unchanged.
    if (k > word) out += kRedacted;
    i = k;
  }
  out.append(line.substr(i));
  return redact_jwts(out);
}

}  // namespace qx::minecraft
