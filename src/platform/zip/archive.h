#pragma once
// Our ZIP reader. Entries come in central-directory order; each entry's data
// streams through its method's decoder with CRC-32 and size checked as it
// arrives. Methods: Stored, Deflate, Deflate64, bzip2, LZMA, Zstandard, XZ.
//
// Memory: the directory's own bytes (at most ReadLimits::max_directory_bytes)
// and four bytes per entry; an Entry is decoded from the directory when asked
// for, so a directory of millions of entries costs no more than its size.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip/byte_source.h"
#include "platform/zip/entry_reader.h"
#include "platform/zip/zip_error.h"

namespace qx::zip {

enum Method : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstdOld = 20,
  kZstd = 93,
  kXz = 95,
  kAes = 99,
};

struct Entry {
  // The name as UTF-8: as stored when flagged UTF-8 (or valid UTF-8), from the
  // Unicode path field when present, else read as code page 437.
  std::string name;
  std::string raw_name;
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  bool encrypted() const { return (flags & 0x0001) != 0 || method == kAes; }
  // A folder entry: its name ends with '/' or '\'.
  bool is_dir() const;
  // The Unix mode bits, when the entry was made on a Unix-like system.
  std::optional<std::uint32_t> unix_mode() const;
  bool is_symlink() const;
};

// What the end of the archive says of its directory, read without reading
// the directory itself.
struct DirectoryInfo {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// The most a directory may list and take; a larger one is refused (Unsupported)
// before it is read.
struct ReadLimits {
  std::uint64_t max_entries = 1000000;
  std::uint64_t max_directory_bytes = 64ull << 20;
};

class Archive {
 public:
  static ZipResult<DirectoryInfo> directory_info(const ByteSource& source);
  // Reads the central directory of the archive in `source`.
  static ZipResult<Archive> read(const std::shared_ptr<const ByteSource>& source,
                                 const ReadLimits& limits = {});
  // Opens the file and reads its directory; an open failure is an I/O error.
  static ZipResult<Archive> open(const std::filesystem::path& path, const ReadLimits& limits = {});

  std::size_t size() const { return records_.size(); }
  // Decoded from the directory on each call.
  Entry entry(std::size_t index) const;
  // The index of the first entry with this name.
  ZipResult<std::size_t> index_of(std::string_view name) const;

  // Opens the entry's data stream: checks its local header, method and encryption.
  ZipResult<EntryReader> open_entry(std::size_t index) const;
  ZipResult<EntryReader> open_entry(std::string_view name) const;

 private:
  std::shared_ptr<const ByteSource> source_;
  std::vector<std::uint8_t> directory_;
  // Where each entry's record starts in `directory_`.
  std::vector<std::uint32_t> records_;
  // Bytes in front of the archive proper (a self-extracting stub).
  std::uint64_t shift_ = 0;
};

}  // namespace qx::zip
