#include "minecraft/checks/redact_secrets.h"

namespace qx::minecraft {
namespace {

constexpr std::string_view kTokenFlag = "--accessToken";

bool is_base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The length of a run of base64url characters starting at `i`.
std::size_t run_at(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && is_base64url(s[i + n])) ++n;
  return n;
}

// The length of a JWT-shaped text starting at `i` (which holds "eyJ"), or 0:
// header and payload are non-empty, the signature may be empty (unsigned tokens).
std::size_t jwt_at(std::string_view s, std::size_t i) {
  const std::size_t header = run_at(s, i);
  std::size_t at = i + header;
  if (header < 4 || at >= s.size() || s[at] != '.') return 0;
  const std::size_t payload = run_at(s, at + 1);
  at += 1 + payload;
  if (payload == 0 || at >= s.size() || s[at] != '.') return 0;
  at += 1 + run_at(s, at + 1);
  return at - i;
}

// The token word after "--accessToken" ending at `i`: its start and length, or length 0.
std::pair<std::size_t, std::size_t> token_word_after(std::string_view s, std::size_t i) {
  std::size_t at = i;
  if (at < s.size() && s[at] == '=') {
    ++at;
  } else if (at < s.size() && is_blank(s[at])) {
    while (at < s.size() && is_blank(s[at])) ++at;
  } else {
    return {at, 0};  // a longer option name, not the flag
  }
  std::size_t end = at;
  while (end < s.size() && !is_blank(s[end])) ++end;
  return {at, end - at};
}

std::string redact_jwts(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t hit = s.find("eyJ", i);
    if (hit == std::string_view::npos) break;
    if (const std::size_t n = jwt_at(s, hit); n > 0) {
      out.append(s.substr(i, hit - i));
      out.append(kRedacted);
      i = hit + n;
    } else {
      out.append(s.substr(i, hit + 3 - i));
      i = hit + 3;
    }
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view line) {
  std::string flagged;
  flagged.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t hit = line.find(kTokenFlag, i);
    if (hit == std::string_view::npos) break;
    const std::size_t flag_end = hit + kTokenFlag.size();
    const auto [word, length] = token_word_after(line, flag_end);
    if (length == 0) {
      flagged.append(line.substr(i, flag_end - i));
      i = flag_end;
      continue;
    }
    flagged.append(line.substr(i, word - i));
    flagged.append(kRedacted);
    i = word + length;
  }
  flagged.append(line.substr(i));
  return redact_jwts(flagged);
}

}  // namespace qx::minecraft
