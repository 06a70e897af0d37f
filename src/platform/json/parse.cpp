/*
 * Parses JSON text into a Node tree through nlohmann's SAX interface, so repeated keys and number
 * kinds survive, and nesting beyond kMaxDepth is refused before it is built. The builder keeps a
 * stack of open containers and a stack of pending keys. Each finished value goes to the innermost
 * container or, when none is open, becomes the root. Only the first error is kept, and parse
 * returns it.
 */
#include "platform/json/parse.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/json/depth.h"
#include "platform/json/value.h"

namespace qx::json {

namespace {

// Builds a Node tree from the SAX events, keeping repeated keys and enforcing
// the depth limit before the nesting can grow further.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return put(Node{}); }
  bool boolean(bool v) override {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) override {
    Node n;
    n.kind = Node::Kind::Int;
    n.integer = v;
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n;
    n.kind = Node::Kind::Uint;
    n.unsigned_ = v;
    return put(std::move(n));
  }
  bool number_float(number_float_t v, const string_t& /*raw*/) override {
    Node n;
    n.kind = Node::Kind::Float;
    n.floating = v;
    return put(std::move(n));
  }
  bool string(string_t& v) override {
    Node n;
    n.kind = Node::Kind::String;
    n.string = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t& /*v*/) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t /*n*/) override { return open(Node::Kind::Object); }
  // Keys stack alongside containers. In {"a":{"b":1}}, "b" is consumed by 1 before the inner
  // object closes, leaving "a" at the back for it.
  bool key(string_t& k) override {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*n*/) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) override {
    // Once the root is complete, an error can only come from text after it, as in "1 2".
    if (done_) return fail("trailing characters");
    std::string msg = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its sentence.
    if (const auto p = msg.find("] ");
        msg.starts_with("[json.exception.") && p != std::string::npos)
      msg.erase(0, p + 2);
    return fail(std::move(msg));
  }

  Result<Node> take() {
    // On any error, the partial tree is dropped.
    if (!error_.empty()) return err(error_);
    return std::move(root_);
  }

 private:
  bool fail(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
    return false;
  }
  bool open(Node::Kind kind) {
    // Counts the containers already open: under a limit of N, the Nth nested bracket opens and the
    // next fails before its contents are read.
    if (static_cast<int>(stack_.size()) + 1 > kMaxDepth) return fail("recursion limit exceeded");
    Node n;
    n.kind = kind;
    stack_.push_back(std::move(n));
    return true;
  }
  bool close() {
    // The closed container is moved off the stack before put, so it lands in its parent, or
    // becomes the root.
    Node n = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(n));
  }
  bool put(Node n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      done_ = true;
      return true;
    }
    Node& parent = stack_.back();
    if (parent.kind == Node::Kind::Array) {
      parent.items.push_back(std::move(n));
    } else {
      // An object's value consumes the key pushed just before it.
      parent.members.emplace_back(std::move(keys_.back()), std::move(n));
      keys_.pop_back();
    }
    return true;
  }

  std::vector<Node> stack_;
  std::vector<std::string> keys_;
  Node root_;
  bool done_ = false;
  std::string error_;
};

}  // namespace

bool within_own_file_bound(std::string_view text, std::uint64_t cap) {
  // The size check runs first, so text_shape never scans an over-long text; the Node tree's
  // estimated bytes must also fit value_budget(cap).
  return text.size() <= cap && text_shape(text).node_bytes <= value_budget(cap);
}

Result<Node> parse(std::string_view text) {
  // The library would skip a byte-order mark silently; stored text must not carry one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return err("expected value at line 1 column 1 (byte-order mark)");
  TreeBuilder builder;
  // strict set to true makes text after the root an error, and the final false leaves comments
  // refused.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
  auto result = builder.take();
  // A failure that no handler recorded still gets a message.
  if (!ok && result.ok()) return err("invalid JSON");
  return result;
}

}  // namespace qx::json
