#pragma once
// The page sends recording chunks and uploads as arrays of byte values, a
// megabyte of them at a time. Building a JSON tree of a million numbers costs
// more than the rest of the call; this reads such arrays straight from the
// message text instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct LiftedMessage {
  // The message with every lifted array replaced by a marker string.
  std::string text;
  // The lifted arrays, in the order of their markers.
  std::vector<std::vector<std::uint8_t>> arrays;
};

// Lifts every member of the top-level "args" object whose value is an array of
// byte values written as plain integers (0 to 255, no sign, fraction or
// exponent). Anything else is left for the JSON parser, so that values that do
// not fit are refused with the usual texts. Nothing to lift, or a text that
// could forge a marker: nullopt.
std::optional<LiftedMessage> lift_byte_arrays(std::string_view text);

// The lifted array a marker names, when `value` is one.
std::optional<std::size_t> lifted_marker(std::string_view value);

}  // namespace qx
