// Decoders over the system's compression libraries. Each keeps the piece of
// input it was last given and pulls the next one only when that is used up.

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/zip/decoder.h"

namespace qx::zip {

namespace {

// Decoders may not ask for more than this much memory (LZMA and XZ dictionaries).
constexpr std::uint64_t kMemLimit = 1ull << 30;
// zlib and bzip2 count in unsigned int.
constexpr std::size_t kMaxStep = 1u << 30;

// Passes compressed bytes through unchanged, handing out the current piece across calls and asking
// for the next only once it is used up; an empty piece from the input ends the stream with 0.
class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput& in) : in_(in) {}
  IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (piece_.empty()) {
      auto p = in_.next();
      if (!p) return unexpected(std::move(p).error());
      piece_ = *p;
      if (piece_.empty()) return std::size_t{0};
    }
    const std::size_t k = std::min(n, piece_.size());
    std::memcpy(out, piece_.data(), k);
    piece_ = piece_.subspan(k);
    return k;
  }

 private:
  CompressedInput& in_;
  std::span<const std::uint8_t> piece_;
};

class DeflateDecoder final : public Decoder {
 public:
  // A negative window-bits value makes zlib read raw Deflate with no zlib header or trailer; a
  // failed init is remembered, and every read then reports OutOfMemory.
  explicit DeflateDecoder(CompressedInput& in) : in_(in) {
    ok_ = ::inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~DeflateDecoder() override {
    if (ok_) ::inflateEnd(&z_);
  }
  IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (!ok_) return unexpected(IoError::of_kind(IoKind::OutOfMemory));
    // After the end of the Deflate stream every read returns 0 and no further input is pulled.
    if (ended_) return std::size_t{0};
    z_.next_out = out;
    // zlib counts in uInt, so one call decodes at most kMaxStep bytes even when `n` is larger;
    // `want` keeps the starting room so output can be measured.
    z_.avail_out = static_cast<uInt>(std::min(n, kMaxStep));
    const uInt want = z_.avail_out;
    for (;;) {
      // New input is fetched only once zlib has used all of the previous piece, because `next_in`
      // points into CompressedInput's buffer, which the next call to next() overwrites.
      if (z_.avail_in == 0 && !eof_) {
        auto p = in_.next();
        if (!p) return unexpected(std::move(p).error());
        if (p->empty()) {
          eof_ = true;
        } else {
          z_.next_in = const_cast<Bytef*>(p->data());
          z_.avail_in = static_cast<uInt>(p->size());
        }
      }
      const int rc = ::inflate(&z_, Z_NO_FLUSH);
      const std::size_t produced = want - z_.avail_out;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        return produced;
      }
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return unexpected(corrupt("Deflate"));
      if (rc == Z_MEM_ERROR) return unexpected(IoError::of_kind(IoKind::OutOfMemory));
      // Any output returns at once; with none, the loop feeds more input, and input that is
      // exhausted yet still yields nothing means the stream stopped before its end.
      if (produced > 0) return produced;
      if (eof_ && z_.avail_in == 0) return unexpected(truncated("Deflate"));
    }
  }

 private:
  CompressedInput& in_;
  z_stream z_{};
  bool ok_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

// Same loop as DeflateDecoder, over libbzip2; the two zeros given to init ask for no verbosity and
// the normal rather than small-memory algorithm.
class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(CompressedInput& in) : in_(in) {
    ok_ = ::BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
  }
  ~Bzip2Decoder() override {
    if (ok_) ::BZ2_bzDecompressEnd(&s_);
  }
  IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (!ok_) return unexpected(IoError::of_kind(IoKind::OutOfMemory));
    if (ended_) return std::size_t{0};
    s_.next_out = reinterpret_cast<char*>(out);
    s_.avail_out = static_cast<unsigned>(std::min(n, kMaxStep));
    const unsigned want = s_.avail_out;
    for (;;) {
      if (s_.avail_in == 0 && !eof_) {
        auto p = in_.next();
        if (!p) return unexpected(std::move(p).error());
        if (p->empty()) {
          eof_ = true;
        } else {
          s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(p->data()));
          s_.avail_in = static_cast<unsigned>(p->size());
        }
      }
      const int rc = ::BZ2_bzDecompress(&s_);
      const std::size_t produced = want - s_.avail_out;
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        return produced;
      }
      if (rc == BZ_MEM_ERROR) return unexpected(IoError::of_kind(IoKind::OutOfMemory));
      // Every code other than BZ_OK and those handled above, such as a data or magic error, is
      // reported as corruption.
      if (rc != BZ_OK) return unexpected(corrupt("bzip2"));
      if (produced > 0) return produced;
      if (eof_ && s_.avail_in == 0) return unexpected(truncated("bzip2"));
    }
  }

 private:
  CompressedInput& in_;
  bz_stream s_{};
  bool ok_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

// LZMA (method 14) and XZ (method 95) through liblzma. The LZMA form in ZIP
// starts with a 4-byte header and the 5 property bytes; we turn those into the
// classic 13-byte ".lzma" header so that liblzma's decoder can read the stream.
class LzmaDecoder final : public Decoder {
 public:
  LzmaDecoder(CompressedInput& in, bool xz, std::uint64_t size, bool has_end_marker)
      : in_(in), xz_(xz), size_(size), end_marker_(has_end_marker) {}
  ~LzmaDecoder() override { ::lzma_end(&s_); }

  // The first read sets liblzma up through start(); liblzma counts in size_t, so `n` goes to it
  // whole with no step limit.
  IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (ended_) return std::size_t{0};
    if (!started_) {
      auto st = start();
      if (!st) return unexpected(std::move(st).error());
    }
    s_.next_out = out;
    s_.avail_out = n;
    for (;;) {
      if (s_.avail_in == 0 && !eof_) {
        // For LZMA the synthetic 13-byte header goes in first, then any stream bytes left over
        // from start(), then fresh pieces.
        if (header_pending_) {
          header_pending_ = false;
          s_.next_in = header_;
          s_.avail_in = sizeof header_;
        } else {
          auto p = next_piece();
          if (!p) return unexpected(std::move(p).error());
          if (p->empty()) {
            eof_ = true;
          } else {
            s_.next_in = p->data();
            s_.avail_in = p->size();
          }
        }
      }
      // LZMA_FINISH tells liblzma no more input will come; a stream that still cannot complete
      // then comes back as LZMA_BUF_ERROR, reported as truncated.
      const lzma_ret rc = ::lzma_code(&s_, eof_ ? LZMA_FINISH : LZMA_RUN);
      const std::size_t produced = n - s_.avail_out;
      if (rc == LZMA_STREAM_END) {
        ended_ = true;
        return produced;
      }
      if (rc == LZMA_MEM_ERROR) return unexpected(IoError::of_kind(IoKind::OutOfMemory));
      if (rc == LZMA_MEMLIMIT_ERROR)
        return unexpected(IoError::with_message(
            IoKind::Unsupported,
            std::string(xz_ ? "XZ" : "LZMA") + " stream needs too much memory"));
      if (rc == LZMA_BUF_ERROR) return unexpected(truncated(xz_ ? "XZ" : "LZMA"));
      if (rc != LZMA_OK) return unexpected(corrupt(xz_ ? "XZ" : "LZMA"));
      if (produced > 0) return produced;
      if (eof_ && s_.avail_in == 0) return unexpected(truncated(xz_ ? "XZ" : "LZMA"));
    }
  }

 private:
  // Bytes that take() pulled past the head sit in `rest_` and must reach liblzma before any new
  // piece, or the stream would lose its start.
  IoResult<std::span<const std::uint8_t>> next_piece() {
    if (!rest_.empty()) {
      auto r = rest_;
      rest_ = {};
      return r;
    }
    return in_.next();
  }

  // Takes exactly `n` bytes of the stream's head into `dst`.
  IoResult<void> take(std::uint8_t* dst, std::size_t n) {
    while (n > 0) {
      if (rest_.empty()) {
        auto p = in_.next();
        if (!p) return unexpected(std::move(p).error());
        if (p->empty()) return unexpected(truncated("LZMA"));
        rest_ = *p;
      }
      const std::size_t k = std::min(n, rest_.size());
      std::memcpy(dst, rest_.data(), k);
      rest_ = rest_.subspan(k);
      dst += k;
      n -= k;
    }
    return {};
  }

  // XZ streams carry their own headers, so only liblzma's stream decoder is set up, capped at
  // kMemLimit (1 GiB) with no flags. For LZMA the 4-byte ZIP head is read, with its bytes 2 and 3
  // holding the property length little-endian, which must be 5; the 5 property bytes land in
  // `header_`, and the 8-byte size follows them.
  IoResult<void> start() {
    started_ = true;
    if (xz_) {
      if (::lzma_stream_decoder(&s_, kMemLimit, 0) != LZMA_OK)
        return unexpected(IoError::of_kind(IoKind::OutOfMemory));
      return {};
    }
    std::uint8_t head[4];
    if (auto r = take(head, 4); !r) return r;
    const unsigned props_size = head[2] | (head[3] << 8);
    if (props_size != 5)
      return unexpected(IoError::with_message(IoKind::InvalidData, "unsupported LZMA properties"));
    if (auto r = take(header_, 5); !r) return r;
    // Without an end marker the decoder needs the size to know where to stop;
    // with one, an unknown size lets the marker end the stream.
    const std::uint64_t sz = end_marker_ ? UINT64_MAX : size_;
    // The size is written little-endian into bytes 5 to 12: an entry of 1000 bytes gives E8 03 and
    // six zeros. With an end marker all eight bytes are FF, which the .lzma format reads as size
    // unknown.
    for (int i = 0; i < 8; ++i) header_[5 + i] = static_cast<std::uint8_t>(sz >> (8 * i));
    header_pending_ = true;
    if (::lzma_alone_decoder(&s_, kMemLimit) != LZMA_OK)
      return unexpected(IoError::of_kind(IoKind::OutOfMemory));
    return {};
  }

  CompressedInput& in_;
  bool xz_;
  std::uint64_t size_;
  bool end_marker_;
  lzma_stream s_ = LZMA_STREAM_INIT;
  std::span<const std::uint8_t> rest_;
  // Holds 5 property bytes, then the 8-byte size; as a member it stays valid while `next_in`
  // points at it.
  std::uint8_t header_[13] = {};
  bool header_pending_ = false;
  bool started_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

// ZSTD_decompressStream returns 0 just when a frame has been fully decoded and flushed, so
// `frame_done_` records whether the last call ended on a frame boundary. There is no separate end
// flag: once the input is spent on such a boundary, every read returns 0. Input holding several
// frames decodes them one after another.
class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(CompressedInput& in) : in_(in), d_(::ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ::ZSTD_freeDStream(d_); }

  IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    // A failed ZSTD_createDStream leaves `d_` null, which every read reports as OutOfMemory.
    if (!d_) return unexpected(IoError::of_kind(IoKind::OutOfMemory));
    ZSTD_outBuffer ob{out, n, 0};
    for (;;) {
      if (ib_.pos == ib_.size && !eof_) {
        auto p = in_.next();
        if (!p) return unexpected(std::move(p).error());
        if (p->empty()) {
          eof_ = true;
        } else {
          ib_ = ZSTD_inBuffer{p->data(), p->size(), 0};
        }
      }
      if (eof_ && ib_.pos == ib_.size && frame_done_) return ob.pos;
      const std::size_t before_in = ib_.pos;
      const std::size_t rc = ::ZSTD_decompressStream(d_, &ob, &ib_);
      if (::ZSTD_isError(rc)) {
        if (::ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation)
          return unexpected(IoError::of_kind(IoKind::OutOfMemory));
        if (::ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge)
          return unexpected(
              IoError::with_message(IoKind::Unsupported, "Zstandard stream needs too much memory"));
        return unexpected(corrupt("Zstandard"));
      }
      frame_done_ = rc == 0;
      if (ob.pos > 0) return ob.pos;
      // Reaching here means nothing was produced; truncation also needs input spent, no finished
      // frame, and nothing consumed by this call. An empty entry ends here on its first read,
      // since no frame ever finished.
      if (eof_ && ib_.pos == ib_.size && !frame_done_ && ib_.pos == before_in)
        return unexpected(truncated("Zstandard"));
    }
  }

 private:
  CompressedInput& in_;
  ZSTD_DStream* d_;
  ZSTD_inBuffer ib_{nullptr, 0, 0};
  bool eof_ = false;
  // An empty stream holds no frame and is not a valid Zstandard stream.
  bool frame_done_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(CompressedInput& in) {
  return std::make_unique<StoredDecoder>(in);
}
std::unique_ptr<Decoder> make_deflate_decoder(CompressedInput& in) {
  return std::make_unique<DeflateDecoder>(in);
}
std::unique_ptr<Decoder> make_bzip2_decoder(CompressedInput& in) {
  return std::make_unique<Bzip2Decoder>(in);
}
std::unique_ptr<Decoder> make_lzma_decoder(CompressedInput& in, std::uint64_t uncompressed_size,
                                           bool has_end_marker) {
  return std::make_unique<LzmaDecoder>(in, false, uncompressed_size, has_end_marker);
}
std::unique_ptr<Decoder> make_xz_decoder(CompressedInput& in) {
  // XZ records its own sizes and end, so the size and end-marker arguments go unused as 0 and
  // false.
  return std::make_unique<LzmaDecoder>(in, true, 0, false);
}
std::unique_ptr<Decoder> make_zstd_decoder(CompressedInput& in) {
  return std::make_unique<ZstdDecoder>(in);
}

}  // namespace qx::zip
