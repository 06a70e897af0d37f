#include "platform/shown_text.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::optional<Window> read_head(const fs::Path& path, std::size_t max) {
  auto fd = fs::open_regular_file(path, fs::SourceLinks::Follow);
  if (!fd) return std::nullopt;
  // One byte more tells whether the file goes on, and whether the last byte
  // kept is inside a character.
  auto bytes = read_at(fd->get(), 0, max + 1);
  if (!bytes) return std::nullopt;
  Window w;
  w.to_end = bytes->size() <= max;
  if (!w.to_end) bytes->resize(text::first_bytes(*bytes, max).size());
  w.bytes = std::move(*bytes);
  return w;
}

std::optional<Window> read_tail(const fs::Path& path, std::size_t max) {
  auto fd = fs::open_regular_file(path, fs::SourceLinks::Follow);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t offset = size > max ? size - max : 0;
  // A file that grows meanwhile is read to where it ended when measured.
  auto bytes = read_at(fd->get(), offset, static_cast<std::size_t>(size - offset));
  if (!bytes) return std::nullopt;
  Window w;
  w.from_start = offset == 0;
  if (!w.from_start) {
    std::size_t skip = 0;
    while (skip < 3 && skip < bytes->size() && is_continuation((*bytes)[skip])) ++skip;
    bytes->erase(0, skip);
  }
  w.bytes = std::move(*bytes);
  return w;
}

std::vector<Line> lines_of(const Window& window) {
  const std::string_view s = window.bytes;
  std::vector<Line> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const bool first = at == 0 && !window.from_start;
    const std::size_t nl = s.find('\n', at);
    if (nl == std::string_view::npos) {
      out.push_back({s.substr(at), first, !window.to_end});
      break;
    }
    std::string_view line = s.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back({line, first, false});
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
