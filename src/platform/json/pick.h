#pragma once
// Reading only what a reader uses of a large document from outside. The
// reader names it with a Pick (which members of an object, how many elements
// of an array); every other value is still checked, so the whole must be
// JSON, but never stored: the parse is our own, in one pass, and keeps no
// token it drops. The memory a read takes is then what the reader keeps plus
// a little per nesting level, whatever the document holds: a catalogue answer
// of millions of hits keeps the twenty it asked for. Any thread; picks are
// immutable once built and may be shared.
//
//   static const json::Pick kAnswer = json::Pick::object(
//       {{"hits", json::Pick::first(20, json::Pick::object({{"slug", json::Pick::scalar()}}))}});
//   const nlohmann::json kept = QX_TRY(json::parse_picked(body, "error decoding", kAnswer));

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace qx::json {

class Pick {
 public:
  enum class Kind { Scalar, Object, Array };

  // A scalar; an array or object in its place is dropped and reads as absent
  // (as an array's element, as null in its place).
  static Pick scalar();
  // An object of which only the members named are kept, each by its own pick.
  static Pick object(std::initializer_list<std::pair<std::string_view, Pick>> members);
  // An array of which the first `most` elements are kept and the rest dropped.
  static Pick first(std::size_t most, Pick element);
  // An array of at most `most` elements: one more refuses the whole document
  // with `refusal`.
  static Pick at_most(std::size_t most, Pick element, std::string refusal);

  Kind kind() const { return kind_; }
  // The pick of an object's member; null when the member is dropped.
  const Pick* member(std::string_view key) const;
  // An array's elements.
  const Pick& element() const { return picks_.front(); }
  std::size_t most() const { return most_; }
  // Empty when the elements past `most` are dropped.
  const std::string& refusal() const { return refusal_; }
  // The longest member name an object keeps.
  std::size_t longest_key() const { return longest_key_; }

 private:
  Kind kind_ = Kind::Scalar;
  std::vector<std::string> keys_;
  std::vector<Pick> picks_;  // one per key of an object; an array's element pick
  std::size_t most_ = 0;
  std::string refusal_;
  std::size_t longest_key_ = 0;
};

// What JSON (RFC 8259, in UTF-8, after at most one byte-order mark) keeps of
// `text`, as values of the types a parsed value would have: a negative whole
// number that fits is signed, another that fits unsigned, the rest doubles. A
// scalar where the pick names an array or object is kept as it is (readers
// tell its type); an array or object where the pick names another kind is
// dropped: as a member it reads as absent, as an array's element as null, so
// that the elements keep their places. A member repeated keeps its last value.
// Fails with "<what>: parse error at line L, column C: <what is wrong>", with
// "<what>: nested deeper than 127 levels" (kMaxDepth), or with an array's
// refusal as it is.
Result<nlohmann::json> parse_picked(std::string_view text, std::string_view what, const Pick& pick);
// The same for a file read from `fd`'s offset to its end as it is parsed, so
// that its text is never held whole; a read error fails with the system's text.
Result<nlohmann::json> parse_picked_file(int fd, std::string_view what, const Pick& pick);

}  // namespace qx::json
