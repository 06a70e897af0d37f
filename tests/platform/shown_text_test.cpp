#include "platform/shown_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace qx::shown {
namespace {

TEST(FirstBytes, NeverEndsInsideACharacter) {
  const struct {
    std::string s;
    std::size_t max;
    std::string kept;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcdef", 3, "abc"},
      {"ab\u00e9", 3, "ab"},
      {"a\u20ac", 2, "a"},
      {"a\u20ac", 3, "a"},
      {"a\u20ac", 4, "a\u20ac"},
      {"a\U0001F600b", 4, "a"},
      {"a\U0001F600b", 5, "a\U0001F600"},
      // Bytes that are no UTF-8 are cut where they fall.
      {"a\x80\x80\x80\x80\x80", 3, "a\x80\x80"},
      {"\xff\xfe", 1, "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::first_bytes(c.s, c.max), c.kept) << c.s;
}

Window window(std::string bytes, bool from_start, bool to_end, std::string before = "",
              bool before_from_line_start = false) {
  Window w;
  w.bytes = std::move(bytes);
  w.from_start = from_start;
  w.to_end = to_end;
  w.before = std::move(before);
  w.before_from_line_start = before_from_line_start;
  return w;
}

// A line as "<" for cut before, the text, ">" for cut after; what was read of
// it before the window, when anything, as "{...}" in front ("{~...}" when that
// does not reach back to its start).
std::vector<std::string> marked(const Window& w) {
  std::vector<std::string> out;
  for (const Line& l : lines_of(w)) {
    std::string before;
    if (l.cut_before && !l.before.empty())
      before = "{" + std::string(l.before_from_line_start ? "" : "~") + std::string(l.before) + "}";
    out.push_back(before + (l.cut_before ? "<" : "") + std::string(l.text) +
                  (l.cut_after ? ">" : ""));
  }
  return out;
}

TEST(ShownLines, LinesOfAWindowSayWhereItCutThem) {
  using V = std::vector<std::string>;
  const struct {
    Window w;
    V lines;
  } cases[] = {
      {window("", true, true), V{}},
      {window("\n", true, true), V{""}},
      {window("a\r\nb", true, true), V{"a", "b"}},
      {window("a\n\nb\n", true, true), V{"a", "", "b"}},
      {window("a\rb\r", true, true), V{"a\rb\r"}},
      // The start of a file's end: its first line began before it.
      {window("rest\na\n", false, true), V{"<rest", "a"}},
      {window("\na\n", false, true), V{"<", "a"}},
      {window("no line feed", false, true), V{"<no line feed"}},
      // What was read before it tells: the rest of a line, or a line begun at the window.
      {window("rest\na\n", false, true, "the ", true), V{"{the }<rest", "a"}},
      {window("rest\n", false, true, "xx", false), V{"{~xx}<rest"}},
      {window("a\n", false, true, "", true), V{"a"}},
      // The start of a file: its last line goes on after it, unless it ended there.
      {window("a\nhal", true, false), V{"a", "hal>"}},
      {window("a\n", true, false), V{"a"}},
      {window("middle", false, false), V{"<middle>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(marked(c.w), c.lines) << c.w.bytes;

  // A last line the file ends inside, before a line end, may still be written.
  const auto open = lines_of(window("a\nb", true, true));
  ASSERT_EQ(open.size(), 2u);
  EXPECT_TRUE(open[1].unfinished);
  EXPECT_FALSE(open[0].unfinished);
  EXPECT_FALSE(lines_of(window("a\nb", true, false)).back().unfinished);  // cut instead
  EXPECT_FALSE(lines_of(window("a\n", true, true)).back().unfinished);

  EXPECT_EQ(line_text("short", false, false), "short");
  EXPECT_EQ(line_text("short", true, true), "[line cut] short [line cut]");
  EXPECT_EQ(line_text(std::string(kLineBytes + 1, 'x'), false, false),
            std::string(kLineBytes, 'x') + " [line cut]");
  EXPECT_EQ(line_text("ab\u00e9", false, false, 3), "ab [line cut]");
}

TEST(ShownLines, WindowsReadOnlyTheirBytes) {
  testing::TempDir dir;
  const auto path = dir.path() / "f.log";

  // A small file is one window, whole, from either side.
  testing::write_all(path, "one\ntwo\n");
  for (const auto& w : {read_head(path, 100), read_tail(path, 100)}) {
    ASSERT_TRUE(w);
    EXPECT_EQ(w->bytes, "one\ntwo\n");
    EXPECT_TRUE(w->from_start && w->to_end);
  }
  // Exactly the window's size is still whole.
  EXPECT_TRUE(read_head(path, 8)->to_end);
  EXPECT_TRUE(read_tail(path, 8)->from_start);

  // Characters cut at an edge are left out whole, so the window stays UTF-8.
  testing::write_all(path, "\u20ac\u20ac\u20ac");  // 9 bytes
  const auto head = read_head(path, 4);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->bytes, "\u20ac");
  EXPECT_FALSE(head->to_end);
  const auto tail = read_tail(path, 4);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->bytes, "\u20ac");
  EXPECT_FALSE(tail->from_start);

  // 4 GiB (sparse): only the windows' bytes are read.
  testing::write_sparse(path, std::uintmax_t{4} << 30, "first\n", "\nlast\n");
  EXPECT_EQ(marked(*read_head(path, 10)),
            (std::vector<std::string>{"first", std::string(4, '\0') + ">"}));
  // Before the end's window, at most a line's bound is read.
  EXPECT_EQ(marked(*read_tail(path, 10)),
            (std::vector<std::string>{
                "{~" + std::string(kLineBytes, '\0') + "}<" + std::string(4, '\0'), "last"}));

  // Not a regular file, or none: nothing, without waiting on a FIFO.
  EXPECT_FALSE(read_head(dir.path(), 10));
  EXPECT_FALSE(read_tail(dir.path() / "missing", 10));
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_tail(dir.path() / "fifo", 10));
}

// A window ends on whole characters and whole lines where the file allows:
// a character a writer has begun at the file's end (or that a cut left half)
// is left out, and the line says it was cut; a line end right after a head
// window ends its last line; a tail window that begins at a line's start
// begins with a whole line.
TEST(ShownLines, WindowEdgesKeepWholeCharactersAndLines) {
  using V = std::vector<std::string>;
  testing::TempDir dir;
  const auto path = dir.path() / "f.log";
  enum Side { Head, Tail };
  const struct {
    const char* what;
    std::string content;
    Side side;
    std::size_t max;
    V lines;
  } cases[] = {
      {"a character begun at the end", "a\nb\xc3", Tail, 100, V{"a", "b>"}},
      {"the same, from the start", "a\nb\xc3", Head, 100, V{"a", "b>"}},
      {"two of three bytes after a line feed", "a\n\xe2\x82", Tail, 100, V{"a"}},
      {"three of four bytes", "x\xf0\x9f\x98", Head, 100, V{"x>"}},
      {"the same, in a window at the end", "\xc3\xa9\xc3\xa9x\xf0\x9f\x98", Tail, 5,
       V{"{\xc3\xa9\xc3\xa9}<x>"}},
      {"whole characters stay", "\u20ac\U0001F600", Tail, 100, V{"\u20ac\U0001F600"}},
      {"bytes that are no UTF-8 stay to be judged", "a\xff", Tail, 100, V{"a\xff"}},
      {"a lead byte before ASCII stays", "a\xc3z", Head, 100, V{"a\xc3z"}},
      {"a line feed after a head window", "abc\ndef\nghi\n", Head, 7, V{"abc", "def"}},
      {"\\r\\n after a head window", "abc\r\ndef\r\nghi\n", Head, 8, V{"abc", "def"}},
      {"\\n after a head window that ends in \\r", "abc\r\ndef\r\nghi\n", Head, 9, V{"abc", "def"}},
      {"no line end after a head window", "abc\ndef\nghi\n", Head, 6, V{"abc", "de>"}},
      {"a tail window at a line's start", "first\nsecond\n", Tail, 7, V{"second"}},
      {"a tail window inside a line", "first\nsecond\n", Tail, 5, V{"{se}<cond"}},
      {"a tail window inside a character", "first\n\u20acnd\n", Tail, 4, V{"{\u20ac}<nd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_all(path, c.content);
    const auto w = c.side == Head ? read_head(path, c.max) : read_tail(path, c.max);
    ASSERT_TRUE(w);
    EXPECT_EQ(marked(*w), c.lines);
  }
}

TEST(ShownLines, AWindowForNLinesHoldsNLinesOfTheBound) {
  testing::TempDir dir;
  const auto path = dir.path() / "f.log";
  // Three lines at the bound with "\r\n" behind a longer first line: the window
  // for three gives exactly these three, whole.
  const std::string full(kLineBytes, 'f');
  testing::write_all(path, std::string(3 * kLineBytes, 'p') + "\r\n" + full + "\r\n" + full +
                               "\r\n" + full + "\r\n");
  const auto w = read_tail(path, window_for(3));
  ASSERT_TRUE(w);
  const auto lines = lines_of(*w);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].cut_before);
  EXPECT_TRUE(lines[0].text.empty());
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(line_text(lines[i]), full);
}

}  // namespace
}  // namespace qx::shown
