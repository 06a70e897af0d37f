#include "platform/json/pick.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/error_texts.h"
#include "platform/io_error.h"
#include "platform/json/parse.h"
#include "platform/text.h"

namespace qx::json {

Pick Pick::scalar() {
  return Pick();
}

Pick Pick::object(std::initializer_list<std::pair<std::string_view, Pick>> members) {
  Pick p;
  p.kind_ = Kind::Object;
  for (const auto& [key, pick] : members) {
    p.keys_.emplace_back(key);
    p.picks_.push_back(pick);
    p.longest_key_ = std::max(p.longest_key_, key.size());
  }
  return p;
}

Pick Pick::first(std::size_t most, Pick element) {
  Pick p;
  p.kind_ = Kind::Array;
  p.picks_.push_back(std::move(element));
  p.most_ = most;
  return p;
}

Pick Pick::at_most(std::size_t most, Pick element, std::string refusal) {
  Pick p = first(most, std::move(element));
  p.refusal_ = std::move(refusal);
  return p;
}

const Pick* Pick::member(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return &picks_[i];
  return nullptr;
}

namespace {

constexpr int kNoByte = -1;

// The bytes of a text, or of a file read in pieces, with the line and column
// of the last byte taken for the parser's sentences.
class JsonBytes {
 public:
  explicit JsonBytes(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
  explicit JsonBytes(int fd) : fd_(fd), piece_(std::size_t{1} << 16) {}

  int peek() {
    if (at_ == end_ && !refill()) return kNoByte;
    return static_cast<unsigned char>(*at_);
  }
  int take() {
    const int c = peek();
    if (c == kNoByte) {
      ++column_;  // an end is reported just past the last byte
      return c;
    }
    ++at_;
    if (c == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    return c;
  }
  // At most how many bytes the text being read has left: up to the next quote
  // in the bytes at hand; none known when it ends in a later piece of a file.
  std::size_t text_bound() const {
    const void* quote = std::memchr(at_, '"', static_cast<std::size_t>(end_ - at_));
    return quote == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(quote) - at_);
  }
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }
  int read_error() const { return read_error_; }

 private:
  bool refill() {
    if (fd_ < 0 || read_error_ != 0) return false;
    for (;;) {
      const ssize_t n = ::read(fd_, piece_.data(), piece_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) read_error_ = errno;
        return false;
      }
      at_ = piece_.data();
      end_ = at_ + n;
      return true;
    }
  }

  const char* at_ = nullptr;
  const char* end_ = nullptr;
  int fd_ = -1;
  std::vector<char> piece_;
  int read_error_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;
};

bool json_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool json_digit(int c) {
  return c >= '0' && c <= '9';
}
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass over a JSON text (RFC 8259, UTF-8, one leading byte-order mark
// allowed) that keeps the values its pick names and only checks the others:
// a dropped text or number is never stored, a member name only as far as the
// longest name the object keeps. Memory is what is kept plus a frame per
// level, whatever the document's size or shape.
class PickedParser {
 public:
  PickedParser(JsonBytes& in, const Pick& pick, std::string prefix)
      : in_(in), pick_(pick), prefix_(std::move(prefix)) {}

  Result<nlohmann::json> run() {
    if (in_.peek() == 0xEF) {
      for (const int b : {0xEF, 0xBB, 0xBF})
        if (in_.take() != b) return failure("invalid byte-order mark");
    }
    if (!value()) return failure();
    while (!levels_.empty()) {
      skip_space();
      const bool object = levels_.back().object;
      const int closing = static_cast<unsigned char>(object ? '}' : ']');
      if (levels_.back().fresh) {
        levels_.back().fresh = false;
        if (in_.peek() == closing) {
          in_.take();
          close();
          continue;
        }
      } else {
        const int c = in_.take();
        if (c == closing) {
          close();
          continue;
        }
        if (c != ',') return failure(unexpected(c, object ? "',' or '}'" : "',' or ']'"));
      }
      if (object) {
        skip_space();
        const int c = in_.take();
        if (c != '"') return failure(unexpected(c, "a member name"));
        if (!member_name()) return failure();
        skip_space();
        const int colon = in_.take();
        if (colon != ':') return failure(unexpected(colon, "':'"));
      }
      if (!value()) return failure();
    }
    skip_space();
    if (const int c = in_.take(); c != kNoByte) return failure(unexpected(c, "the end of input"));
    return std::move(root_);
  }

 private:
  struct Level {
    bool object = false;
    bool fresh = true;  // nothing read after the opening bracket yet
    bool kept = false;  // a frame and a value of its own in frames_ and values_
    bool hole = false;  // dropped as an element of a kept array: null keeps its place
  };
  // A kept array or object; its value is the same level's in values_.
  struct Frame {
    const Pick* pick = nullptr;
    std::string key;             // the member being read
    const Pick* next = nullptr;  // its pick; null drops it
    std::size_t begun = 0;       // elements begun
  };

  // A sentence already chosen (an array's refusal, a read error) wins. The
  // position is the last byte taken's, or with `ahead` the next one's.
  Error failure(const std::string& detail = {}, bool ahead = false) {
    if (in_.read_error() != 0)
      return err(prefix_ + io_error_to_string(IoError::os(in_.read_error())));
    if (!detail.empty() && error_.empty())
      error_ = prefix_ + "parse error at line " + std::to_string(in_.line()) + ", column " +
               std::to_string(in_.column() + (ahead ? 1 : 0)) + ": " + detail;
    return err(error_);
  }
  bool problem(const std::string& detail, bool ahead = false) {
    failure(detail, ahead);
    return false;
  }
  static std::string unexpected(int c, std::string_view expected) {
    std::string got;
    if (c == kNoByte)
      got = "end of input";
    else if (c >= 0x20 && c < 0x7F)
      got = std::string("'") + static_cast<char>(c) + "'";
    else
      got = "byte " + std::to_string(c);
    return "unexpected " + got + "; expected " + std::string(expected);
  }

  void skip_space() {
    while (json_space(in_.peek())) in_.take();
  }

  // The pick of the value that begins now (null: dropped); false once refused.
  bool slot(const Pick*& out) {
    if (dropping_ > 0) {
      out = nullptr;
      return true;
    }
    if (frames_.empty()) {
      out = levels_.empty() ? &pick_ : nullptr;
      return true;
    }
    Frame& f = frames_.back();
    if (f.pick->kind() == Pick::Kind::Object) {
      out = f.next;
      return true;
    }
    if (++f.begun > f.pick->most()) {
      if (!f.pick->refusal().empty()) {
        error_ = f.pick->refusal();
        return false;
      }
      out = nullptr;
      return true;
    }
    out = &f.pick->element();
    return true;
  }

  void put(nlohmann::json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return;
    }
    nlohmann::json& parent = values_.back();
    if (parent.is_array())
      parent.push_back(std::move(v));
    else
      parent[frames_.back().key] = std::move(v);  // a repeated member keeps its last value
  }

  // One value: a scalar whole, an array or object opened.
  bool value() {
    skip_space();
    const Pick* pick = nullptr;
    if (!slot(pick)) return false;
    const int c = in_.take();
    switch (c) {
      case '{':
      case '[':
        return open(c == '{', pick);
      case '"': {
        std::string text;
        // Taken into one buffer where its length is known: grown, it would
        // leave each earlier buffer behind in the allocator.
        if (pick != nullptr) text.reserve(in_.text_bound());
        if (!string_body(pick != nullptr ? &text : nullptr, SIZE_MAX)) return false;
        if (pick != nullptr) put(nlohmann::json(std::move(text)));
        return true;
      }
      case 't':
      case 'f':
      case 'n':
        return literal(c, pick != nullptr);
      default:
        if (c == '-' || json_digit(c)) return number(c, pick != nullptr);
        return problem(unexpected(c, "a value"));
    }
  }

  bool open(bool object, const Pick* pick) {
    if (levels_.size() + 1 > static_cast<std::size_t>(kMaxDepth)) {
      error_ = prefix_ + "nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    Level level;
    level.object = object;
    const Pick::Kind kind = object ? Pick::Kind::Object : Pick::Kind::Array;
    if (dropping_ > 0 || pick == nullptr || pick->kind() != kind) {
      level.hole = dropping_ == 0 && pick != nullptr && !frames_.empty() &&
                   frames_.back().pick->kind() == Pick::Kind::Array;
      ++dropping_;
    } else {
      Frame f;
      f.pick = pick;
      frames_.push_back(std::move(f));
      values_.push_back(object ? nlohmann::json::object() : nlohmann::json::array());
      level.kept = true;
    }
    levels_.push_back(level);
    return true;
  }

  void close() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.kept) {
      --dropping_;
      if (level.hole) put(nlohmann::json());
      return;
    }
    nlohmann::json v = std::move(values_.back());
    values_.pop_back();
    frames_.pop_back();
    put(std::move(v));
  }

  bool member_name() {
    if (dropping_ > 0 || frames_.empty()) return string_body(nullptr, 0);
    Frame& f = frames_.back();
    std::string name;
    // A name longer than every kept one matches none: it is checked, not stored.
    const std::size_t keep = f.pick->longest_key() + 1;
    if (!string_body(&name, keep)) return false;
    f.next = name.size() < keep ? f.pick->member(name) : nullptr;
    if (f.next != nullptr) f.key = std::move(name);
    return true;
  }

  // The rest of a text after its opening quote, decoded into `out` (when not
  // null) up to `keep` bytes.
  bool string_body(std::string* out, std::size_t keep) {
    auto add = [&](auto&& append) {
      if (out != nullptr && out->size() < keep) append();
    };
    for (;;) {
      const int c = in_.take();
      if (c == '"') return true;
      if (c == kNoByte) return problem("unexpected end of input in a text");
      if (c < 0x20) return problem("control character " + std::to_string(c) + " in a text");
      if (c == '\\') {
        const int e = in_.take();
        char plain = 0;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            plain = static_cast<char>(e);
            break;
          case 'b':
            plain = '\b';
            break;
          case 'f':
            plain = '\f';
            break;
          case 'n':
            plain = '\n';
            break;
          case 'r':
            plain = '\r';
            break;
          case 't':
            plain = '\t';
            break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
              return problem("a low surrogate \\u escape without a high one before it");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t low = 0;
              if (in_.take() != '\\' || in_.take() != 'u' || !hex4(low) || low < 0xDC00 ||
                  low > 0xDFFF)
                return problem("a high surrogate \\u escape without a low one after it");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            add([&] { text::append_utf8(*out, static_cast<char32_t>(cp)); });
            continue;
          }
          default:
            return problem(unexpected(e, "an escape"));
        }
        add([&] { *out += plain; });
        continue;
      }
      if (c < 0x80) {
        add([&] { *out += static_cast<char>(c); });
        continue;
      }
      // UTF-8: the lead byte names the continuation bytes and the first one's range.
      const text::Utf8Lead lead = text::utf8_lead(static_cast<unsigned char>(c));
      if (lead.more < 1)
        return problem("ill-formed UTF-8 byte " + std::to_string(c) + " in a text");
      const int more = lead.more;
      int low = lead.low;
      int high = lead.high;
      char bytes[4] = {static_cast<char>(c)};
      for (int i = 1; i <= more; ++i) {
        const int b = in_.take();
        if (b < low || b > high)
          return problem("ill-formed UTF-8 byte " + std::to_string(b) + " in a text");
        bytes[i] = static_cast<char>(b);
        low = 0x80;
        high = 0xBF;
      }
      add([&] { out->append(bytes, static_cast<std::size_t>(more) + 1); });
    }
  }

  bool hex4(std::uint32_t& cp) {
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(in_.take());
      if (h < 0) return problem("'\\u' not followed by four hexadecimal digits");
      cp = cp * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  bool literal(int first, bool keep) {
    const std::string_view word = first == 't' ? "true" : first == 'f' ? "false" : "null";
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (in_.peek() != word[i]) return problem("invalid literal", true);
      in_.take();
    }
    if (!keep) return true;
    if (first == 'n')
      put(nlohmann::json());
    else
      put(nlohmann::json(first == 't'));
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? : a signed integer when it
  // is negative and fits, an unsigned one when it fits, else a finite double.
  bool number(int first, bool keep) {
    std::string text;
    auto take = [&] {
      const int c = in_.take();
      if (keep) text += static_cast<char>(c);
      return c;
    };
    if (keep) text += static_cast<char>(first);
    int c = first;
    if (c == '-') {
      c = take();
      if (!json_digit(c)) return problem("invalid number");
    }
    if (c != '0')
      while (json_digit(in_.peek())) take();
    bool integer = true;
    if (in_.peek() == '.') {
      integer = false;
      take();
      if (!json_digit(take())) return problem("invalid number");
      while (json_digit(in_.peek())) take();
    }
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      integer = false;
      take();
      if (in_.peek() == '+' || in_.peek() == '-') take();
      if (!json_digit(take())) return problem("invalid number");
      while (json_digit(in_.peek())) take();
    }
    if (!keep) return true;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (integer) {
      if (first == '-') {
        std::int64_t v = 0;
        if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
          put(nlohmann::json(v));
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
          put(nlohmann::json(v));
          return true;
        }
      }
    }
    double d = 0;
    const auto r = std::from_chars(begin, end, d);
    if (r.ec == std::errc::result_out_of_range && !past_largest(text)) {
      d = first == '-' ? -0.0 : 0.0;  // below the smallest double, as the C library reads it
    } else if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) {
      return problem("number out of range");
    }
    put(nlohmann::json(d));
    return true;
  }

  // Whether a number out of a double's range is past its largest rather than
  // below its smallest: the power of ten of its first significant digit.
  static bool past_largest(std::string_view t) {
    std::size_t i = t.starts_with('-') ? 1 : 0;
    std::int64_t whole_digits = 0;
    std::int64_t zeros_after_point = 0;
    bool significant = false;
    for (; i < t.size() && json_digit(t[i]); ++i)
      if (significant || t[i] != '0') {
        significant = true;
        ++whole_digits;
      }
    if (i < t.size() && t[i] == '.')
      for (++i; i < t.size() && json_digit(t[i]); ++i)
        if (!significant) {
          if (t[i] == '0')
            ++zeros_after_point;
          else
            significant = true;
        }
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
      for (; i < t.size(); ++i)
        exponent = std::min<std::int64_t>(exponent * 10 + (t[i] - '0'), 1 << 30);
    }
    const std::int64_t lead = whole_digits > 0 ? whole_digits - 1 : -(zeros_after_point + 1);
    return lead + (negative ? -exponent : exponent) > 0;
  }

  JsonBytes& in_;
  const Pick& pick_;
  const std::string prefix_;
  std::vector<Level> levels_;  // every open array and object
  std::vector<Frame> frames_;  // the kept ones
  std::vector<nlohmann::json> values_;
  std::size_t dropping_ = 0;  // open levels inside a dropped array or object
  nlohmann::json root_;
  std::string error_;
};

std::string what_prefix(std::string_view what) {
  return what.empty() ? std::string() : std::string(what) + ": ";
}

}  // namespace

Result<nlohmann::json> parse_picked(std::string_view text, std::string_view what,
                                    const Pick& pick) {
  JsonBytes in(text);
  return PickedParser(in, pick, what_prefix(what)).run();
}

Result<nlohmann::json> parse_picked_file(int fd, std::string_view what, const Pick& pick) {
  JsonBytes in(fd);
  return PickedParser(in, pick, what_prefix(what)).run();
}

}  // namespace qx::json
