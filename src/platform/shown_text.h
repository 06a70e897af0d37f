#pragma once
// Reading what another program wrote (a game's output, its log, its crash
// reports) for showing it: only the bytes that can be shown, with a bound per
// line, so that what the page receives stays small whatever the file or the
// stream holds. A line past its bound keeps its start and says that it was
// cut; so does a line the window of bytes read begins or ends inside. What a
// tail window's first line holds before the window is read as well (up to
// kLineBytes), not to be shown but to tell what the window's edge cut.
//
// A window of window_for(n) bytes holds n whole lines of up to kLineBytes each
// (with "\r\n"): for files of ordinary lines the lines read are exactly those
// a whole read would give. Pure functions and plain file reads: any thread.
//
//   const auto tail = shown::read_tail(path, shown::window_for(300));
//   if (tail && text::is_valid_utf8(tail->bytes))
//     for (const shown::Line& l : shown::lines_of(*tail)) out += shown::line_text(l);

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace qx::shown {

// The most of one line that is shown, in bytes.
inline constexpr std::size_t kLineBytes = 4096;
// After a line whose end is not shown, and before one whose start is not.
inline constexpr std::string_view kCutAfter = " [line cut]";
inline constexpr std::string_view kCutBefore = "[line cut] ";

// The bytes that hold `lines` lines of up to kLineBytes bytes, each ended by
// "\r\n", and the one byte before them that tells where the first begins.
constexpr std::size_t window_for(std::size_t lines) {
  return lines * (kLineBytes + 2) + 1;
}

// A run of a file's bytes. A UTF-8 character that the run's edge cuts in two
// is left out whole, at either edge, so the run is valid UTF-8 whenever the
// file is (also while a writer is inside a character at the file's end).
struct Window {
  std::string bytes;
  bool from_start = true;  // begins at the file's start
  bool to_end = true;      // runs to the file's end
  // For a window that does not begin at the file's start: the bytes of its
  // first line that lie before it, as far as they were read, and whether they
  // reach back to that line's start (when not, it may begin further back).
  std::string before;
  bool before_from_line_start = false;
};

// The first or the last `max` bytes of a regular file (links followed; a FIFO
// or a device is refused without waiting on it); nothing when there is no
// such file or it cannot be read. A line end right after the first `max`
// bytes belongs to them: it ends their last line. A file cut short while its
// end is read is measured again, once.
std::optional<Window> read_head(const fs::Path& path, std::size_t max);
std::optional<Window> read_tail(const fs::Path& path, std::size_t max);

struct Line {
  std::string_view text;
  bool cut_before = false;  // the window begins inside it
  bool cut_after = false;   // the window ends inside it
  // The file ends inside it, before a line end: its writer may go on with it.
  bool unfinished = false;
  // For a line cut before: its bytes read before the window (not shown), and
  // whether they reach back to its start.
  std::string_view before;
  bool before_from_line_start = false;
};

// The window's lines, split at "\n" with a "\r" right before it dropped. A
// final "\n" starts no line. A window that does not begin at the file's start
// begins with a cut line (the rest of one whose start lies before it, maybe
// empty), unless what was read before it ends a line; one that does not run to
// the end ends with a cut line unless its last byte is a "\n", and one that
// does ends with an unfinished line unless its last byte is a "\n".
std::vector<Line> lines_of(const Window& window);

// A line as it is shown: at most `max` bytes of it, never ending inside a
// character, with kCutBefore and kCutAfter where it was cut.
std::string line_text(std::string_view text, bool cut_before, bool cut_after,
                      std::size_t max = kLineBytes);
inline std::string line_text(const Line& line, std::size_t max = kLineBytes) {
  return line_text(line.text, line.cut_before, line.cut_after, max);
}

}  // namespace qx::shown
