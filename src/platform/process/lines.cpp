#include "platform/process/lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qx::process {

namespace {

void deliver(std::string_view line, const std::function<void(std::string_view)>& on_line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  on_line(line);
}

// Where a piece cut from an over-long line ends: before a UTF-8 sequence that
// the piece holds only the start of, so both pieces stay readable text. Bytes
// that are no UTF-8 are cut where they fall; a piece keeps at least one byte.
std::size_t piece_end(std::string_view piece) {
  const std::size_t n = piece.size();
  for (std::size_t back = 1; back <= 3 && back < n; ++back) {
    const auto c = static_cast<unsigned char>(piece[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its start lies further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

enum class Wait { Readable, Stopped, Failed };

// Waits until `fd` has something to read (or has ended) or `stop_fd` is readable.
Wait wait_readable(int fd, int stop_fd) {
  for (;;) {
    pollfd p[2] = {{stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::Failed;
    // The stop wins over output still coming: a game that never stops writing
    // would otherwise hold its reader for ever.
    if (p[0].revents != 0) return Wait::Stopped;
    // Whatever else poll says (data, the end, an error) the read tells.
    return Wait::Readable;
  }
}

}  // namespace

Status read_lines(int fd, const std::function<void(std::string_view)>& on_line,
                  std::size_t max_line, int stop_fd) {
  if (max_line == 0) max_line = 1;
  std::string pending;
  char buf[16384];
  for (;;) {
    if (stop_fd >= 0) {
      const Wait w = wait_readable(fd, stop_fd);
      if (w != Wait::Readable) {
        const int saved = errno;
        if (!pending.empty()) deliver(pending, on_line);
        if (w == Wait::Failed) return os_error(saved);
        return ok();
      }
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      if (!pending.empty()) deliver(pending, on_line);
      if (n < 0) return os_error(saved);
      return ok();
    }
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      const auto take = nl == std::string_view::npos ? chunk.size() : nl;
      const auto room = max_line - pending.size();
      if (take > room) {
        // The line outgrows the limit: hand over what fits and go on; a
        // character cut in two starts the next piece.
        pending.append(chunk.substr(0, room));
        chunk.remove_prefix(room);
        const std::size_t end = piece_end(pending);
        deliver(std::string_view(pending).substr(0, end), on_line);
        pending.erase(0, end);
        continue;
      }
      pending.append(chunk.substr(0, take));
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      deliver(pending, on_line);
      pending.clear();
    }
  }
}

}  // namespace qx::process
