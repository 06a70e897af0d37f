#pragma once
// The hostile archives every archive reader is tried with: each is small on
// disk and would, read naively, fill the disk, the memory or the folder, or
// write more than it says. Each reader's test passes its own names and
// checks that the refusal comes before anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace qx::testing {

struct HostileZip {
  std::string label;
  std::string bytes;
  // The start of the sentence the refusal begins with, after "Refused NAME: "
  // (empty: the reader's own wording of a failed read).
  std::string refusal;
};

// Zeros that deflate about a thousandfold: past 64 MiB, an entry that
// inflates past 100 times its packed size is a bomb.
inline const std::string& deflated_zeros_65mib() {
  static const std::string packed = zip_compress(kZipDeflate, std::string(65u << 20, '\0'));
  return packed;
}

// `names[0]` is the entry every archive is built around (a world's level.dat
// sits beside it when the reader needs one: `companions`).
inline std::vector<HostileZip> hostile_zips(const std::string& name,
                                            const std::vector<ZipEntrySpec>& companions = {}) {
  std::vector<HostileZip> out;
  auto with = [&](std::vector<ZipEntrySpec> entries, const ZipOptions& options = {}) {
    std::vector<ZipEntrySpec> all = companions;
    all.insert(all.end(), entries.begin(), entries.end());
    return build_zip(all, options);
  };
  const std::size_t first = companions.size();

  // One body shared by every entry of the directory: thirty names, one data.
  {
    ZipOptions o;
    for (std::size_t i = 0; i < first; ++i) o.dir_order.push_back(i);
    for (int i = 0; i < 30; ++i) o.dir_order.push_back(first);
    out.push_back({"overlapping entries", with({{.name = name, .data = std::string(4096, 'x')}}, o),
                   "the entries '" + name + "' and '" + name + "' share their data."});
  }
  // A directory that claims four million entries.
  {
    std::string bytes = with({{.name = name, .data = "x"}}, ZipOptions{.zip64_end = true});
    // The ZIP64 end record's two entry counts sit 24 and 32 bytes into it.
    const std::size_t end64 = bytes.size() - 22 - 20 - 56;
    for (const std::size_t at : {end64 + 24, end64 + 32})
      for (int i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<char>((std::uint64_t{4000000} >> (8 * i)) & 0xFF);
    out.push_back(
        {"four million entries", std::move(bytes), "it lists 4000000 entries, more than"});
  }
  // 65 MiB of zeros in about 65 KB.
  {
    ZipEntrySpec bomb{.name = name, .method = kZipDeflate};
    bomb.compressed = deflated_zeros_65mib();
    bomb.size = std::uint64_t{65} << 20;
    bomb.crc = zip_crc(std::string(65u << 20, '\0'));
    out.push_back({"ratio bomb", with({bomb}), "the entry '" + name + "' inflates from "});
  }
  // An entry that holds ten times what it declares.
  {
    ZipEntrySpec liar{.name = name, .data = std::string(10000, 'l')};
    liar.size = 1000;
    out.push_back({"declared-size lie", with({liar}), ""});
  }
  return out;
}

}  // namespace qx::testing
