#pragma once
// Streaming a child's output line by line (the game's log readers).

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace qx::process {

// Reads `fd` until its end and calls `on_line` for every line, without its
// "\n" and without a "\r" before it. A last line without "\n" is delivered
// too. A line longer than `max_line` bytes is delivered once, as soon as that
// much of it has come, cut to at most `max_line` bytes (never inside a UTF-8
// character) and flagged as cut; the rest of it, to its "\n", is read and
// dropped. So a child that writes huge lines, or never a line feed, holds the
// reader to `max_line` bytes and the caller to one line per line it wrote.
// Blocking: meant for a reader thread of its own. Fails on a read error after
// delivering what came before it. When `stop_fd` is given, reading ends as at
// the end of the input once it becomes readable, even while the writer goes on.
using LineSink = std::function<void(std::string_view line, bool cut)>;
Status read_lines(int fd, const LineSink& on_line, std::size_t max_line = 1 << 20,
                  int stop_fd = -1);

}  // namespace qx::process
