#pragma once
// A parsed JSON document that keeps what typed readers need and a generic JSON
// value loses: object members in document order, repeated keys included, and
// the kind of every number as it was written.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace qx::json {

struct Node {
  enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;     // Kind::Int (written with a minus sign)
  std::uint64_t unsigned_ = 0;  // Kind::Uint
  double floating = 0;          // Kind::Float (a fraction or an exponent was written)
  std::string string;
  std::vector<Node> items;      // Kind::Array
  std::vector<Member> members;  // Kind::Object, document order

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_null() const { return kind == Kind::Null; }
  bool is_string() const { return kind == Kind::String; }
};

// One member of an object, named like a pair's halves. Not a std::pair: a pair of
// a type that holds a vector of such pairs asks whether that type is default
// constructible while it is still being defined, which some compilers refuse.
struct Node::Member {
  std::string first;  // the key
  Node second;        // the value

  Member() = default;
  Member(std::string key, Node value) : first(std::move(key)), second(std::move(value)) {}
};

// How a value is named in an "invalid type: X, expected Y" message:
// "null", "boolean `true`", "integer `5`", "floating point `2048.0`",
// "string \"abc\"", "sequence", "map".
std::string describe(const Node& n);
// A double as the shortest plain decimal that reads back the same, always with
// a decimal point ("2048.0", "0.85").
std::string float_text(double d);

// A free-form value: objects sorted by key, a repeated key keeping its last value.
nlohmann::json to_value(const Node& n);
// The other way, for values that arrive already parsed (command arguments):
// members in the value's own key order.
Node from_value(const nlohmann::json& v);
Node from_value(const nlohmann::ordered_json& v);

}  // namespace qx::json
