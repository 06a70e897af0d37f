// Free-form JSON from outside: refused when its value would take more than
// its budget, and read in part by picks that keep only what a reader uses.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/json/depth.h"
#include "platform/json/pick.h"
#include "platform/json/value.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace qx::json {
namespace {

using nlohmann::json;

// `n` copies of `item` between `open` and `close`, comma-separated.
std::string repeated(std::string_view open, const std::function<std::string(int)>& item, int n,
                     std::string_view close) {
  // Commas go only between items, so n = 0 yields just open and close, and items "1" and "2"
  // between "[" and "]" give "[1,2]".
  std::string s(open);
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += item(i);
  }
  return s + std::string(close);
}
// The lambda captures the by-value item, which lives until repeated returns, so each of the n
// calls yields the same text.
std::string same(std::string_view open, std::string item, int n, std::string_view close) {
  return repeated(
      open, [&](int) { return item; }, n, close);
}

// Documents shaped like what the launcher reads pass at their real sizes; the
// same bytes spent on empty values are refused, with a sentence.
TEST(ValueBudget, RealShapesPassAndEmptyValuesAreRefused) {
  // Forty characters, the length of a hex SHA-1 digest; only the length matters to the budget.
  const std::string sha1(40, 'a');
  // A hundred short version texts cycling through "1.0" to "1.21" by i % 22. Each catalogue entry
  // below embeds all of them, so every entry carries a hundred small values.
  std::string game_versions = repeated(
      "[", [](int i) { return "\"1." + std::to_string(i % 22) + "\""; }, 100, "]");
  struct Case {
    const char* label;
    std::string text;
    bool passes;
  };
  // The passing cases hold many values, but each value carries text, so their bytes per value stay
  // high. The refused ones spend two to seven bytes per value ("{}", "\"\"", "[]" or {"a":1} plus
  // a comma), hundreds of thousands of times.
  const Case cases[] = {
      {"version manifest",
       same(
           R"({"latest":{"release":"1.21.11"},"versions":[)",
           R"({"id":"1.21.4","type":"release","url":"https://piston-meta.mojang.com/v1/packages/)" +
               sha1 +
               R"(/1.21.4.json","time":"2024-12-03T10:24:48+00:00","releaseTime":)"
               R"("2024-12-03T10:12:57+00:00","sha1":")" +
               sha1 + R"(","complianceLevel":1})",
           900, "]}"),
       true},
      {"asset index",
       repeated(R"({"objects":{)",
                [&](int i) {
                  // Four thousand members, each an object with a hash text and a size, under one
                  // "objects" object.
                  return "\"minecraft/sounds/block/" + std::to_string(i) + ".ogg\":{\"hash\":\"" +
                         sha1 + "\",\"size\":" + std::to_string(i * 7) + "}";
                },
                4000, "}}"),
       true},
      // A popular project's versions, each listing a hundred short game versions.
      {"catalogue versions",
       same(
           "[",
           R"({"id":"AABBCCDD","version_number":"0.6.0","version_type":"release","game_versions":)" +
               game_versions +
               R"(,"loaders":["fabric","quilt"],"files":[{"url":"https://cdn.modrinth.com/data/)"
               R"(AANobbMI/versions/AABBCCDD/sodium.jar","filename":"sodium.jar","primary":true,)"
               R"("hashes":{"sha1":")" +
               sha1 + R"("},"size":123}]})",
           1000, "]"),
       true},
      {"small, whatever its shape", same("[", "{}", 5000, "]"), true},
      {"empty objects", same(R"({"hits":[)", "{}", 400000, "]}"), false},
      {"empty texts", same("[", R"("")", 400000, "]"), false},
      {"empty arrays", same("[", "[]", 400000, "]"), false},
      {"one-member objects", same("[", R"({"a":1})", 200000, "]"), false},
  };
  // A refusal is the given prefix, then ": too many values for a document of", then the text's
  // byte length, so the expected sentence is built from c.text.size().
  for (const auto& c : cases) {
    const auto got = parse_value(c.text, "error decoding response body");
    if (c.passes) {
      EXPECT_TRUE(got.ok()) << c.label << ": " << got.message();
    } else {
      EXPECT_EQ(got.message(), "error decoding response body: too many values for a document of " +
                                   std::to_string(c.text.size()) + " bytes")
          << c.label;
    }
  }
}

// The estimate counts what the tree holds, not what the text looks like.
TEST(ValueBudget, TheEstimateCountsValuesNotCharacters) {
  struct Case {
    std::string text;
    std::uint64_t tree_bytes;
  };
  // Read off the table: 16 for the root, 32 more for an array and 64 for an object, 48 per array
  // element, 96 per object member, and 48 more for each text value. A text or key longer than
  // fifteen bytes adds its length plus 32. So ["a",""] is 16 + 32 + 2 × (48 + 48) = 240.
  const Case cases[] = {
      {"1", 16},
      {"[]", 16 + 32},
      {"{}", 16 + 64},
      {"[1,-2.5e+3,true,false,null]", 16 + 32 + 5 * 48},
      {R"(["a",""])", 16 + 32 + 2 * (48 + 48)},
      // Brackets, colons and quotes inside texts count for nothing.
      {R"(["[{:\"}]"])", 16 + 32 + 48 + 48},
      {R"({"k":{"a":1}})", 16 + 64 + 96 + 64 + 96},
      // Texts of more than fifteen bytes have a block of their own, keys too.
      {R"({"sixteen-byte-key":"seventeen-bytes-x"})", 16 + 64 + 96 + (16 + 32) + 48 + (17 + 32)},
  };
  // The estimates are compared exactly, so any change to the cost of a node changes this table.
  for (const auto& c : cases) EXPECT_EQ(text_shape(c.text).tree_bytes, c.tree_bytes) << c.text;
}

// What a pick keeps of a document, and what it refuses.
TEST(PickedRead, KeepsOnlyWhatIsPicked) {
  // hit keeps "id" as a scalar and the first two "tags"; answer keeps the first two "hits", each
  // read by hit; bounded refuses a "files" list of more than two elements with its own sentence.
  const Pick hit = Pick::object({{"id", Pick::scalar()}, {"tags", Pick::first(2, Pick::scalar())}});
  const Pick answer = Pick::object({{"hits", Pick::first(2, hit)}});
  const Pick bounded = Pick::object({{"files", Pick::at_most(2, hit, "Lists too many files.")}});
  struct Case {
    const char* label;
    const Pick& pick;
    std::string text;
    std::string kept;  // the kept value's text, or the refusal
  };
  // From the cases: members not named in the pick are dropped, a container where a scalar is
  // picked drops the member, and a scalar where a container is picked is kept as it is. A
  // wrong-kind root reads as null. An at_most refusal is its sentence alone, without the "what"
  // prefix.
  const Case cases[] = {
      {"the first elements", answer,
       R"({"hits":[{"id":1,"x":[1,2]},{"id":2},{"id":3}],"total":3,"more":{"hits":[]}})",
       R"({"hits":[{"id":1},{"id":2}]})"},
      // A container of the wrong kind in an array keeps its place as null, and counts.
      {"dropped elements count", hit, R"({"tags":[[1],{"a":2},"c"]})", R"({"tags":[null,null]})"},
      {"an element of the other kind", answer, R"({"hits":[[{"id":1}],{"id":2},{"id":3}]})",
       R"({"hits":[null,{"id":2}]})"},
      {"a container where a scalar stands", hit, R"({"id":{"deep":[1]},"tags":["t"]})",
       R"({"tags":["t"]})"},
      {"a scalar where a container stands", answer, R"({"hits":5})", R"({"hits":5})"},
      {"a container of the other kind", answer, R"({"hits":{"id":1}})", "{}"},
      {"a root of the other kind", answer, R"([{"hits":[]}])", "null"},
      {"a repeated member keeps its last value", hit, R"({"id":1,"id":"two"})", R"({"id":"two"})"},
      {"at most, reached", bounded, R"({"files":[{"id":1},{"id":2}]})",
       R"({"files":[{"id":1},{"id":2}]})"},
      {"at most, passed", bounded, R"({"files":[{},{},{}]})", "Lists too many files."},
      // Every element counts, of whatever kind.
      {"at most, passed by values of any kind", bounded, R"({"files":[1,[],null]})",
       "Lists too many files."},
  };
  for (const auto& c : cases) {
    const auto got = parse_picked(c.text, "what", c.pick);
    // Kept values and refusals are both turned into one string, so a case fails if the read
    // succeeds where a refusal was expected, and the other way round.
    EXPECT_EQ(got.ok() ? got->dump() : got.message(), c.kept) << c.label;
  }
}

// The picked read accepts exactly the texts the library accepts, and reads
// their values alike; checked over edge cases and thousands of mutations of
// them.
TEST(PickedRead, AcceptsAndReadsWhatTheLibraryDoes) {
  // Every element of a root array is kept as a scalar; a container inside it would read as null,
  // so only flat texts are compared value by value below.
  const Pick all = Pick::first(SIZE_MAX, Pick::scalar());
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "-0.0",
                                    "1",
                                    "-1",
                                    "12.5e3",
                                    "1E-2",
                                    "1e+2",
                                    "0.000001",
                                    "1e400",
                                    "-1e400",
                                    "1e-400",
                                    "-1e-400",
                                    "2.4703282292062327e-324",
                                    "1.7976931348623159e308",
                                    "9223372036854775807",
                                    "-9223372036854775808",
                                    "-9223372036854775809",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "01",
                                    "1.",
                                    ".5",
                                    "+1",
                                    "-",
                                    "1e",
                                    "1e+",
                                    "0x10",
                                    "true",
                                    "false",
                                    "null",
                                    "nul",
                                    "truex",
                                    "True",
                                    R"("")",
                                    R"("a\"b\\c\/d")",
                                    R"("\b\f\n\r\t")",
                                    R"("\u0000\u00e9\u20AC")",
                                    R"("\ud83d\ude00")",
                                    R"("\ud83d")",
                                    R"("\ude00")",
                                    R"("\ud83dx")",
                                    R"("\u12")",
                                    R"("\x")",
                                    "\"a\tb\"",
                                    "\"\x7f\"",
                                    "\"\xc3\xa9\"",
                                    "\"\xc3\"",
                                    "\"\xc0\xaf\"",
                                    "\"\xe0\x80\xaf\"",
                                    "\"\xed\xa0\x80\"",
                                    "\"\xf0\x9f\x98\x80\"",
                                    "\"\xf4\x90\x80\x80\"",
                                    "\"\xff\"",
                                    "\"abc",
                                    "\xEF\xBB\xBF[1]",
                                    "\xEF\xBB[1]",
                                    "\xEF\xBB\xBF\xEF\xBB\xBF[1]",
                                    "",
                                    " ",
                                    "[]",
                                    "[ ]",
                                    " [1 , 2 ] ",
                                    "[1,]",
                                    "[,1]",
                                    "[1 2]",
                                    "[[1],[2,[3]]]",
                                    "[1]]",
                                    "[[1]",
                                    "{}",
                                    R"({"a":1})",
                                    R"({"a":1,})",
                                    R"({"a" 1})",
                                    R"({a:1})",
                                    R"({"a":1,"a":2})",
                                    R"({"a":{"b":[1,{"c":null}]}})",
                                    "{1:2}",
                                    "[1] x",
                                    "[1][2]",
                                    "[\"a\",\"b\"]\n",
                                    "\t\r\n[true]\r\n",
                                    "[1,\n2,\n3}",
                                    "[1.5,-2,3e2,\"x\",null,false]"};
  // A fixed seed gives the same mutated texts on each run, so a failure can be reproduced.
  std::mt19937 rng(51);
  const std::string alphabet = "[]{}:,\"\\-+.eE0159tfnu \t\n\x00\x7f\xc3\xa9\xed\xf0";
  // Taken before any mutation is appended, so every mutation starts from one of the hand-written
  // texts.
  const std::size_t seeds = texts.size();
  for (int i = 0; i < 20000; ++i) {
    std::string t = texts[rng() % seeds];
    // Each mutation makes one to three edits, each an erase, an insert, a replacement or an
    // appended seed.
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      // at can equal the size, so an insert may land at the end; erase and replace then do
      // nothing.
      const std::size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 4) {
        case 0:
          if (at < t.size()) t.erase(at, 1);
          break;
        case 1:
          t.insert(at, 1, c);
          break;
        case 2:
          if (at < t.size()) t[at] = c;
          break;
        default:
          // Appending a whole seed makes texts with trailing content, such as "[1][2]" or "1true".
          t += texts[rng() % seeds];
          break;
      }
    }
    texts.push_back(std::move(t));
  }
  std::size_t accepted = 0;
  for (const std::string& t : texts) {
    // The library's own accept is the reference: the picked read must accept and refuse the same
    // texts.
    const bool library = json::accept(t);
    const auto picked = parse_picked(t, "what", all);
    // Stops at the first disagreement and prints the text between brackets, with the picked read's
    // refusal if it gave one.
    ASSERT_EQ(picked.ok(), library) << "[" << t << "] " << (picked.ok() ? "" : picked.message());
    if (!library) continue;
    ++accepted;
    const json whole = json::parse(t);
    // Objects and arrays holding containers would read differently under the pick, so values are
    // compared only for a scalar root or an array of scalars. A scalar root iterates as its one
    // value.
    const bool flat =
        !whole.is_object() &&
        std::none_of(whole.begin(), whole.end(), [](const json& v) { return v.is_structured(); });
    if (flat) {
      EXPECT_EQ(picked->dump(), whole.dump()) << t;
      // The types are compared as well, so a number must keep its kind (signed, unsigned or
      // floating point) and not only its printed form.
      EXPECT_EQ(picked->type(), whole.type()) << t;
    }
  }
  // Both sides of the comparison were exercised.
  EXPECT_GT(accepted, 1000u);
  // At least a thousand texts on each side, so neither acceptance nor refusal is checked only by a
  // handful of cases.
  EXPECT_LT(accepted, texts.size() - 1000u);
}

// What a refused text reads: where and why, or the limit it passed.
TEST(PickedRead, RefusalTexts) {
  // Columns count bytes from 1. In the first case the '}' that follows "[1,2," is byte 26 of the
  // line.
  const Pick answer = Pick::object({{"hits", Pick::first(1, Pick::scalar())}});
  // 128 levels, one past the limit; 394 shows that 127 are read.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string text;
    std::string error;
  };
  // The depth refusal has no line or column. It is given even when the deep part sits under a
  // member the pick does not keep, as in "rest".
  const Case cases[] = {
      {R"({"hits":[1], "rest":[1,2,})",
       "what: parse error at line 1, column 26: unexpected '}'; expected a value"},
      {"{\n  \"hits\": [],\n  \"x\": tru\n}",
       "what: parse error at line 3, column 11: invalid literal"},
      {R"({"hits":[]} x)",
       "what: parse error at line 1, column 13: unexpected 'x'; expected the "
       "end of input"},
      {"", "what: parse error at line 1, column 1: unexpected end of input; expected a value"},
      {R"({"hits":["\x"]})",
       "what: parse error at line 1, column 12: unexpected 'x'; expected an "
       "escape"},
      {"{\"hits\":[\"\xc3(\"]}",
       "what: parse error at line 1, column 12: ill-formed UTF-8 byte 40 in a text"},
      {R"({"hits":[1e999]})", "what: parse error at line 1, column 14: number out of range"},
      {R"({"rest":)" + deep + "}", "what: nested deeper than 127 levels"},
      {deep, "what: nested deeper than 127 levels"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_picked(c.text, "what", answer).message(), c.error);
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_picked(deepest, "what", answer).ok());
}

// A file read as it is parsed keeps and refuses what its text does, from the
// offset it is read at; a read that fails says why.
TEST(PickedRead, AFileReadsAsItsText) {
  // The reader is handed the descriptor itself, so it must start at the descriptor's current
  // offset, not at the start of the file.
  const Pick answer = Pick::object({{"hits", Pick::first(2, Pick::scalar())}});
  qx::testing::TempDir dir;
  // A 200000-byte text spans several of the reader's pieces, so a string crossing a piece boundary
  // is checked both in a member that is skipped and in one that is kept.
  const std::string long_text(200000, 'x');  // several of the reader's pieces
  for (const std::string& text :
       {std::string(R"({"hits":[1,"two",3],"rest":{"a":[]}})"),
        R"({"skipped":")" + long_text + R"(","hits":[")" + long_text + R"("]})",
        std::string(R"({"hits":[1], "rest":[1,2,})"), std::string(R"({"hits":[]} x)"),
        std::string("")}) {
    // Three bytes written before the text; the seek below moves past them, and a read from offset
    // 0 would see them as bad input.
    qx::testing::write_all(dir.path() / "doc.json", "BOM" + text);
    const UniqueFd fd(::open((dir.path() / "doc.json").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::lseek(fd.get(), 3, SEEK_SET), 3);
    const auto from_file = parse_picked_file(fd.get(), "what", answer);
    const auto from_text = parse_picked(text, "what", answer);
    // File and text reads must agree on the kept value or on the exact refusal, including the line
    // and column of syntax errors.
    EXPECT_EQ(from_file.ok() ? from_file->dump() : from_file.message(),
              from_text.ok() ? from_text->dump() : from_text.message())
        << text.substr(0, 60);
  }
  // Reading from a directory fails in the system call, and the message is the prefix followed by
  // the system's text and error number.
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  EXPECT_EQ(parse_picked_file(folder.get(), "what", answer).message(),
            "what: Is a directory (os error 21)");
}

}  // namespace
}  // namespace qx::json
