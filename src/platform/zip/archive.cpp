/*
 * Reads a ZIP archive's directory from a ByteSource without inflating anything. find_end locates
 * the end record, or the ZIP64 record it points to. Archive::read checks that the directory lies
 * inside the archive and under the limits, detects bytes in front of the archive, copies the whole
 * directory into memory and keeps each record's offset. Entries are parsed anew from that copy on
 * each entry() call, with names decoded then. open_entry checks encryption, method and the local
 * header before giving an EntryReader the data offset and the directory's sizes and CRC.
 */
#include "platform/zip/archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/zip/entry_name.h"

namespace qx::zip {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocator64Size = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The comment length is a 16-bit field, so the end record lies within the last 22 + 65535 bytes.
constexpr std::size_t kMaxComment = 0xFFFF;

// Little-endian fields of a record held in memory; reads past the end give 0
// and set `overrun`, so that callers check bounds once per record.
class Fields {
 public:
  // `n` is the number of bytes readable from `p`; every read is checked against it.
  Fields(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint16_t u16(std::size_t at) { return static_cast<std::uint16_t>(get(at, 2)); }
  std::uint32_t u32(std::size_t at) { return static_cast<std::uint32_t>(get(at, 4)); }
  std::uint64_t u64(std::size_t at) { return get(at, 8); }
  bool overrun = false;

 private:
  std::uint64_t get(std::size_t at, std::size_t w) {
    // Written as a subtraction so that at + w cannot overflow. For example, with n of 22 and at of
    // 20 only 2 bytes remain, so a u32 there overruns and reads 0.
    if (at > n_ || n_ - at < w) {
      overrun = true;
      return 0;
    }
    std::uint64_t v = 0;
    // Assembles the bytes lowest first, so bytes 01 02 read as 0x0201.
    for (std::size_t i = 0; i < w; ++i) v |= static_cast<std::uint64_t>(p_[at + i]) << (8 * i);
    return v;
  }
  const std::uint8_t* p_;
  std::size_t n_;
};

ZipError read_failure(const IoError& e) {
  // A short read means the archive is cut off, which is a format matter.
  if (!e.is_os() && e.kind() == IoKind::UnexpectedEof)
    return ZipError::invalid("unexpected end of archive");
  return ZipError::io();
}

struct EndRecord {
  std::uint64_t position = 0;  // of the record that the directory ends at
  std::uint64_t entries = 0;
  std::uint64_t dir_size = 0;
  std::uint64_t dir_offset = 0;
};

ZipResult<EndRecord> find_end(const ByteSource& src) {
  const std::uint64_t size = src.size();
  if (size < kEndSize) return unexpected(ZipError::invalid("could not find central directory end"));
  // At most the fixed record plus the longest possible comment; an archive smaller than that is
  // read whole.
  const std::size_t tail_len =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
  std::vector<std::uint8_t> tail(tail_len);
  const std::uint64_t tail_at = size - tail_len;
  if (auto r = src.read_exact(tail_at, tail.data(), tail_len); !r)
    return unexpected(read_failure(r.error()));

  // The record nearest the end wins; the comment may hold anything.
  std::optional<std::size_t> found;
  // Scans backward from the last offset where a whole 22-byte record fits, so i + 3 and the field
  // reads below stay inside `tail`. In a 22-byte archive only offset 0 is tried.
  for (std::size_t i = tail_len - kEndSize + 1; i-- > 0;) {
    if (tail[i] == 0x50 && tail[i + 1] == 0x4b && tail[i + 2] == 0x05 && tail[i + 3] == 0x06) {
      found = i;
      break;
    }
  }
  if (!found) return unexpected(ZipError::invalid("could not find central directory end"));
  Fields f(tail.data() + *found, kEndSize);
  EndRecord end;
  end.position = tail_at + *found;
  const std::uint16_t disk = f.u16(4);
  const std::uint16_t dir_disk = f.u16(6);
  const std::uint16_t entries_here = f.u16(8);
  end.entries = f.u16(10);
  end.dir_size = f.u32(12);
  end.dir_offset = f.u32(16);

  // ZIP64: a locator right in front of the end record points at the 64-bit record.
  if (end.position >= kLocator64Size) {
    std::uint8_t loc[kLocator64Size];
    const std::uint64_t loc_at = end.position - kLocator64Size;
    if (auto r = src.read_exact(loc_at, loc, sizeof loc); !r)
      return unexpected(read_failure(r.error()));
    Fields lf(loc, sizeof loc);
    if (lf.u32(0) == kLocator64Sig) {
      // Accepts only disk 0 as the one holding the 64-bit record, and a total of at most one disk.
      if (lf.u32(4) != 0 || lf.u32(16) > 1)
        return unexpected(ZipError::unsupported("multi-disk archives are not supported"));
      std::uint64_t rec_at = lf.u64(8);
      std::uint8_t rec[kEnd64Size];
      // A candidate counts only when its 56 bytes fit wholly before the locator and begin with the
      // 64-bit signature. `rec` keeps the bytes of the last candidate read.
      auto has_sig = [&](std::uint64_t at) {
        return at <= loc_at && loc_at - at >= kEnd64Size && src.read_exact(at, rec, sizeof rec) &&
               Fields(rec, sizeof rec).u32(0) == kEnd64Sig;
      };
      // An archive behind a stub has every offset shifted; the record then
      // usually sits right in front of the locator.
      if (!has_sig(rec_at)) {
        // Falls back to the spot right in front of the locator; when neither spot holds the
        // record, the archive is refused.
        if (loc_at < kEnd64Size || !has_sig(loc_at - kEnd64Size))
          return unexpected(ZipError::invalid("invalid ZIP64 end of central directory"));
        rec_at = loc_at - kEnd64Size;
      }
      Fields rf(rec, sizeof rec);
      if (rf.u32(16) != 0 || rf.u32(20) != 0)
        return unexpected(ZipError::unsupported("multi-disk archives are not supported"));
      // The position comes from the 64-bit record, so the shift that Archive::read computes is
      // measured against that record. The plain record's 16-bit disk fields are not consulted on
      // this path.
      end.position = rec_at;
      end.entries = rf.u64(32);
      end.dir_size = rf.u64(40);
      end.dir_offset = rf.u64(48);
      return end;
    }
  }
  // For a plain record, any disk other than 0, or a per-disk count that differs from the total, is
  // refused as a multi-disk archive.
  if (disk != 0 || dir_disk != 0 || entries_here != end.entries)
    return unexpected(ZipError::unsupported("multi-disk archives are not supported"));
  return end;
}

// Walks the extra fields (id, length, body); a field running past the end
// stops the walk. `visit` returns true to stop early.
template <typename Visit>
void each_extra(const std::uint8_t* extra, std::size_t n, Visit&& visit) {
  Fields f(extra, n);
  // Each field needs 4 bytes for its id and length. A field whose body runs past `n` ends the walk
  // without an error.
  for (std::size_t at = 0; at + 4 <= n;) {
    const std::uint16_t id = f.u16(at);
    const std::uint16_t len = f.u16(at + 2);
    const std::size_t body = at + 4;
    if (body + len > n) return;
    if (visit(id, extra + body, len)) return;
    at = body + len;
  }
}

// Applies the ZIP64 extra field (id 1): each 64-bit value is present only when
// its 32-bit field holds the all-ones marker, in this order.
bool apply_zip64(Entry& e, const std::uint8_t* extra, std::size_t n, bool need_size,
                 bool need_csize, bool need_offset) {
  // Starts true only when no value is needed. Otherwise it becomes true only once an id-1 field is
  // found and holds every needed value.
  bool ok = !(need_size || need_csize || need_offset);
  each_extra(extra, n, [&](std::uint16_t id, const std::uint8_t* body, std::size_t len) {
    if (id != 0x0001) return false;
    Fields z(body, len);
    std::size_t p = 0;
    // Values sit back to back with no gaps for absent ones. For example, when only the offset is
    // marked, it is read at position 0.
    if (need_size) e.uncompressed_size = z.u64(p), p += 8;
    if (need_csize) e.compressed_size = z.u64(p), p += 8;
    if (need_offset) e.local_header_offset = z.u64(p), p += 8;
    ok = !z.overrun;
    return true;
  });
  return ok;
}

// The Unicode path field (id 0x7075) holds a UTF-8 name for the stored one,
// valid while its CRC matches the stored name.
std::optional<std::string> unicode_path(const std::uint8_t* extra, std::size_t n,
                                        std::string_view raw) {
  std::optional<std::string> name;
  each_extra(extra, n, [&](std::uint16_t id, const std::uint8_t* body, std::size_t len) {
    // Requires version byte 1 and a 4-byte CRC before the name. A field failing any check lets the
    // walk go on to later fields.
    if (id != 0x7075 || len < 5 || body[0] != 1) return false;
    const std::uint32_t want = Fields(body + 1, 4).u32(0);
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
    // A CRC that does not match the stored name leaves this field unused and lets the walk go on
    // to later fields.
    if (crc != want) return false;
    name.emplace(reinterpret_cast<const char*>(body + 5), len - 5);
    return true;
  });
  return name;
}

}  // namespace

bool Entry::is_dir() const {
  // A trailing slash or backslash marks a folder entry; an empty name is never a folder.
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::uint32_t> Entry::unix_mode() const {
  // The high byte of version_made_by gives the host, and the mode lives in the upper 16 bits of
  // the external attributes.
  const unsigned host = version_made_by >> 8;
  // 3: Unix, 19: macOS; both keep the mode in the high half.
  if (host != 3 && host != 19) return std::nullopt;
  const std::uint32_t mode = external_attributes >> 16;
  // A zero mode is reported as no mode at all.
  if (mode == 0) return std::nullopt;
  return mode;
}

bool Entry::is_symlink() const {
  const auto mode = unix_mode();
  return mode && S_ISLNK(*mode);
}

ZipResult<Archive> Archive::open(const std::filesystem::path& path, const ReadLimits& limits) {
  auto src = FileSource::open(path);
  // The file's own I/O error is dropped here; only an I/O failure without detail remains.
  if (!src) return unexpected(ZipError::io());
  return read(std::move(*src), limits);
}

ZipResult<DirectoryInfo> Archive::directory_info(const ByteSource& source) {
  auto end = find_end(source);
  if (!end) return unexpected(std::move(end).error());
  // Reads only the end record, so callers get the counts before any directory is loaded.
  return DirectoryInfo{end->entries, end->dir_size};
}

namespace {

// Reads the directory record at `at` into `e` (names decoded only when asked);
// the record's length, or the directory's fault.
ZipResult<std::size_t> read_record(const std::vector<std::uint8_t>& dir, std::size_t at, Entry& e,
                                   bool decode_name) {
  // `at` always lies inside `dir`, since each earlier record was checked to fit, so this
  // subtraction cannot wrap.
  if (dir.size() - at < kCentralSize)
    return unexpected(ZipError::invalid("central directory ends early"));
  Fields f(dir.data() + at, dir.size() - at);
  if (f.u32(0) != kCentralSig)
    return unexpected(ZipError::invalid("invalid central directory header"));
  e.version_made_by = f.u16(4);
  e.flags = f.u16(8);
  e.method = f.u16(10);
  e.dos_time = f.u16(12);
  e.dos_date = f.u16(14);
  e.crc32 = f.u32(16);
  e.compressed_size = f.u32(20);
  e.uncompressed_size = f.u32(24);
  const std::size_t name_len = f.u16(28);
  const std::size_t extra_len = f.u16(30);
  const std::size_t comment_len = f.u16(32);
  e.external_attributes = f.u32(38);
  e.local_header_offset = f.u32(42);
  // The record's full length, which steps the reader to the next record; the name, extra and
  // comment must all fit inside the directory.
  const std::size_t rec_len = kCentralSize + name_len + extra_len + comment_len;
  if (dir.size() - at < rec_len)
    return unexpected(ZipError::invalid("central directory entry runs past its end"));
  const std::uint8_t* name = dir.data() + at + kCentralSize;
  const std::uint8_t* extra = name + name_len;
  constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
  // Each 32-bit field holding all ones is replaced from the ZIP64 extra field. A missing or short
  // extra field fails the record.
  if (!apply_zip64(e, extra, extra_len, e.uncompressed_size == kMax32, e.compressed_size == kMax32,
                   e.local_header_offset == kMax32))
    return unexpected(ZipError::invalid("invalid ZIP64 extra field"));
  if (decode_name) {
    e.raw_name.assign(reinterpret_cast<const char*>(name), name_len);
    const bool utf8 = (e.flags & 0x0800) != 0;
    // The Unicode path field is used only while the flag the code reads as UTF-8 is clear;
    // otherwise the stored name is decoded with that flag.
    if (auto u = unicode_path(extra, extra_len, e.raw_name); u && !utf8)
      e.name = decode_entry_name(*u, true);
    else
      e.name = decode_entry_name(e.raw_name, utf8);
  }
  return rec_len;
}

}  // namespace

ZipResult<Archive> Archive::read(const std::shared_ptr<const ByteSource>& source,
                                 const ReadLimits& limits) {
  auto end = find_end(*source);
  if (!end) return unexpected(std::move(end).error());
  // The directory must end at or before the end record. The check is written with subtractions so
  // large declared values cannot wrap.
  if (end->dir_offset > end->position || end->dir_size > end->position - end->dir_offset)
    return unexpected(ZipError::invalid("central directory lies outside the archive"));
  if (end->entries > limits.max_entries)
    return unexpected(ZipError::unsupported("the directory lists " + std::to_string(end->entries) +
                                            " entries, more than " +
                                            std::to_string(limits.max_entries)));
  // Offsets into the directory are kept in 32 bits.
  if (end->dir_size > limits.max_directory_bytes || end->dir_size > 0xFFFFFFFFu)
    return unexpected(ZipError::unsupported("the directory takes " + std::to_string(end->dir_size) +
                                            " bytes, more than " +
                                            std::to_string(limits.max_directory_bytes)));

  Archive a;
  a.source_ = source;
  // Bytes in front of the archive move every offset by the same amount.
  a.shift_ = end->position - end->dir_offset - end->dir_size;
  if (a.shift_ != 0 && end->entries > 0) {
    std::uint8_t sig[4];
    const bool shifted_ok = source->read_exact(end->dir_offset + a.shift_, sig, 4) &&
                            Fields(sig, 4).u32(0) == kCentralSig;
    // When no directory header sits at the shifted spot, the offsets are taken as written.
    if (!shifted_ok) a.shift_ = 0;
  }
  const std::uint64_t dir_at = end->dir_offset + a.shift_;
  const std::uint64_t dir_size = end->dir_size;
  // Every record takes at least 46 bytes, so a count the directory cannot hold is refused before
  // memory is reserved for it.
  if (end->entries > dir_size / kCentralSize)
    return unexpected(ZipError::invalid("central directory is too small for its entries"));

  // The whole directory stays in memory, and entries are parsed from it on demand.
  a.directory_.resize(static_cast<std::size_t>(dir_size));
  if (auto r = source->read_exact(dir_at, a.directory_.data(), a.directory_.size()); !r)
    return unexpected(read_failure(r.error()));

  a.records_.reserve(static_cast<std::size_t>(end->entries));
  std::size_t at = 0;
  Entry e;
  for (std::uint64_t i = 0; i < end->entries; ++i) {
    // Names are not decoded here. This pass only checks each record and finds where the next one
    // begins, reusing `e` throughout.
    auto len = read_record(a.directory_, at, e, false);
    if (!len) return unexpected(std::move(len).error());
    // Offsets fit in 32 bits because the directory size was capped at 0xFFFFFFFF above.
    a.records_.push_back(static_cast<std::uint32_t>(at));
    at += *len;
  }
  return a;
}

Entry Archive::entry(std::size_t index) const {
  Entry e;
  // Every record was read once when the directory was: this cannot fail.
  (void)read_record(directory_, records_.at(index), e, true);
  return e;
}

ZipResult<std::size_t> Archive::index_of(std::string_view name) const {
  // A linear search that decodes every name up to the match; the first entry with that name wins.
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (entry(i).name == name) return i;
  return unexpected(ZipError::not_found());
}

ZipResult<EntryReader> Archive::open_entry(std::string_view name) const {
  auto i = index_of(name);
  if (!i) return unexpected(std::move(i).error());
  return open_entry(*i);
}

ZipResult<EntryReader> Archive::open_entry(std::size_t index) const {
  // An index past the end is reported as not found here, rather than thrown.
  if (index >= records_.size()) return unexpected(ZipError::not_found());
  const Entry e = entry(index);
  if (e.encrypted()) return unexpected(ZipError::unsupported("password required to decrypt file"));
  if ((e.flags & 0x0040) != 0)
    return unexpected(ZipError::unsupported("strong encryption is not supported"));
  if (!method_supported(e.method))
    return unexpected(ZipError::unsupported("compression method " + std::to_string(e.method) +
                                            " is not supported"));

  const std::uint64_t size = source_->size();
  // Checks that the shifted 30-byte header fits in the source, using subtractions only so that
  // large offsets cannot wrap.
  if (e.local_header_offset > size || size - e.local_header_offset < shift_ ||
      size - e.local_header_offset - shift_ < kLocalSize)
    return unexpected(ZipError::invalid("local file header lies outside the archive"));
  const std::uint64_t local_at = e.local_header_offset + shift_;
  std::uint8_t local[kLocalSize];
  if (auto r = source_->read_exact(local_at, local, sizeof local); !r)
    return unexpected(read_failure(r.error()));
  Fields f(local, sizeof local);
  if (f.u32(0) != kLocalSig) return unexpected(ZipError::invalid("invalid local file header"));
  // Sizes and CRC come from the directory: with a data descriptor the local
  // header holds zeros.
  const std::uint64_t data_at = local_at + kLocalSize + f.u16(26) + f.u16(28);
  // Only the packed size is checked against the source; the reader is given the directory's
  // declared sizes and CRC.
  if (data_at > size || size - data_at < e.compressed_size)
    return unexpected(ZipError::invalid("entry data runs past the end of the archive"));

  EntryReader::Params p;
  p.method = e.method;
  p.flags = e.flags;
  p.data_offset = data_at;
  p.compressed_size = e.compressed_size;
  p.uncompressed_size = e.uncompressed_size;
  p.crc32 = e.crc32;
  return EntryReader(source_, p);
}

}  // namespace qx::zip
