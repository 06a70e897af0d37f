#include "platform/text.h"

#include <gtest/gtest.h>

namespace qx::text {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r abc\r\n", "abc"},
      {"\u00a0abc\u3000", "abc"},        // no-break space, ideographic space
      {"\u2003a b\u2028\u0085", "a b"},  // em space, line separator, next line
      {"\u200babc", "\u200babc"},        // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"a \u00a0 b", "a \u00a0 b"},  // inner characters stay
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, SplitsAtRunsOfUnicodeWhiteSpace) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"-Xmx4G", {"-Xmx4G"}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"a\u00a0b\u3000\u2028c", {"a", "b", "c"}},
      {"a\u200bb é", {"a\u200bb", "é"}},          // zero-width space is not White_Space
      {"a\xC0\xA0 \xFF", {"a\xC0\xA0", "\xFF"}},  // an overlong space is no space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(split_whitespace(in), out) << in;
}

TEST(Text, LowerCasing) {
  EXPECT_EQ(to_lower("ÀÉÎ Straße ΣΑΣ"), "àéî straße σας");  // final sigma
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // dotted capital I expands to two code points
  EXPECT_EQ(to_lower_ascii("ÀBC-xyz"), "Àbc-xyz");
  EXPECT_TRUE(equals_ignore_ascii_case("Steve_1", "sTEVE_1"));
  EXPECT_FALSE(equals_ignore_ascii_case("É", "é"));
  EXPECT_FALSE(equals_ignore_ascii_case("abc", "abcd"));
}

TEST(Text, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("abc"), 3u);
  EXPECT_EQ(count_chars("éé"), 2u);
  EXPECT_EQ(count_chars("😀a"), 2u);
}

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubsequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xe2\x82", "\uFFFD"},  // truncated 3-byte sequence: one replacement
      {"\xe2\x82"
       "a",
       "\uFFFD"
       "a"},
      {"\xf0\x9f\x98", "\uFFFD"},              // truncated 4-byte sequence
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: lead is valid, second byte is not
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong
      {"\x80\x80", "\uFFFD\uFFFD"},
      {"é😀", "é😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
  EXPECT_TRUE(is_valid_utf8("é😀"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
  // Long ASCII runs are checked in words: a fault at any offset, or a sequence
  // cut by a word's edge, is still seen.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string s(24, 'a');
    s[at] = '\xff';
    EXPECT_FALSE(is_valid_utf8(s)) << at;
    std::string t(24, 'a');
    t.replace(at, 2, "\xc3\xa9");
    EXPECT_TRUE(is_valid_utf8(t)) << at;
    t[at + 1] = 'a';
    EXPECT_FALSE(is_valid_utf8(t)) << at;
  }
}

TEST(Text, PercentEncodingKeepsOnlyUnreserved) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d/e?", "a%20b%26c%3Dd%2Fe%3F"},
      {"é", "%C3%A9"},
      {"+%", "%2B%25"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out);
}

TEST(Text, HexIsLowerCase) {
  EXPECT_EQ(hex_lower(std::string("\x00\xff\x1a", 3)), "00ff1a");
}

}  // namespace
}  // namespace qx::text
