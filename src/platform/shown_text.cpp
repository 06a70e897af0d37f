#include "platform/shown_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/text.h"

namespace qx::shown {

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Reads up to `max` bytes at `offset` (fewer only at the file's end).
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::size_t max) {
  std::string out(max, '\0');
  std::size_t used = 0;
  while (used < max) {
    const ssize_t n = ::pread(fd, out.data() + used, max - used, static_cast<off_t>(offset + used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

// The length of `s` without a character begun at its end but not finished (a
// writer inside one, or a file cut short there). Bytes that are no UTF-8
// stay, to be judged as they are.
std::size_t without_unfinished_end(std::string_view s) {
  std::size_t lead = s.size();
  while (lead > 0 && s.size() - lead < 3 && is_continuation(s[lead - 1])) --lead;
  if (lead == 0) return s.size();
  const text::Utf8Lead promise = text::utf8_lead(static_cast<unsigned char>(s[lead - 1]));
  const std::size_t has = s.size() - lead;
  if (promise.more <= 0 || has >= static_cast<std::size_t>(promise.more)) return s.size();
  if (has > 0) {
    const auto first = static_cast<unsigned char>(s[lead]);
    if (first < promise.low || first > promise.high) return s.size();
  }
  return lead - 1;
}

// Leaves out an unfinished character at the window's end: the window then
// stops short of the file's end.
void trim_unfinished_end(Window& w) {
  const std::size_t whole = without_unfinished_end(w.bytes);
  if (whole == w.bytes.size()) return;
  w.bytes.resize(whole);
  w.to_end = false;
}

}  // namespace

std::optional<Window> read_head(const fs::Path& path, std::size_t max) {
  auto fd = fs::open_regular_file(path, fs::SourceLinks::Follow);
  if (!fd) return std::nullopt;
  // Two bytes more tell whether a line ends right after the window ("\n" or
  // "\r\n"), one more whether the file goes on after that.
  auto bytes = read_at(fd->get(), 0, max + 3);
  if (!bytes) return std::nullopt;
  std::size_t keep = text::first_bytes(*bytes, max).size();
  const std::string_view after = std::string_view(*bytes).substr(keep);
  if (after.starts_with('\n'))
    keep += 1;
  else if (after.starts_with("\r\n"))
    keep += 2;
  Window w;
  w.to_end = keep == bytes->size();
  bytes->resize(keep);
  w.bytes = std::move(*bytes);
  if (w.to_end) trim_unfinished_end(w);
  return w;
}

std::optional<Window> read_tail(const fs::Path& path, std::size_t max) {
  auto fd = fs::open_regular_file(path, fs::SourceLinks::Follow);
  if (!fd) return std::nullopt;
  std::optional<std::string> bytes;
  std::uint64_t offset = 0;
  std::size_t behind = 0;
  for (int tries = 0; tries < 2; ++tries) {
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    offset = size > max ? size - max : 0;
    // The first line's bytes before the window, up to a line's bound, tell
    // where it begins.
    behind = static_cast<std::size_t>(std::min<std::uint64_t>(offset, kLineBytes));
    // A file that grows meanwhile is read to where it ended when measured;
    // one cut short meanwhile is measured again.
    const auto want = static_cast<std::size_t>(size - offset) + behind;
    bytes = read_at(fd->get(), offset - behind, want);
    if (!bytes) return std::nullopt;
    if (bytes->size() == want) break;
  }
  Window w;
  w.from_start = offset == 0;
  std::size_t start = std::min(behind, bytes->size());
  if (!w.from_start) {
    const std::size_t edge = start;
    while (start - edge < 3 && start < bytes->size() && is_continuation((*bytes)[start])) ++start;
    const std::string_view read_before = std::string_view(*bytes).substr(0, start);
    const std::size_t nl = read_before.rfind('\n');
    w.before_from_line_start = nl != std::string_view::npos || offset == behind;
    w.before = read_before.substr(nl == std::string_view::npos ? 0 : nl + 1);
  }
  bytes->erase(0, start);
  w.bytes = std::move(*bytes);
  trim_unfinished_end(w);
  return w;
}

std::vector<Line> lines_of(const Window& window) {
  const std::string_view s = window.bytes;
  std::vector<Line> out;
  std::size_t at = 0;
  // The first line begins before the window unless what was read before it
  // ends a line.
  const bool first_cut =
      !window.from_start && !(window.before.empty() && window.before_from_line_start);
  while (at < s.size()) {
    Line line;
    if (at == 0 && first_cut) {
      line.cut_before = true;
      line.before = window.before;
      line.before_from_line_start = window.before_from_line_start;
    }
    const std::size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) {
      line.text = s.substr(at);
      line.cut_after = !window.to_end;
      line.unfinished = window.to_end;
      out.push_back(line);
      break;
    }
    line.text = s.substr(at, nl - at);
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    out.push_back(line);
    at = nl + 1;
  }
  return out;
}

std::string line_text(std::string_view line, bool cut_before, bool cut_after, std::size_t max) {
  const std::string_view kept = text::first_bytes(line, max);
  std::string out;
  out.reserve(kept.size() + kCutBefore.size() + kCutAfter.size());
  if (cut_before) out += kCutBefore;
  out += kept;
  if (cut_after || kept.size() < line.size()) out += kCutAfter;
  return out;
}

}  // namespace qx::shown
