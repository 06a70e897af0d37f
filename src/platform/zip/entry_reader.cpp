/*
 * Streams one entry's decompressed bytes: the constructor wraps the entry's stored byte range in a
 * CompressedInput and picks a decoder by method, and read pulls from it while counting bytes into
 * a running CRC-32. Size and checksum are compared with the recorded values only when the decoder
 * reports end of data, and any failure latches so later reads keep failing.
 */
#include "platform/zip/entry_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/zip/archive.h"
#include "platform/zip/decoder.h"

namespace qx::zip {

bool method_supported(std::uint16_t method) {
  switch (method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstdOld:
    case kZstd:
    case kXz:
      return true;
    default:
      return false;
  }
}

EntryReader::EntryReader(std::shared_ptr<const ByteSource> source, const Params& p)
    : input_(
          std::make_unique<CompressedInput>(std::move(source), p.data_offset, p.compressed_size)),
      expected_size_(p.uncompressed_size),
      expected_crc_(p.crc32) {
  // An unknown method leaves decoder_ null and failed_ set, so every read fails.
  switch (p.method) {
    case kStored:
      decoder_ = make_stored_decoder(*input_);
      break;
    case kDeflate:
      decoder_ = make_deflate_decoder(*input_);
      break;
    case kDeflate64:
      decoder_ = make_deflate64_decoder(*input_);
      break;
    case kBzip2:
      decoder_ = make_bzip2_decoder(*input_);
      break;
    // Flag bit 1 marks an LZMA stream that ends with its own end marker.
    case kLzma:
      decoder_ = make_lzma_decoder(*input_, p.uncompressed_size, (p.flags & 0x0002) != 0);
      break;
    case kZstdOld:
    case kZstd:
      decoder_ = make_zstd_decoder(*input_);
      break;
    case kXz:
      decoder_ = make_xz_decoder(*input_);
      break;
    default:
      failed_ = true;
      break;
  }
}

// Defaulted here, where CompressedInput and Decoder are complete types, as the unique_ptr members
// require.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

IoResult<std::size_t> EntryReader::read(void* buf, std::size_t n) {
  if (failed_ || !decoder_)
    return unexpected(IoError::with_message(IoKind::InvalidData, "entry stream has failed"));
  // After the end every read returns 0 without touching the decoder; n of 0 also returns 0 but
  // does not mark the end.
  if (done_ || n == 0) return std::size_t{0};
  auto* out = static_cast<std::uint8_t*>(buf);
  auto got = decoder_->read(out, n);
  if (!got) {
    failed_ = true;
    return got;
  }
  const std::size_t k = *got;
  if (k == 0) {
    done_ = true;
    if (produced_ != expected_size_) {
      failed_ = true;
      return unexpected(IoError::with_message(IoKind::UnexpectedEof,
                                              "entry data is shorter than its recorded size"));
    }
    if (crc_ != expected_crc_) {
      failed_ = true;
      return unexpected(IoError::with_message(IoKind::InvalidData, "Invalid checksum"));
    }
    return std::size_t{0};
  }
  produced_ += k;
  // Checked per chunk so an overlong stream fails as soon as it passes the recorded size: with 10
  // recorded bytes, chunks of 8 and 4 fail at 12.
  if (produced_ > expected_size_) {
    failed_ = true;
    return unexpected(
        IoError::with_message(IoKind::InvalidData, "entry data is longer than its recorded size"));
  }
  // zlib's crc32 takes a uInt length.
  for (std::size_t off = 0; off < k;) {
    // crc_ chains across pieces and across reads, so it equals one pass over all the data.
    const std::size_t piece = std::min<std::size_t>(k - off, UINT_MAX);
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, out + off, static_cast<uInt>(piece)));
    off += piece;
  }
  return k;
}

}  // namespace qx::zip
