#include "db/value_bounds.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::db {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A name made from outside input is cleaned rather than refused, and whatever
// it was, what comes out is a name the page could have sent.
TEST(OutsideProfileName, KeepsOnlyWhatANameMayHold) {
  const std::string e_acute = "\xc3\xa9";
  const struct {
    const char* what;
    std::string raw;
    NameEdges edges;
    std::string name;
  } cases[] = {
      {"escape, bell, line feed and override", "Evil\x1b[2J\a\nName\xe2\x80\xae", NameEdges::Trim,
       "Evil[2JName"},
      {"NUL", std::string("x\0y", 3), NameEdges::Trim, "xy"},
      {"C1 and DEL",
       "a\xc2\x85\x7f"
       "b",
       NameEdges::Trim, "ab"},
      {"embedding, isolates, separators",
       "\xe2\x80\xaa"
       "A\xe2\x81\xa6"
       "B\xe2\x81\xa9"
       "C\xe2\x80\xa8"
       "D\xe2\x80\xa9",
       NameEdges::Trim, "ABCD"},
      {"nothing but hidden characters", "\xe2\x80\xae\t\r\n\xe2\x81\xa8", NameEdges::Trim,
       "Fallback"},
      {"only white space, kept edges", " \xc2\xa0\xe3\x80\x80 ", NameEdges::Keep, "Fallback"},
      {"only white space once the controls go", " \x01 \x02 ", NameEdges::Keep, "Fallback"},
      {"empty", "", NameEdges::Trim, "Fallback"},
      {"dot dot", "..", NameEdges::Trim, "Fallback"},
      {"dot dot in spaces", " .. ", NameEdges::Keep, "Fallback"},
      {"three dots are a name", "...", NameEdges::Trim, "..."},
      {"spaces kept", "  Cool Pack  ", NameEdges::Keep, "  Cool Pack  "},
      {"spaces trimmed, also those a control hid", "\x01 Cool Pack \xe2\x80\xae ", NameEdges::Trim,
       "Cool Pack"},
      {"invalid UTF-8 replaced", "bad\xff", NameEdges::Trim, "bad\xef\xbf\xbd"},
      {"cut by character", repeat(e_acute, 150), NameEdges::Trim, repeat(e_acute, 100)},
      {"over a megabyte of controls and letters", repeat("\x01z\xe2\x80\xae", 350000),
       NameEdges::Keep, std::string(100, 'z')},
      {"letters of every length stay", "\xd0\x9f\xd1\x80\xd0\xb8 \xea\x80\xa8 \xf4\x80\x80\x80",
       NameEdges::Trim, "\xd0\x9f\xd1\x80\xd0\xb8 \xea\x80\xa8 \xf4\x80\x80\x80"},
      {"joiners and marks of real names stay",
       "\xd7\xa9\xe2\x80\x8f \xf0\x9f\x91\xa9\xe2\x80\x8d"
       "\xf0\x9f\x92\xbb",
       NameEdges::Trim, "\xd7\xa9\xe2\x80\x8f \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = outside_profile_name(c.raw, "Fallback", c.edges);
    EXPECT_EQ(name, c.name);
    const Status allowed = check_profile_name(name);
    EXPECT_TRUE(allowed.ok()) << allowed.message();
  }
  EXPECT_EQ(outside_profile_name("abcdef", "F", NameEdges::Trim, 3), "abc");
  // The cut comes before the judging: what is left of it must still be visible.
  EXPECT_EQ(outside_profile_name(std::string(100, ' ') + "x", "F", NameEdges::Keep), "F");
}

TEST(ProfileNameBounds, RefusesWhatCannotBeShownAsAName) {
  const struct {
    std::string name;
    const char* sentence;
  } cases[] = {
      {"", "The profile name must not be empty."},
      {"   ", "The profile name must not be empty."},
      {"\xe3\x80\x80", "The profile name must not be empty."},
      {".", "The profile name must not be \".\" or \"..\"."},
      {" .. ", "The profile name must not be \".\" or \"..\"."},
      {"a\x1b[2Jb", "The profile name must not hold control characters."},
      {"Name\xe2\x80\xae",
       "The profile name must not hold direction embedding, override or "
       "isolate characters, or line or paragraph separators."},
      {"a\xe2\x81\xa7"
       "b",
       "The profile name must not hold direction embedding, override or "
       "isolate characters, or line or paragraph separators."},
      {"two\xe2\x80\xa8lines",
       "The profile name must not hold direction embedding, override or "
       "isolate characters, or line or paragraph separators."},
      {std::string(101, 'n'), "The profile name must be at most 100 characters long."},
  };
  for (const auto& c : cases) {
    const Status refused = check_profile_name(c.name);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.message(), c.sentence) << c.name;
  }
  // Letters whose lead bytes carry every payload bit: a decoder that drops one
  // reads "\xd0\x9f" as a control and "\xea\x80\xa8" as a line separator.
  for (const char* good :
       {"...", "a.b", " spaced ", "\xc3\x9cml\xc3\xa4ut", "x",
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xea\x80\xa8", "\xf4\x80\x80\x80"}) {
    const Status allowed = check_profile_name(good);
    EXPECT_TRUE(allowed.ok()) << good << ": " << allowed.message();
  }
}

}  // namespace
}  // namespace qx::db
