#pragma once
// Streaming a child's output line by line (the game's log readers).

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace qx::process {

// Reads `fd` until its end and calls `on_line` for every line, without its
// "\n" and without a "\r" before it. A last line without "\n" is delivered
// too. A line longer than `max_line` bytes is delivered in pieces of at most
// that size, so a child that never writes a line feed cannot exhaust memory;
// a piece never ends inside a UTF-8 character (that character starts the next).
// Blocking: meant for a reader thread of its own. Fails on a read error after
// delivering what came before it. When `stop_fd` is given, reading ends as at
// the end of the input once it becomes readable, even while the writer goes on.
Status read_lines(int fd, const std::function<void(std::string_view)>& on_line,
                  std::size_t max_line = 1 << 20, int stop_fd = -1);

}  // namespace qx::process
