#include "platform/shell/message_bytes.h"

#include <charconv>

namespace qx {

namespace {

// Markers begin with U+0000, which a JSON text can only write as the escape
// below; a text holding that escape is not lifted, so no string of the page's
// own can pass for a marker.
constexpr std::string_view kMarker = std::string_view("\0qx-bytes:", 10);
constexpr std::string_view kMarkerEscaped = "\\u0000qx-bytes:";
constexpr std::string_view kNulEscape = "\\u0000";
constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  std::optional<LiftedMessage> run() {
    skip_space();
    if (!take('{')) return std::nullopt;
    if (!object_members(true)) return std::nullopt;
    if (out_.arrays.empty()) return std::nullopt;
    out_.text.append(t_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  std::size_t copied_ = 0;  // text before this is already in out_.text
  LiftedMessage out_;

  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  void skip_space() {
    while (i_ < t_.size() && is_space(t_[i_])) ++i_;
  }

  // A string token from its opening quote; its raw text (escapes undecoded).
  std::optional<std::string_view> string_token() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = i_;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\\') {
        i_ += 2;
      } else if (c == '"') {
        ++i_;
        return t_.substr(start, i_ - 1 - start);
      } else {
        ++i_;
      }
    }
    return std::nullopt;
  }

  // Any value, without reading it: strings as tokens, brackets matched.
  bool skip_value() {
    if (at('"')) return string_token().has_value();
    if (at('{') || at('[')) {
      int depth = 0;
      while (i_ < t_.size()) {
        const char c = t_[i_];
        if (c == '"') {
          if (!string_token()) return false;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++i_;
        if (depth == 0) return true;
      }
      return false;
    }
    const std::size_t start = i_;
    while (i_ < t_.size() && !is_space(t_[i_]) && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']')
      ++i_;
    return i_ > start;
  }

  // The members of an object whose '{' is taken. In the message object the
  // member "args" is read as the arguments; in the arguments, arrays of bytes
  // are lifted.
  bool object_members(bool message) {
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      const auto key = string_token();
      if (!key) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      if (message && *key == "args" && at('{')) {
        ++i_;
        if (!object_members(false)) return false;
      } else if (!message && at('[')) {
        if (!lift_or_skip_array()) return false;
      } else if (!skip_value()) {
        return false;
      }
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool lift_or_skip_array() {
    const std::size_t start = i_;
    auto bytes = byte_array();
    if (!bytes) {
      i_ = start;
      return skip_value();
    }
    out_.text.append(t_.substr(copied_, start - copied_));
    out_.text.push_back('"');
    out_.text.append(kMarkerEscaped);
    out_.text.append(std::to_string(out_.arrays.size()));
    out_.text.push_back('"');
    copied_ = i_;
    out_.arrays.push_back(std::move(*bytes));
    return true;
  }

  // An array of plain integers 0..255 from its '['; nullopt for anything else.
  std::optional<std::vector<std::uint8_t>> byte_array() {
    if (!take('[')) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // A byte takes one to three digits and a comma; random data averages near four.
    bytes.reserve((t_.size() - i_) / 4);
    skip_space();
    if (take(']')) return bytes;
    for (;;) {
      if (i_ >= t_.size() || t_[i_] < '0' || t_[i_] > '9') return std::nullopt;
      unsigned value = static_cast<unsigned>(t_[i_] - '0');
      ++i_;
      // JSON has no leading zeros; "01" is left to the parser to refuse.
      if (value == 0 && i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') return std::nullopt;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
        value = value * 10 + static_cast<unsigned>(t_[i_] - '0');
        if (value > 255) return std::nullopt;
        ++i_;
      }
      bytes.push_back(static_cast<std::uint8_t>(value));
      skip_space();
      if (take(']')) return bytes;
      if (!take(',')) return std::nullopt;
      skip_space();
    }
  }
};

}  // namespace

std::optional<LiftedMessage> lift_byte_arrays(std::string_view text) {
  if (text.find(kNulEscape) != kNone) return std::nullopt;
  return Scanner(text).run();
}

std::optional<std::size_t> lifted_marker(std::string_view value) {
  if (!value.starts_with(kMarker)) return std::nullopt;
  const std::string_view digits = value.substr(kMarker.size());
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return n;
}

}  // namespace qx
