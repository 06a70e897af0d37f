/*
 * Builds ZIP archives in memory for tests. zip_compress turns entry data into each method's stored
 * form. ZipBytes appends little-endian fields. build_zip writes each local header and its data
 * first, then the central directory in the chosen order, an optional ZIP64 end record and locator,
 * and finally the end record. Per-entry overrides for the compressed bytes, CRC and size let the
 * headers disagree with the data, which is how broken archives are made.
 */
#pragma once
// A small ZIP writer for tests: archives made at test time, including the odd
// and broken ones a reader must cope with.

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::testing {

enum ZipMethod : std::uint16_t {
  kZipStored = 0,
  kZipDeflate = 8,
  kZipDeflate64 = 9,
  kZipBzip2 = 12,
  kZipLzma = 14,
  kZipZstd = 93,
  kZipXz = 95,
};

// zlib's CRC-32 started from 0, the value both ZIP headers and the data descriptor record.
inline std::uint32_t zip_crc(const std::string& s) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Compresses `data` the way a ZIP entry of `method` holds it. LZMA streams end
// with an end marker (flag bit 1 tells the reader so).
inline std::string zip_compress(std::uint16_t method, const std::string& data) {
  std::string out;
  switch (method) {
    case kZipStored:
      return data;
    case kZipDeflate: {
      z_stream z{};
      // Negative window bits give raw deflate with no zlib header or trailer, which is the form a
      // ZIP entry holds.
      if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
      // Sized by deflateBound so the single Z_FINISH call below can finish; if it cannot, it does
      // not return Z_STREAM_END and the code throws.
      out.resize(deflateBound(&z, data.size()));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
      out.resize(z.total_out);
      deflateEnd(&z);
      return out;
    }
    case kZipBzip2: {
      // Room for the whole output in one call: the input plus 1% plus 600 bytes. The arguments
      // after the input are block size 9, no verbosity and the default work factor.
      unsigned len = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
      out.resize(len);
      if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                   static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
      out.resize(len);
      return out;
    }
    case kZipLzma: {
      lzma_options_lzma opt;
      lzma_lzma_preset(&opt, 6);
      lzma_stream s = LZMA_STREAM_INIT;
      if (lzma_alone_encoder(&s, &opt) != LZMA_OK) throw std::runtime_error("lzma");
      // One and a half times the input plus 1024 bytes, so the one LZMA_FINISH call fits.
      std::string alone(data.size() + data.size() / 2 + 1024, '\0');
      s.next_in = reinterpret_cast<const uint8_t*>(data.data());
      s.avail_in = data.size();
      s.next_out = reinterpret_cast<uint8_t*>(alone.data());
      s.avail_out = alone.size();
      if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
      alone.resize(s.total_out);
      lzma_end(&s);
      // ZIP form: version (2 bytes), properties size (2 bytes), the 5 property
      // bytes, then the stream; the ".lzma" header's 8-byte size is dropped.
      out = std::string("\x10\x02\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
      return out;
    }
    case kZipZstd: {
      out.resize(ZSTD_compressBound(data.size()));
      const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
      if (ZSTD_isError(n)) throw std::runtime_error("zstd");
      out.resize(n);
      return out;
    }
    case kZipXz: {
      // A whole .xz stream with a CRC64 check at preset 6. `pos` comes back as the count of bytes
      // written.
      out.resize(lzma_stream_buffer_bound(data.size()));
      std::size_t pos = 0;
      if (lzma_easy_buffer_encode(
              6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
              data.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
      out.resize(pos);
      return out;
    }
    // Deflate64 has no case and lands here, so entries of that method must supply `compressed`.
    default:
      throw std::runtime_error("method not made by the test writer");
  }
}

// Unset overrides are derived from `data`. For example, 10000 bytes with `size` = 1000 declares
// 1000 in every header while storing all 10000.
struct ZipEntrySpec {
  std::string name{};
  std::string data{};
  std::uint16_t method = kZipStored;
  std::uint16_t flags = 0;
  // Unix 3.0 by default, regular file 0644.
  std::uint16_t made_by = (3 << 8) | 30;
  // The octal Unix mode sits in the high 16 bits of the external attributes.
  std::uint32_t external_attributes = 0100644u << 16;
  bool data_descriptor = false;
  // Force ZIP64 extra fields for sizes and offset.
  bool zip64 = false;
  std::optional<std::string> compressed{};  // use these bytes as the stored data
  std::optional<std::uint32_t> crc{};       // record this CRC instead
  std::optional<std::uint64_t> size{};      // record this uncompressed size instead
  std::string extra{};                      // extra central-directory field bytes
};

struct ZipOptions {
  std::string prefix{};                  // bytes in front of the archive (a stub)
  // Indices may repeat. Each repeat writes one more directory record pointing at the same local
  // header and data.
  std::vector<std::size_t> dir_order{};  // central-directory order, by index; empty: as written
  bool zip64_end = false;                // ZIP64 end record and locator
  std::string comment{};
};

// Writes the low byte first and drops bytes above `n`: u16(0x1234) appends 0x34 then 0x12.
class ZipBytes {
 public:
  void u16(std::uint64_t v) { put(v, 2); }
  void u32(std::uint64_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void raw(const std::string& s) { s_ += s; }
  std::string& str() { return s_; }

 private:
  void put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string s_;
};

inline std::string build_zip(const std::vector<ZipEntrySpec>& entries, const ZipOptions& opt = {}) {
  ZipBytes b;
  b.raw(opt.prefix);
  // Every offset written is measured from the end of the prefix, not from the start of the file.
  const std::uint64_t base = opt.prefix.size();
  struct Written {
    std::uint64_t offset, csize, size;
    std::uint32_t crc;
    std::uint16_t flags;
  };
  // Kept per entry so the central directory, written later and possibly reordered, repeats exactly
  // what the local header said.
  std::vector<Written> written;
  for (const auto& e : entries) {
    const std::string comp = e.compressed ? *e.compressed : zip_compress(e.method, e.data);
    // Both headers carry the same flags: the entry's own plus those its layout implies.
    std::uint16_t flags = e.flags;
    if (e.data_descriptor) flags |= 0x0008;
    if (e.method == kZipLzma) flags |= 0x0002;
    const Written w{b.str().size() - base, comp.size(), e.size ? *e.size : e.data.size(),
                    e.crc ? *e.crc : zip_crc(e.data), flags};
    b.u32(0x04034b50);
    b.u16(e.zip64 ? 45 : 20);
    b.u16(w.flags);
    b.u16(e.method);
    b.u16(0);
    b.u16(0x21);
    // With a data descriptor these three fields are zero and the real values follow the data.
    b.u32(e.data_descriptor ? 0 : w.crc);
    b.u32(e.data_descriptor ? 0 : (e.zip64 ? 0xFFFFFFFF : w.csize));
    b.u32(e.data_descriptor ? 0 : (e.zip64 ? 0xFFFFFFFF : w.size));
    b.u16(e.name.size());
    // 20 bytes = tag 1 (2) + length 16 (2) + size and compressed size (8 each).
    b.u16(e.zip64 ? 20 : 0);
    b.raw(e.name);
    if (e.zip64) {
      b.u16(1);
      b.u16(16);
      b.u64(w.size);
      b.u64(w.csize);
    }
    b.raw(comp);
    if (e.data_descriptor) {
      b.u32(0x08074b50);
      b.u32(w.crc);
      if (e.zip64) {
        b.u64(w.csize);
        b.u64(w.size);
      } else {
        b.u32(w.csize);
        b.u32(w.size);
      }
    }
    written.push_back(w);
  }
  std::vector<std::size_t> order = opt.dir_order;
  if (order.empty())
    for (std::size_t i = 0; i < entries.size(); ++i) order.push_back(i);
  const std::uint64_t dir_at = b.str().size() - base;
  for (const std::size_t i : order) {
    const auto& e = entries[i];
    const auto& w = written[i];
    b.u32(0x02014b50);
    b.u16(e.made_by);
    b.u16(e.zip64 ? 45 : 20);
    b.u16(w.flags);
    b.u16(e.method);
    b.u16(0);
    b.u16(0x21);
    b.u32(w.crc);
    b.u32(e.zip64 ? 0xFFFFFFFF : w.csize);
    b.u32(e.zip64 ? 0xFFFFFFFF : w.size);
    b.u16(e.name.size());
    // 28 = tag and length (4) + size, compressed size and offset (8 each); the caller's `extra`
    // follows.
    b.u16((e.zip64 ? 28 : 0) + e.extra.size());
    b.u16(0);
    b.u16(0);
    b.u16(0);
    b.u32(e.external_attributes);
    b.u32(e.zip64 ? 0xFFFFFFFF : w.offset);
    b.raw(e.name);
    if (e.zip64) {
      b.u16(1);
      b.u16(24);
      b.u64(w.size);
      b.u64(w.csize);
      b.u64(w.offset);
    }
    b.raw(e.extra);
  }
  // The count is the number of directory records written, so repeats in `dir_order` are counted.
  const std::uint64_t dir_size = b.str().size() - base - dir_at;
  const std::uint64_t count = order.size();
  if (opt.zip64_end) {
    const std::uint64_t end64_at = b.str().size() - base;
    b.u32(0x06064b50);
    // 44 is the length of the rest of this record: two versions (2 each), two disk numbers (4
    // each) and four 8-byte fields. With the signature and this field, the record is 56 bytes.
    b.u64(44);
    b.u16(45);
    b.u16(45);
    b.u32(0);
    b.u32(0);
    b.u64(count);
    b.u64(count);
    b.u64(dir_size);
    b.u64(dir_at);
    // The 20-byte locator: signature, disk, where the ZIP64 record starts, and one disk in total.
    // Together with the 22-byte end record, this puts the ZIP64 record 22 + 20 + 56 bytes before
    // the end when there is no comment.
    b.u32(0x07064b50);
    b.u32(0);
    b.u64(end64_at);
    b.u32(1);
  }
  b.u32(0x06054b50);
  b.u16(0);
  b.u16(0);
  // All-ones values tell a reader to take the count, size and offset from the ZIP64 record
  // instead.
  b.u16(opt.zip64_end ? 0xFFFF : count);
  b.u16(opt.zip64_end ? 0xFFFF : count);
  b.u32(opt.zip64_end ? 0xFFFFFFFF : dir_size);
  b.u32(opt.zip64_end ? 0xFFFFFFFF : dir_at);
  b.u16(opt.comment.size());
  b.raw(opt.comment);
  return std::move(b.str());
}

}  // namespace qx::testing
