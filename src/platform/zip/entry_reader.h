#pragma once
// The decompressed data of one entry, read in pieces.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/io_error.h"

namespace qx::zip {

class ByteSource;
class Decoder;
class CompressedInput;

class EntryReader {
 public:
  struct Params {
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc32 = 0;
  };
  // The method must be one the reader supports (Archive::open_entry checks it).
  EntryReader(std::shared_ptr<const ByteSource> source, const Params& params);
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Up to `n` bytes of data; 0 at the end, once size and CRC-32 have matched.
  // A corrupt stream, a size other than the recorded one or a CRC mismatch fail
  // with an error of kind InvalidData (the sentence is in its message).
  IoResult<std::size_t> read(void* buf, std::size_t n);
  std::uint64_t bytes_read() const { return produced_; }
  std::uint64_t expected_size() const { return expected_size_; }

 private:
  std::unique_ptr<CompressedInput> input_;
  std::unique_ptr<Decoder> decoder_;
  std::uint64_t expected_size_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t expected_crc_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Whether this reader can decode the method.
bool method_supported(std::uint16_t method);

}  // namespace qx::zip
