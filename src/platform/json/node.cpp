/*
 * Converts between Node and nlohmann::json and writes the value descriptions used in decode
 * errors. to_value and from_any recurse through arrays and objects, so their call depth follows
 * the value's nesting. to_value loses member order and repeated keys, while from_any keeps
 * whatever key order the source type iterates in.
 */
#include "platform/json/node.h"

#include <charconv>
#include <cmath>

namespace qx::json {

std::string float_text(double d) {
  // Values that are not finite have no decimal form, so they get fixed words.
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "inf" : "-inf");
  char buf[400];
  // A chars_format with no precision gives the shortest digits that read back the same; the buffer
  // is sized for a fixed-notation double, whose largest magnitudes need over 300 digits.
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  // A whole value prints without a point, as in 2048, so ".0" is added to give "2048.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return n.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Int:
      return "integer `" + std::to_string(n.integer) + "`";
    case Node::Kind::Uint:
      return "integer `" + std::to_string(n.unsigned_) + "`";
    case Node::Kind::Float:
      return "floating point `" + float_text(n.floating) + "`";
    case Node::Kind::String:
      // dump quotes and escapes the text; replace puts a replacement character for invalid UTF-8
      // instead of throwing.
      return "string " + nlohmann::json(n.string).dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  // Reached only by a kind value outside the enum.
  return "value";
}

nlohmann::json to_value(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Bool:
      return n.boolean;
    case Node::Kind::Int:
      return n.integer;
    case Node::Kind::Uint:
      return n.unsigned_;
    case Node::Kind::Float:
      return n.floating;
    case Node::Kind::String:
      return n.string;
    case Node::Kind::Array: {
      nlohmann::json a = nlohmann::json::array();
      for (const Node& item : n.items) a.push_back(to_value(item));
      return a;
    }
    case Node::Kind::Object: {
      nlohmann::json o = nlohmann::json::object();
      // Assignment overwrites, so a repeated key keeps its last value, and nlohmann::json orders
      // its keys itself.
      for (const auto& [k, v] : n.members) o[k] = to_value(v);
      return o;
    }
  }
  return nullptr;
}

namespace {
template <typename J>
Node from_any(const J& v) {
  Node n;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value reads as null.
    case nlohmann::json::value_t::discarded:
      n.kind = Node::Kind::Null;
      break;
    case nlohmann::json::value_t::boolean:
      n.kind = Node::Kind::Bool;
      n.boolean = v.template get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
      n.kind = Node::Kind::Int;
      n.integer = v.template get<std::int64_t>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Node::Kind::Uint;
      n.unsigned_ = v.template get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      n.kind = Node::Kind::Float;
      n.floating = v.template get<double>();
      break;
    case nlohmann::json::value_t::string:
      n.kind = Node::Kind::String;
      n.string = v.template get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      n.kind = Node::Kind::Array;
      for (const auto& item : v) n.items.push_back(from_any(item));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Node::Kind::Object;
      // it.key() follows the source's own iteration order, which is sorted for json and insertion
      // order for ordered_json.
      for (auto it = v.begin(); it != v.end(); ++it)
        n.members.emplace_back(it.key(), from_any(*it));
      break;
    case nlohmann::json::value_t::binary:
      // Binary data becomes an array of Uint bytes from 0 to 255, so typed readers see a sequence.
      n.kind = Node::Kind::Array;
      for (auto b : v.get_binary()) {
        Node byte;
        byte.kind = Node::Kind::Uint;
        byte.unsigned_ = b;
        n.items.push_back(byte);
      }
      break;
  }
  return n;
}
}  // namespace

Node from_value(const nlohmann::json& v) {
  return from_any(v);
}
Node from_value(const nlohmann::ordered_json& v) {
  return from_any(v);
}

}  // namespace qx::json
