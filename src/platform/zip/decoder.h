#pragma once
// The per-method decoders behind EntryReader. Decoders pull compressed bytes
// from a CompressedInput, so that each can stop wherever its output is full.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/io_error.h"

namespace qx::zip {

class ByteSource;

class CompressedInput {
 public:
  CompressedInput(std::shared_ptr<const ByteSource> source, std::uint64_t offset,
                  std::uint64_t length);
  // The next piece of compressed data; empty once all of it has been handed out.
  // The piece stays valid until the next call.
  IoResult<std::span<const std::uint8_t>> next();
  bool at_end() const { return remaining_ == 0; }

 private:
  std::shared_ptr<const ByteSource> source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::vector<std::uint8_t> buf_;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to `n` decoded bytes; 0 only at the end of the compressed stream.
  virtual IoResult<std::size_t> read(std::uint8_t* out, std::size_t n) = 0;
};

// Helpers for the error sentences of corrupt streams.
IoError corrupt(const char* what);
IoError truncated(const char* what);

std::unique_ptr<Decoder> make_stored_decoder(CompressedInput& in);
std::unique_ptr<Decoder> make_deflate_decoder(CompressedInput& in);
std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput& in);
std::unique_ptr<Decoder> make_bzip2_decoder(CompressedInput& in);
// `uncompressed_size` bounds a stream written without an end marker.
std::unique_ptr<Decoder> make_lzma_decoder(CompressedInput& in, std::uint64_t uncompressed_size,
                                           bool has_end_marker);
std::unique_ptr<Decoder> make_xz_decoder(CompressedInput& in);
std::unique_ptr<Decoder> make_zstd_decoder(CompressedInput& in);

}  // namespace qx::zip
