/*
 * Builds ZIP archives in memory, opens them with Archive, and reads entries back through
 * EntryReader to check decoding for each compression method, directory parsing (order, ZIP64, data
 * descriptors, stubs, comments, name decoding) and error texts. build_zip and its option structs
 * shape the bytes; some tests then patch single bytes to reach cases the writer never makes.
 * Archive::read parses only the directory, and open_entry checks the local header, so each failure
 * is asserted at the step where it appears: opening the archive, opening the entry, or reading it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/zip/archive.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace qx::zip {
namespace {

using qx::testing::build_zip;
using qx::testing::ZipEntrySpec;
using qx::testing::ZipOptions;

// Wraps the bytes in a MemorySource, shared so the archive can hold it for as long as it reads.
std::shared_ptr<const ByteSource> mem(std::string bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

// Reads the whole entry in small pieces so that every decoder has to stop and
// resume many times.
IoResult<std::string> read_all(EntryReader& r, std::size_t piece = 997) {
  // Appends pieces until read returns 0, which marks the end; the first error is returned at once
  // and the partial text is dropped.
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    auto got = r.read(buf.data(), buf.size());
    if (!got) return unexpected(std::move(got).error());
    if (*got == 0) return out;
    out.append(buf.data(), *got);
  }
}

// Folds failures into the returned text, so a broken entry shows up in the comparison message
// instead of needing a separate check.
std::string read_entry(const Archive& a, std::size_t i) {
  auto r = a.open_entry(i);
  if (!r) return "<open failed: " + zip_error_to_string(r.error()) + ">";
  auto data = read_all(*r);
  if (!data) return "<read failed: " + io_error_to_string(data.error()) + ">";
  return *data;
}

// Text with long repeats and noise, so that every coder uses matches and literals.
std::string sample(std::size_t n, unsigned seed) {
  // Seeded, so each seed always yields the same text and failures can be repeated.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    // After the first 100 bytes, about one chunk in three copies 20 to 219 bytes from earlier
    // text; from stays below size minus 50, and substr shortens a copy that runs past the end.
    if (rng() % 3 == 0 && s.size() > 100) {
      const std::size_t from = rng() % (s.size() - 50);
      s += s.substr(from, 20 + rng() % 200);
    } else {
      // Otherwise 40 random lowercase letters, which a coder can only store as literals.
      for (int i = 0; i < 40; ++i) s += static_cast<char>('a' + rng() % 26);
    }
  }
  // The last chunk can overshoot n, so the text is cut back to exactly n bytes.
  s.resize(n);
  return s;
}

TEST(ZipReader, EveryMethodRoundTripsInPieces) {
  struct Case {
    const char* label;
    std::uint16_t method;
  } cases[] = {
      {"stored", qx::testing::kZipStored}, {"deflate", qx::testing::kZipDeflate},
      {"bzip2", qx::testing::kZipBzip2},   {"lzma with end marker", qx::testing::kZipLzma},
      {"zstd", qx::testing::kZipZstd},     {"xz", qx::testing::kZipXz},
  };
  std::vector<ZipEntrySpec> specs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ZipEntrySpec e;
    e.name = cases[i].label;
    // Sizes differ by 17 bytes per entry and each uses its own seed, so no two entries share
    // content or length.
    e.data = sample(300'000 + i * 17, static_cast<unsigned>(i));
    e.method = cases[i].method;
    specs.push_back(e);
  }
  // An empty entry checks that a reader ends at once with 0 bytes.
  specs.push_back({.name = "empty.txt", .data = ""});
  // Dereferencing the result assumes the archive opened; the size check that follows catches a
  // missing entry.
  const Archive a = std::move(*Archive::read(mem(build_zip(specs))));
  ASSERT_EQ(a.size(), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(a.entry(i).name, specs[i].name);
    EXPECT_EQ(a.entry(i).method, specs[i].method);
    EXPECT_EQ(a.entry(i).uncompressed_size, specs[i].data.size());
    EXPECT_TRUE(read_entry(a, i) == specs[i].data) << specs[i].name;
  }
}

TEST(ZipReader, LzmaWithoutEndMarkerFlagStopsAtRecordedSize) {
  // Flag bit 1 clear: the reader must stop at the directory's size and not
  // wait for a marker. The stream still carries one after the data, which is ignored.
  const std::string data = sample(100'000, 7);
  std::string zip = build_zip({{.name = "a", .data = data, .method = qx::testing::kZipLzma}});
  // Clear bit 1 in the central directory's flags of the only entry.
  const std::size_t dir = zip.rfind(std::string("PK\x01\x02", 4));
  // Offset 8 of a central directory header holds the general purpose flags; bit 1 set means the
  // LZMA stream ends with a marker.
  zip[dir + 8] = static_cast<char>(zip[dir + 8] & ~0x02);
  const Archive a = std::move(*Archive::read(mem(zip)));
  EXPECT_TRUE(read_entry(a, 0) == data);
}

TEST(ZipReader, Deflate64ArchiveFrom7z) {
  // Distances past 32 KiB and runs longer than 258 bytes only exist in Deflate64.
  qx::testing::TempDir dir;
  // The 40,000-byte block repeats more than 32 KiB after its first copy, and the 1000 'x' and
  // 70,000 zero bytes form long runs, so Deflate64 has to use both of its extensions.
  const std::string block = sample(40'000, 3);
  const std::string big = block + std::string(1000, 'x') + block + std::string(70'000, '\0') +
                          sample(50'000, 4) + block;
  const std::string small = "short text, short text, short text";
  ASSERT_TRUE(fs::write_file(dir / "big.bin", big).ok());
  ASSERT_TRUE(fs::write_file(dir / "small.txt", small).ok());
  const std::string cmd =
      "cd '" + dir.path().string() +
      "' && 7z a -tzip -mm=Deflate64 -mx=9 out.zip big.bin small.txt >/dev/null";
  // The archive comes from the external 7z tool, so the test fails when it is not installed.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "7z (p7zip-full) is needed to make Deflate64 archives";
  auto a = Archive::open(dir / "out.zip");
  ASSERT_TRUE(a.ok()) << zip_error_to_string(a.error());
  ASSERT_EQ(a->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a->entry(i).method, kDeflate64);
    EXPECT_TRUE(read_entry(*a, i) == (a->entry(i).name == "big.bin" ? big : small))
        << a->entry(i).name;
  }
  // A flipped bit deep inside the stream is caught (by the decoder or the CRC).
  std::string bytes = *fs::read_file(dir / "out.zip");
  // The first "big.bin" is the name in its local header, which comes before the data, so 2000
  // bytes later lands inside big.bin's compressed stream.
  const std::size_t local = bytes.find("big.bin");
  bytes[local + 2000] = static_cast<char>(bytes[local + 2000] ^ 0x10);
  auto broken = Archive::read(mem(bytes));
  // The directory is untouched, so the archive still opens and the entry still opens; only reading
  // reveals the damage.
  ASSERT_TRUE(broken.ok());
  const std::size_t i = broken->entry(0).name == "big.bin" ? 0 : 1;
  auto r = broken->open_entry(i);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(read_all(*r).ok());
}

TEST(ZipReader, EntriesComeInDirectoryOrderNotOffsetOrder) {
  ZipOptions opt;
  // The central directory lists the entries as third, first, second, while their data stays in
  // writing order.
  opt.dir_order = {2, 0, 1};
  const Archive a =
      std::move(*Archive::read(mem(build_zip({{.name = "first", .data = "1"},
                                              {.name = "second", .data = "22", .method = 8},
                                              {.name = "third", .data = "333"}},
                                             opt))));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a.entry(0).name, "third");
  EXPECT_EQ(a.entry(1).name, "first");
  EXPECT_EQ(a.entry(2).name, "second");
  EXPECT_EQ(read_entry(a, 0), "333");
  EXPECT_EQ(read_entry(a, 2), "22");
  // Lookup by name finds the entry whatever its index.
  auto by_name = a.open_entry("second");
  ASSERT_TRUE(by_name.ok());
  EXPECT_EQ(*read_all(*by_name), "22");
}

TEST(ZipReader, Zip64DataDescriptorsAndStubs) {
  const std::string data = sample(5000, 9);
  // One entry with ZIP64 sizes, one whose sizes come in a data descriptor after the data, and one
  // with both.
  std::vector<ZipEntrySpec> specs = {
      {.name = "z64.txt", .data = data, .method = 8, .zip64 = true},
      {.name = "desc.txt", .data = data, .method = 8, .data_descriptor = true},
      {.name = "both.txt", .data = data, .method = 12, .data_descriptor = true, .zip64 = true},
  };
  struct Case {
    const char* label;
    ZipOptions opt;
  } cases[] = {
      {"plain end", {}},
      {"zip64 end", {.zip64_end = true}},
      {"stub in front", {.prefix = std::string(777, '#')}},
      {"stub and zip64 end", {.prefix = "#!/bin/sh\nexit 0\n", .zip64_end = true}},
      {"comment", {.comment = "PK\x05\x06 not the end"}},
  };
  // Every layout must give the same three entries: a 777-byte or shell-script prefix moves all
  // offsets, and a comment holding the end-record signature must not be taken for the real end
  // record.
  for (const auto& c : cases) {
    auto a = Archive::read(mem(build_zip(specs, c.opt)));
    ASSERT_TRUE(a.ok()) << c.label << ": " << zip_error_to_string(a.error());
    ASSERT_EQ(a->size(), 3u) << c.label;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(a->entry(i).uncompressed_size, data.size()) << c.label;
      EXPECT_TRUE(read_entry(*a, i) == data) << c.label << " " << specs[i].name;
    }
  }
}

TEST(ZipReader, CorruptEntriesFailWhileReading) {
  const std::string data = sample(20'000, 5);
  // Only the "deflate cut short" case uses this, taking its first 3000 bytes as the entry's
  // compressed data.
  const std::string deflated = qx::testing::zip_compress(8, data);
  struct Case {
    const char* label;
    ZipEntrySpec spec;
    const char* error;
  } cases[] = {
      {"wrong crc", {.name = "a", .data = data, .method = 8, .crc = 1234}, "Invalid checksum"},
      {"stored wrong crc", {.name = "a", .data = data, .crc = 0}, "Invalid checksum"},
      {"recorded size too small",
       {.name = "a", .data = data, .method = 12, .size = data.size() - 1},
       "entry data is longer than its recorded size"},
      {"recorded size too large",
       {.name = "a", .data = data, .method = 93, .size = data.size() + 1},
       "entry data is shorter than its recorded size"},
      {"deflate cut short",
       {.name = "a", .data = data, .method = 8, .compressed = deflated.substr(0, 3000)},
       "unexpected end of Deflate stream"},
      {"garbage deflate",
       {.name = "a", .data = data, .method = 8, .compressed = std::string(64, '\xff')},
       "corrupt Deflate stream"},
      {"garbage xz",
       {.name = "a", .data = data, .method = 95, .compressed = std::string(64, 'x')},
       "corrupt XZ stream"},
      {"garbage zstd",
       {.name = "a", .data = data, .method = 93, .compressed = std::string(64, 'x')},
       "corrupt Zstandard stream"},
  };
  for (const auto& c : cases) {
    // Every case opens both the archive and the entry; the fault is only found while the data is
    // decoded or checked after it.
    auto a = Archive::read(mem(build_zip({c.spec})));
    ASSERT_TRUE(a.ok()) << c.label;
    auto r = a->open_entry(0);
    ASSERT_TRUE(r.ok()) << c.label;
    auto got = read_all(*r);
    ASSERT_FALSE(got.ok()) << c.label;
    EXPECT_EQ(io_error_to_string(got.error()), c.error) << c.label;
    // A failed stream stays failed.
    char b[16];
    // A second read after the failure must fail again, not report the end of data or resume.
    EXPECT_FALSE(r->read(b, sizeof b).ok()) << c.label;
  }
}

TEST(ZipReader, ArchiveAndEntryOpeningErrors) {
  const std::string good = build_zip({{.name = "a.txt", .data = "hello"}});
  std::string bad_local = good;
  // Changing the first byte breaks the local header signature, which only open_entry reads.
  bad_local[0] = 'X';
  std::string huge_offset = build_zip({{.name = "a.txt", .data = "hello", .zip64 = true}});
  // The ZIP64 offset field is the last 8 bytes of the central extra field.
  const std::size_t off_at = huge_offset.rfind("a.txt") + 5 + 4 + 16;
  // Eight 0x7f bytes make the offset far larger than the archive, so the local header cannot be
  // inside it.
  for (int i = 0; i < 8; ++i) huge_offset[off_at + i] = '\x7f';

  struct Case {
    const char* label;
    std::string bytes;
    std::string open_error;   // empty: the archive opens
    std::string entry_error;  // empty: the first entry opens
  } cases[] = {
      {"empty file", "", "invalid Zip archive: could not find central directory end", ""},
      {"not a zip", std::string(500, 'x'),
       "invalid Zip archive: could not find central directory end", ""},
      {"cut in the directory", good.substr(0, good.size() - 30),
       "invalid Zip archive: could not find central directory end", ""},
      {"encrypted", build_zip({{.name = "secret", .data = "x", .flags = 1}}), "",
       "unsupported Zip archive: password required to decrypt file"},
      {"ppmd", build_zip({{.name = "p", .data = "x", .method = 98, .compressed = "x"}}), "",
       "unsupported Zip archive: compression method 98 is not supported"},
      {"local header damaged", bad_local, "", "invalid Zip archive: invalid local file header"},
      {"offset past the end", huge_offset, "",
       "invalid Zip archive: local file header lies outside the archive"},
  };
  for (const auto& c : cases) {
    auto a = Archive::read(mem(c.bytes));
    if (!c.open_error.empty()) {
      ASSERT_FALSE(a.ok()) << c.label;
      EXPECT_EQ(zip_error_to_string(a.error()), c.open_error) << c.label;
      continue;
    }
    ASSERT_TRUE(a.ok()) << c.label << ": " << zip_error_to_string(a.error());
    auto r = a->open_entry(0);
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(zip_error_to_string(r.error()), c.entry_error) << c.label;
  }
  auto a = Archive::read(mem(good));
  ASSERT_TRUE(a.ok());
  // Looking up a name that is not in the archive fails with its own error rather than an
  // invalid-archive one.
  EXPECT_EQ(zip_error_to_string(a->open_entry("missing.txt").error()),
            "specified file not found in archive");
  qx::testing::TempDir dir;
  // A missing file fails on the read itself, which is reported as a plain i/o error.
  EXPECT_EQ(zip_error_to_string(Archive::open(dir / "none.zip").error()), "i/o error");
}

TEST(ZipReader, EntryNamesAndKinds) {
  // 0x81 0x82 in code page 437 are u-umlaut and e-acute.
  const std::string cp437 = "\x81\x82.txt";
  std::string unicode_extra;
  {
    // Builds an extra field whose payload is a version byte of 1, the CRC of the header name
    // "cafe?.txt" and the UTF-8 name, so its length is 5 plus the name length.
    qx::testing::ZipBytes b;
    const std::string utf8 = "caf\xc3\xa9.txt";
    b.u16(0x7075);
    b.u16(5 + utf8.size());
    b.raw(std::string(1, '\x01'));
    b.u32(qx::testing::zip_crc("cafe?.txt"));
    b.raw(utf8);
    unicode_extra = b.str();
  }
  const Archive a = std::move(*Archive::read(mem(build_zip({
      {.name = cp437, .data = ""},
      {.name = "gr\xc3\xbc\xc3\x9f.txt", .data = "", .flags = 0x0800},
      {.name = "bad\xff.txt", .data = "", .flags = 0x0800},
      {.name = "cafe?.txt", .data = "", .extra = unicode_extra},
      {.name = "dir/", .data = ""},
      {.name = "win\\dir\\", .data = ""},
      {.name = "link", .data = "../../etc/passwd", .external_attributes = 0120777u << 16},
      {.name = "dos-made", .data = "", .made_by = 20, .external_attributes = 0x20},
  }))));
  // Without the UTF-8 flag the name is decoded from code page 437 into UTF-8, while raw_name keeps
  // the original bytes.
  EXPECT_EQ(a.entry(0).name, "\xc3\xbc\xc3\xa9.txt");
  EXPECT_EQ(a.entry(0).raw_name, cp437);
  EXPECT_EQ(a.entry(1).name, "gr\xc3\xbc\xc3\x9f.txt");
  // With the UTF-8 flag set, the invalid byte 0xff becomes U+FFFD, encoded as ef bf bd.
  EXPECT_EQ(a.entry(2).name, "bad\xef\xbf\xbd.txt");
  // The extra field's UTF-8 name replaces the header name, whose CRC it matches.
  EXPECT_EQ(a.entry(3).name, "caf\xc3\xa9.txt");
  EXPECT_TRUE(a.entry(4).is_dir());
  // A trailing backslash marks a directory just as a trailing slash does.
  EXPECT_TRUE(a.entry(5).is_dir());
  EXPECT_FALSE(a.entry(6).is_dir());
  // The upper 16 bits of the external attributes hold a Unix mode whose file type is a link, so
  // the entry is a symlink and not a directory.
  EXPECT_TRUE(a.entry(6).is_symlink());
  EXPECT_FALSE(a.entry(7).is_symlink());
  // An entry with made-by value 20 and only low attribute bits set reports no Unix mode.
  EXPECT_FALSE(a.entry(7).unix_mode().has_value());
  EXPECT_FALSE(a.entry(0).is_symlink());
  EXPECT_FALSE(a.entry(0).encrypted());
}

// The end record is read apart from the directory, and a directory over the
// reader's limits is refused before it is read.
TEST(ZipReader, DirectoryInfoAndReadLimits) {
  std::vector<ZipEntrySpec> specs;
  for (const char* n : {"a", "b", "c"}) specs.push_back({.name = n, .data = n});
  const auto bytes = mem(build_zip(specs));
  auto info = Archive::directory_info(*bytes);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->entries, 3u);
  // Each central header takes 46 fixed bytes plus a one-byte name with no extra field, so three
  // entries take 141 bytes.
  EXPECT_EQ(info->bytes, 3u * (46 + 1));
  // The limits are a maximum entry count and a maximum directory size in bytes, checked in that
  // order against the end record.
  auto many = Archive::read(bytes, {2, 1000});
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(zip_error_to_string(many.error()),
            "unsupported Zip archive: the directory lists 3 entries, more than 2");
  auto large = Archive::read(bytes, {3, 100});
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(zip_error_to_string(large.error()),
            "unsupported Zip archive: the directory takes 141 bytes, more than 100");
  // A directory of exactly 141 bytes passes a limit of 141, so a limit is itself allowed.
  auto fits = Archive::read(bytes, {3, 141});
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->entry(2).name, "c");
}

}  // namespace
}  // namespace qx::zip
