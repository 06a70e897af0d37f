/*
 * Hands a byte range of a ByteSource to the decoders in pieces of at most 64 KiB through one
 * reused buffer, and builds the error values decoders return for bad or short streams.
 */
#include <algorithm>
#include <string>

#include "platform/zip/byte_source.h"
#include "platform/zip/decoder.h"

namespace qx::zip {

namespace {
constexpr std::size_t kInputPiece = std::size_t{64} * 1024;
}

CompressedInput::CompressedInput(std::shared_ptr<const ByteSource> source, std::uint64_t offset,
                                 std::uint64_t length)
    : source_(std::move(source)), offset_(offset), remaining_(length) {}

// A remaining length of 100000 yields pieces of 65536 and 34464 bytes, then empty spans; a
// zero-byte read while bytes remain means the range runs past the source's end.
IoResult<std::span<const std::uint8_t>> CompressedInput::next() {
  if (remaining_ == 0) return std::span<const std::uint8_t>();
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece, remaining_));
  // `remaining_` only shrinks, so `want` never exceeds the first call's and the buffer is sized
  // once; each span points into it until the next call overwrites it.
  if (buf_.size() < want) buf_.resize(want);
  auto got = source_->read_at(offset_, buf_.data(), want);
  if (!got) return unexpected(std::move(got).error());
  if (*got == 0) return unexpected(IoError::of_kind(IoKind::UnexpectedEof));
  offset_ += *got;
  remaining_ -= *got;
  return std::span<const std::uint8_t>(buf_.data(), *got);
}

// corrupt("Deflate") gives "corrupt Deflate stream" as InvalidData; truncated gives "unexpected
// end of Deflate stream" as UnexpectedEof.
IoError corrupt(const char* what) {
  return IoError::with_message(IoKind::InvalidData, std::string("corrupt ") + what + " stream");
}

IoError truncated(const char* what) {
  return IoError::with_message(IoKind::UnexpectedEof,
                               std::string("unexpected end of ") + what + " stream");
}

}  // namespace qx::zip
