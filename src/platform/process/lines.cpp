#include "platform/process/lines.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/text.h"

namespace qx::process {

namespace {

// A whole line as read, "\r" and all: cut when it is still too long without its "\r".
void deliver(std::string_view line, std::size_t max_line, const LineSink& on_line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() <= max_line)
    on_line(line, false);
  else
    on_line(text::first_bytes(line, max_line), true);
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

Status read_lines(int fd, const LineSink& on_line, std::size_t max_line, int stop_fd) {
  if (max_line == 0) max_line = 1;
  // One byte more than a line may keep: the "\r" of a line that fits.
  const std::size_t held_max = max_line + 1;
  std::string pending;
  pending.reserve(std::min<std::size_t>(held_max, 1 << 16));
  // Past the bound: the line was delivered cut and its rest is dropped.
  bool skipping = false;
  char buf[16384];
  const auto finish = [&] {
    if (!skipping && !pending.empty()) deliver(pending, max_line, on_line);
  };
  for (;;) {
    if (stop_fd >= 0) {
      const Wait w = wait_readable(fd, stop_fd);
      if (w != Wait::Readable) {
        const int saved = errno;
        finish();
        if (w == Wait::Failed) return os_error(saved);
        return ok();
      }
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      finish();
      if (n < 0) return os_error(saved);
      return ok();
    }
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      if (skipping) {
        if (nl == std::string_view::npos) break;
        chunk.remove_prefix(nl + 1);
        skipping = false;
        continue;
      }
      const auto take = nl == std::string_view::npos ? chunk.size() : nl;
      const auto room = held_max - pending.size();
      if (take > room) {
        // Longer than the bound even without a "\r": deliver what may be
        // shown now, without waiting for a line feed that may never come.
        pending.append(chunk.substr(0, room));
        on_line(text::first_bytes(pending, max_line), true);
        pending.clear();
        chunk.remove_prefix(room);
        skipping = true;
        continue;
      }
      pending.append(chunk.substr(0, take));
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      deliver(pending, max_line, on_line);
      pending.clear();
    }
  }
}

}  // namespace qx::process
