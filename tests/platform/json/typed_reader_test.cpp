/*
 * Tests the typed readers: a record is read through field descriptors by read_struct, numbers and
 * booleans by width-checked readers, maps by read_string_map, and both parsed texts (Node) and
 * library values (from_value) go through the same rules. Each rejection is checked word for word.
 * A record can be read from an object by member name, with duplicate and missing fields refused
 * and unknown ones ignored, or from an array in field order.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/json/decode.h"
#include "platform/json/parse.h"

namespace qx::json {
namespace {

// A small record with one field of each kind the readers share.
struct Sample {
  std::uint32_t count = 0;
  std::uint64_t total = 0;
  std::optional<std::string> note;
  bool flag = false;
};

Result<Sample> read_sample(const Node& n) {
  Sample s;
  // The order of these descriptors is the order the array form expects: [count, total, note,
  // flag].
  const std::array fields{
      required("count", s.count, read_u32),
      required("total", s.total, read_u64),
      optional_text("note", s.note),
      required("flag", s.flag, read_bool),
  };
  // s is returned only when every field has been read; otherwise the reader's refusal is the
  // result.
  QX_TRY(read_struct(n, "Sample", fields));
  return s;
}

Result<Sample> sample(std::string_view text) {
  return read_text(text, read_sample);
}

TEST(TypedReader, RejectionTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Any float is refused for an integer field, even one with no fraction; 1e3 is reported as
  // 1000.0. A number past u64's range, such as 2^64, is read as a float. Array form needs at least
  // the four fields and refuses a fifth, and a leading byte-order mark is refused.
  const Case cases[] = {
      {R"({"count":2048.0,"total":1,"flag":true})",
       "invalid type: floating point `2048.0`, expected u32"},
      {R"({"count":1e3,"total":1,"flag":true})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"count":2048.5,"total":1,"flag":true})",
       "invalid type: floating point `2048.5`, expected u32"},
      {R"({"count":-1,"total":1,"flag":true})", "invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296,"total":1,"flag":true})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":"2048","total":1,"flag":true})", "invalid type: string \"2048\", expected u32"},
      {R"({"count":1,"total":18446744073709551616,"flag":true})",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"count":1,"total":1,"flag":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"count":1,"total":1,"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"count":1,"total":1,"note":5,"flag":true})",
       "invalid type: integer `5`, expected a string"},
      {R"({"count":1,"total":1})", "missing field `flag`"},
      {R"({"count":1,"count":2,"total":1,"flag":true})", "duplicate field `count`"},
      // Document order decides which fault is reported.
      {R"({"count":-5,"count":2,"total":1,"flag":true})",
       "invalid value: integer `-5`, expected u32"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample"},
      {R"(true)", "invalid type: boolean `true`, expected struct Sample"},
      {R"([1,2])", "invalid length 2, expected struct Sample with 4 elements"},
      {R"([1,2,null,true,5])", "invalid length 5, expected fewer elements in array"},
      {R"([1,2,null,"x"])", "invalid type: string \"x\", expected a boolean"},
      {R"({"count":1,"total":1,"flag":true} x)", "trailing characters"},
      {R"({"count":1,"total":1,"flag":true}{})", "trailing characters"},
      {"\xEF\xBB\xBF{\"count\":1,\"total\":1,\"flag\":true}",
       "expected value at line 1 column 1 (byte-order mark)"},
  };
  // Every case must be refused, with exactly the expected sentence.
  for (const auto& c : cases) {
    const auto r = sample(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

// Whitespace around the document is allowed, the unknown "extra" may repeat without a duplicate
// refusal, and the maximum u32 and u64 values read exactly.
TEST(TypedReader, AcceptedForms) {
  auto r = sample(
      " \t\r\n{\"flag\":false,\"extra\":{\"deep\":[1,{\"x\":null}]},"
      "\"total\":18446744073709551615,\"count\":4294967295,\"extra\":1} \n");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->count, 4294967295u);
  EXPECT_EQ(r->total, 18446744073709551615u);
  EXPECT_FALSE(r->note.has_value());

  r = sample(R"([7,8,"hi",true])");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->count, 7u);
  EXPECT_EQ(r->note, "hi");
  EXPECT_TRUE(r->flag);

  // Array form: optional fields still take their place; null means absent.
  r = sample(R"([7,8,null,true])");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->note.has_value());
}

TEST(TypedReader, SyntaxErrorsCarryTheLibraryMessage) {
  // Comments are not JSON, so "// c\n1" fails too. The message keeps the library's "syntax error"
  // wording but not its exception tag.
  for (const char* bad : {"", "{", R"({"a":})", R"({"a" 1})", R"(["\x"])", "[1,]", "// c\n1"}) {
    const auto r = parse(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.message().find("syntax error"), std::string::npos) << r.message();
    EXPECT_EQ(r.message().find("[json.exception"), std::string::npos) << r.message();
  }
}

std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

// Arrays and objects count alike toward the 127-level limit, and so does a mix: 127 objects inside
// one array make 128.
TEST(TypedReader, DepthLimit) {
  EXPECT_TRUE(parse(nested(127, '[', ']')).ok());
  EXPECT_EQ(parse(nested(128, '[', ']')).message(), "recursion limit exceeded");

  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse(objects).ok());
  // One level more, reached through an array.
  EXPECT_EQ(parse("[" + objects + "]").message(), "recursion limit exceeded");
  // Far beyond the limit the parser stops at once instead of recursing.
  EXPECT_EQ(parse(nested(100000, '[', ']')).message(), "recursion limit exceeded");
}

// A Node keeps members in document order, repeated keys included, and records whether each number
// was unsigned (1), signed (-2) or floating point (1.0).
TEST(TypedReader, NodeKeepsRepeatedKeysAndNumberKinds) {
  const auto n = parse(R"({"b":1,"a":-2,"b":1.0,"c":{"z":1,"y":2,"z":3}})");
  ASSERT_TRUE(n.ok());
  ASSERT_EQ(n->members.size(), 4u);
  EXPECT_EQ(n->members[0].second.kind, Node::Kind::Uint);
  EXPECT_EQ(n->members[1].second.kind, Node::Kind::Int);
  EXPECT_EQ(n->members[2].second.kind, Node::Kind::Float);
  // As a free-form value the last of a repeated key wins and keys are sorted.
  EXPECT_EQ(to_value(*n).dump(), R"({"a":-2,"b":1.0,"c":{"y":2,"z":3}})");
}

// A map keeps the last of a repeated key, and any non-text value is refused.
TEST(TypedReader, MapsKeepTheLastOfARepeatedKeyAndNeedStrings) {
  auto m = read_text(R"({"k":"1","k":"2"})", read_string_map);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->at("k"), "2");
  EXPECT_EQ(read_text(R"({"k":null})", read_string_map).message(),
            "invalid type: null, expected a string");
  EXPECT_EQ(read_text(R"([])", read_string_map).message(),
            "invalid type: sequence, expected a map");
}

// A library object iterates its keys sorted, so "count" is read and refused before "flag".
TEST(TypedReader, ValuesReadWithTheSameRules) {
  // Keys of a sorted value are met in byte order: "count" fails before "flag".
  const nlohmann::json v = {{"flag", "no"}, {"count", -1}, {"total", 1}};
  EXPECT_EQ(read_sample(from_value(v)).message(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_sample(from_value(nlohmann::json{{"count", 1}, {"total", 2.0}, {"flag", true}}))
                .message(),
            "invalid type: floating point `2.0`, expected u64");
  // A non-negative integer built in code is a signed integer in the value type.
  const auto s =
      read_sample(from_value(nlohmann::json{{"count", 3}, {"total", 4}, {"flag", true}}));
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s->count, 3u);
}

// Each width's bounds are checked at the edge: 255 and 256 for u8, INT32_MIN and 2^31 for i32,
// INT64_MIN and 2^63 for i64. An integer read as f64 is accepted.
TEST(TypedReader, IntegerWidths) {
  const auto n = [](const char* t) { return *parse(t); };
  EXPECT_EQ(*read_u8(n("255")), 255);
  EXPECT_EQ(read_u8(n("256")).message(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(*read_i32(n("-2147483648")), INT32_MIN);
  EXPECT_EQ(read_i32(n("2147483648")).message(),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(*read_i64(n("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(read_i64(n("9223372036854775808")).message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_DOUBLE_EQ(*read_f64(n("3")), 3.0);
}

}  // namespace
}  // namespace qx::json
