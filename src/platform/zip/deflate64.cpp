// Our own Deflate64 ("enhanced deflate") inflater; no packaged library reads it.
// It is Deflate with a 64 KiB window, length code 285 carrying 16 extra bits
// (lengths 3..65538) and distance codes 30 and 31 (up to 65536 back).
//
// Huffman codes are decoded canonically one bit at a time: Deflate64 entries
// are rare, so clarity wins over speed here.

#include <array>
#include <cstring>
#include <optional>

#include "platform/zip/decoder.h"

namespace qx::zip {

namespace {

// The longest Huffman code length Deflate allows; decode() gives up after this many bits.
constexpr int kMaxBits = 15;
// A power of two, so `& (kWindow - 1)` wraps positions into the ring window.
constexpr std::size_t kWindow = 1u << 16;
// Room for 288 literal/length symbols and 32 distance symbols, as in the fixed tables; a dynamic
// block may declare at most 286 literal/length symbols.
constexpr int kLitCodes = 288;
constexpr int kDistCodes = 32;

// Indexed by length symbol minus 257: symbol 257 is length 3 with no extra bits, and symbol 265 is
// base 11 plus one extra bit, so 11 or 12.
constexpr std::array<std::uint16_t, 29> kLenBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Indexed by distance symbol; code 31 is base 49153 plus 14 extra bits, reaching 49153 + 16383 =
// 65536.
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                     4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                     10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header lists the code-length code lengths; lengths it omits stay 0.
constexpr std::array<std::uint8_t, 19> kClenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical code held as a count of codes per length plus the symbols sorted by length, then by
// value; `symbol` is sized for the literal table and also serves the smaller ones.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kLitCodes> symbol{};

  // False for an over-subscribed set of lengths. Incomplete sets are allowed;
  // a code that falls in the gap fails when it is decoded.
  bool build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    // `left` counts codes still free at each length: three codes of length 1 leave 2 − 3 = −1 and
    // are refused.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxBits + 2> offs{};
    // offs[len] is where symbols of that length start in `symbol`: lengths A=2, B=1, C=2 put B
    // first, then A and C in value order.
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
    for (int i = 0; i < n; ++i)
      if (lengths[i] != 0) symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
    // Zero-length symbols were counted in count[0]; clearing it records that they have no code.
    count[0] = 0;
    return true;
  }
};

class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(CompressedInput& in) : in_(in) {}

  // A resumable state machine: a pending match copy or stored-byte count carries over between
  // calls, so output stops exactly at `n` and picks up there next time. Errors are latched in
  // `failed_`, and a call that fails returns the error instead of its byte count.
  IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    std::size_t produced = 0;
    while (produced < n) {
      if (copy_left_ > 0) {
        // A match: bytes come from the window, one at a time, since the copy
        // may overlap what it writes.
        while (copy_left_ > 0 && produced < n) {
          // start_match checked copy_dist_ <= pos_, and the mask wraps into the ring; distance 1
          // with length 5 repeats the last byte five times, each step reading the byte just
          // written.
          const std::uint8_t b = window_[(pos_ - copy_dist_) & (kWindow - 1)];
          emit(b, out, produced);
          --copy_left_;
        }
        continue;
      }
      if (stored_left_ > 0) {
        // Stored bytes go through the bit reader because the header left it byte-aligned, and
        // whole bytes may already sit in `bit_buf_`.
        const std::uint32_t b = bits(8);
        if (failed_) break;
        emit(static_cast<std::uint8_t>(b), out, produced);
        --stored_left_;
        continue;
      }
      if (state_ == State::Done) break;
      if (state_ == State::Header) {
        // The block that just ended was flagged last, so the stream is over and no more input is
        // read.
        if (last_block_) {
          state_ = State::Done;
          break;
        }
        if (!block_header()) break;
        continue;
      }
      // In a compressed block.
      const int sym = decode(lit_);
      if (failed_) break;
      if (sym < 256) {
        emit(static_cast<std::uint8_t>(sym), out, produced);
      } else if (sym == 256) {
        // End of block: the next turn of the loop reads another header or, after the last block,
        // stops.
        state_ = State::Header;
      } else {
        if (!start_match(sym)) break;
      }
    }
    // `error_` holds the first failure's error; later fail() calls leave it as it is.
    if (failed_) return unexpected(std::move(*error_));
    return produced;
  }

 private:
  enum class State { Header, Block, Done };

  // Each byte goes both to the caller and to the ring window, where later matches find it.
  void emit(std::uint8_t b, std::uint8_t* out, std::size_t& produced) {
    window_[pos_ & (kWindow - 1)] = b;
    ++pos_;
    out[produced++] = b;
  }

  void fail(IoError e) {
    if (!failed_) error_ = std::move(e);
    failed_ = true;
  }

  // Next `n` (<= 16) bits, least significant first. Past the end of the input
  // it fails and returns 0.
  std::uint32_t bits(int n) {
    // Whole bytes are shifted in above the bits already held; since at most 16 bits are asked for,
    // the buffer never holds more than 23 and cannot overflow.
    while (bit_count_ < n) {
      if (piece_.empty()) {
        if (failed_) return 0;
        auto p = in_.next();
        if (!p) {
          fail(std::move(p).error());
          return 0;
        }
        if (p->empty()) {
          fail(truncated("Deflate64"));
          return 0;
        }
        piece_ = *p;
      }
      bit_buf_ |= static_cast<std::uint64_t>(piece_[0]) << bit_count_;
      piece_ = piece_.subspan(1);
      bit_count_ += 8;
    }
    // E.g. `bit_buf_` 0b1011 with n 2 returns 0b11 and keeps 0b10.
    const auto v = static_cast<std::uint32_t>(bit_buf_ & ((1ull << n) - 1));
    bit_buf_ >>= n;
    bit_count_ -= n;
    return v;
  }

  // Reads one bit per length, most significant first; `first` is the first code of that length and
  // `index` is where its symbols start, so a code within [first, first + count) maps straight into
  // `symbol`. A code that matches nothing within 15 bits falls in an incomplete table's gap and is
  // corrupt.
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(bits(1));
      if (failed_) return -1;
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    fail(corrupt("Deflate64"));
    return -1;
  }

  // Symbols 286 and 287 exist in the fixed table but name no length, so they are rejected; symbol
  // 257 gives li 0, a length of 3 with no extra bits.
  bool start_match(int sym) {
    if (sym > 285) {
      fail(corrupt("Deflate64"));
      return false;
    }
    const int li = sym - 257;
    const std::uint32_t len = kLenBase[li] + bits(kLenExtra[li]);
    const int dsym = decode(dist_);
    if (failed_) return false;
    if (dsym >= kDistCodes) {
      fail(corrupt("Deflate64"));
      return false;
    }
    const std::uint32_t dist = kDistBase[dsym] + bits(kDistExtra[dsym]);
    if (failed_) return false;
    // A distance reaching before the first byte produced would read window bytes that were never
    // written.
    if (dist > pos_) {
      fail(IoError::with_message(IoKind::InvalidData,
                                 "corrupt Deflate64 stream: distance too far back"));
      return false;
    }
    copy_left_ = len;
    copy_dist_ = dist;
    return true;
  }

  bool block_header() {
    last_block_ = bits(1) != 0;
    const std::uint32_t type = bits(2);
    if (failed_) return false;
    switch (type) {
      case 0: {
        // Drops the rest of the partial byte; whole bytes already buffered stay, to be read as LEN
        // and NLEN.
        bit_buf_ >>= bit_count_ % 8;  // stored blocks start on a byte boundary
        bit_count_ -= bit_count_ % 8;
        const std::uint32_t len = bits(16);
        const std::uint32_t nlen = bits(16);
        if (failed_) return false;
        // NLEN must be the ones' complement of LEN: a LEN of 5 needs an NLEN of 0xFFFA.
        if (len != (~nlen & 0xFFFF)) {
          fail(corrupt("Deflate64"));
          return false;
        }
        stored_left_ = len;
        // `state_` stays Header: read() drains `stored_left_` first, then reads the next header.
        state_ = State::Header;
        return true;
      }
      case 1:
        fixed_tables();
        break;
      case 2:
        if (!dynamic_tables()) return false;
        break;
      default:
        fail(corrupt("Deflate64"));
        return false;
    }
    state_ = State::Block;
    return true;
  }

  // The fixed code uses lengths 8, 9, 7 and 8 over the four literal/length ranges and 5 bits for
  // every distance.
  void fixed_tables() {
    std::uint8_t lengths[kLitCodes];
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < kLitCodes; ++i) lengths[i] = 8;
    lit_.build(lengths, kLitCodes);
    for (i = 0; i < kDistCodes; ++i) lengths[i] = 5;
    dist_.build(lengths, kDistCodes);
  }

  bool dynamic_tables() {
    // The 5-, 5- and 4-bit fields give 257..288 literal/length counts, 1..32 distance counts and
    // 4..19 code-length counts; more than 286 literal/length counts is corrupt.
    const int nlen = static_cast<int>(bits(5)) + 257;
    const int ndist = static_cast<int>(bits(5)) + 1;
    const int ncode = static_cast<int>(bits(4)) + 4;
    if (failed_) return false;
    if (nlen > 286) {
      fail(corrupt("Deflate64"));
      return false;
    }
    // One array holds the literal lengths followed by the distance lengths, so a repeat run may
    // cross from one into the other.
    std::uint8_t lengths[kLitCodes + kDistCodes] = {};
    for (int i = 0; i < ncode; ++i) lengths[kClenOrder[i]] = static_cast<std::uint8_t>(bits(3));
    if (failed_) return false;
    Huffman clen;
    if (!clen.build(lengths, 19)) {
      fail(corrupt("Deflate64"));
      return false;
    }
    std::memset(lengths, 0, sizeof lengths);
    int i = 0;
    while (i < nlen + ndist) {
      const int sym = decode(clen);
      if (failed_) return false;
      // Symbols 0..15 are lengths; 16 repeats the previous length 3..6 times, 17 repeats zero
      // 3..10 times, and 18 repeats zero 11..138 times.
      if (sym < 16) {
        lengths[i++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t repeat_len = 0;
      int repeat = 0;
      if (sym == 16) {
        if (i == 0) {
          fail(corrupt("Deflate64"));
          return false;
        }
        repeat_len = lengths[i - 1];
        repeat = 3 + static_cast<int>(bits(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(bits(3));
      } else {
        repeat = 11 + static_cast<int>(bits(7));
      }
      if (failed_) return false;
      // A run may not overshoot the declared counts: at i 300 of 310, a repeat of 11 fails.
      if (i + repeat > nlen + ndist) {
        fail(corrupt("Deflate64"));
        return false;
      }
      while (repeat-- > 0) lengths[i++] = repeat_len;
    }
    if (lengths[256] == 0) {  // a block must be able to end
      fail(corrupt("Deflate64"));
      return false;
    }
    // An over-subscribed literal or distance set is corrupt, while incomplete sets pass, as
    // build() allows.
    if (!lit_.build(lengths, nlen) || !dist_.build(lengths + nlen, ndist)) {
      fail(corrupt("Deflate64"));
      return false;
    }
    return true;
  }

  CompressedInput& in_;
  std::span<const std::uint8_t> piece_;
  std::uint64_t bit_buf_ = 0;
  int bit_count_ = 0;
  // Ring of the last 64 KiB of output; `pos_` counts every byte ever produced and bounds match
  // distances.
  std::array<std::uint8_t, kWindow> window_{};
  std::uint64_t pos_ = 0;
  // Bytes still owed by the current match; this count and `stored_left_` carry over between read()
  // calls.
  std::uint32_t copy_left_ = 0;
  std::uint32_t copy_dist_ = 0;
  std::uint32_t stored_left_ = 0;
  State state_ = State::Header;
  bool last_block_ = false;
  Huffman lit_;
  Huffman dist_;
  bool failed_ = false;
  std::optional<IoError> error_;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput& in) {
  return std::make_unique<Deflate64Decoder>(in);
}

}  // namespace qx::zip
