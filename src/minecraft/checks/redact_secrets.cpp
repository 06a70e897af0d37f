#include "minecraft/checks/redact_secrets.h"

#include <algorithm>
#include <vector>

namespace qx::minecraft {
namespace {

constexpr std::string_view kTokenFlag = "--accessToken";
constexpr std::string_view kJwtStart = "eyJ";

bool is_base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_jwt_char(char c) {
  return is_base64url(c) || c == '.';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// What a token of any form is written with: printable ASCII but the blank.
bool is_token_char(char c) {
  return c > ' ' && c < '\x7f';
}

// A run of bytes to mask, [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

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

// The flag's words and the JWT-shaped texts of `s`.
void add_secrets(std::string_view s, std::vector<Span>& out) {
  std::size_t i = 0;
  for (std::size_t hit; (hit = s.find(kTokenFlag, i)) != std::string_view::npos;) {
    const std::size_t flag_end = hit + kTokenFlag.size();
    const auto [word, length] = token_word_after(s, flag_end);
    if (length == 0) {
      i = flag_end;
      continue;
    }
    out.push_back({word, word + length});
    i = word + length;
  }
  i = 0;
  for (std::size_t hit; (hit = s.find(kJwtStart, i)) != std::string_view::npos;) {
    if (const std::size_t n = jwt_at(s, hit); n > 0) {
      out.push_back({hit, hit + n});
      i = hit + n;
    } else {
      i = hit + kJwtStart.size();
    }
  }
}

// `s` begins where its line may not: its first word may be the rest of a
// token, and when it may be the end of the flag (or `s` begins with blanks
// that may follow the flag), the word after it may be the flag's word.
void add_unknown_start(std::string_view s, std::vector<Span>& out) {
  std::size_t lead = 0;
  while (lead < s.size() && is_token_char(s[lead])) ++lead;
  if (lead > 0) out.push_back({0, lead});
  const bool after_flag =
      lead > 0 ? kTokenFlag.ends_with(s.substr(0, lead)) : !s.empty() && is_blank(s.front());
  if (!after_flag) return;
  std::size_t word = lead;
  while (word < s.size() && is_blank(s[word])) ++word;
  std::size_t end = word;
  while (end < s.size() && !is_blank(s[end])) ++end;
  if (end > word) out.push_back({word, end});
}

// `s` ends where its line does not: a JWT-shaped text may begin in its last
// run of the JWT alphabet and go on past the end.
void add_unknown_end(std::string_view s, std::vector<Span>& out) {
  std::size_t run = s.size();
  while (run > 0 && is_jwt_char(s[run - 1])) --run;
  if (const std::size_t hit = s.find(kJwtStart, run); hit != std::string_view::npos)
    out.push_back({hit, s.size()});
}

// `s` from `from` on, every byte of a span there masked: each run of spans
// that meet becomes one "<redacted>".
std::string masked(std::string_view s, std::size_t from, std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(s.size() - from);
  std::size_t at = from;
  for (std::size_t k = 0; k < spans.size();) {
    std::size_t begin = spans[k].begin;
    std::size_t end = spans[k].end;
    for (++k; k < spans.size() && spans[k].begin <= end; ++k) end = std::max(end, spans[k].end);
    if (end <= at) continue;
    begin = std::max(begin, at);
    out.append(s.substr(at, begin - at));
    out.append(kRedacted);
    at = end;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view line) {
  std::vector<Span> spans;
  add_secrets(line, spans);
  return masked(line, 0, std::move(spans));
}

std::string redact_secrets(const shown::Line& line) {
  std::string read;
  std::string_view s = line.text;
  if (line.cut_before && !line.before.empty()) {
    read.reserve(line.before.size() + line.text.size());
    read.append(line.before).append(line.text);
    s = read;
  }
  std::vector<Span> spans;
  add_secrets(s, spans);
  if (line.cut_before && !line.before_from_line_start) add_unknown_start(s, spans);
  if (line.cut_after || line.unfinished) add_unknown_end(s, spans);
  return masked(s, s.size() - line.text.size(), std::move(spans));
}

std::string redacted_line_text(const shown::Line& line) {
  return shown::line_text(redact_secrets(line), line.cut_before, line.cut_after);
}

std::string redact_cut_end(std::string_view head) {
  std::vector<Span> spans;
  add_unknown_end(head, spans);
  return masked(head, 0, std::move(spans));
}

}  // namespace qx::minecraft
