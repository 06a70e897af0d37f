#include "main/profile_import/extract_entries.h"

#include <unistd.h>

#include <limits>
#include <system_error>
#include <vector>

#include "main/profile_import/archive_scan.h"
#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/zip/extract_path.h"

namespace qx::profile_import {

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kCopyBuffer = 1 << 20;

enum class Copy { Done, OverLimit };

// Streams one entry into `fd`; the total is checked before each piece is written.
Result<Copy> copy_entry(zip::EntryReader& reader, int fd, std::vector<char>& buf,
                        std::uint64_t& total, std::uint64_t limit) {
  for (;;) {
    auto got = reader.read(buf.data(), buf.size());
    if (!got) return err("Extract failed: " + io_error_to_string(std::move(got).error()));
    if (*got == 0) return Copy::Done;
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
    total = *got > room ? std::numeric_limits<std::uint64_t>::max() : total + *got;
    if (total > limit) return Copy::OverLimit;
    if (auto w = fs::write_all(fd, {buf.data(), *got}); !w)
      return err("Extract failed: " + w.message());
  }
}

}  // namespace

Result<ExtractCounts> extract_entries(const zip::Archive& archive, const std::string& prefix,
                                      const stdfs::path& dest, std::uint64_t limit) {
  ExtractCounts counts;
  std::vector<char> buf(kCopyBuffer);
  for (std::size_t i = 0; i < archive.size(); ++i) {
    auto reader = archive.open_entry(i);
    if (!reader) return err("Corrupt zip entry: " + zip_error_to_string(reader.error()));
    const zip::Entry& entry = archive.entry(i);
    std::string name = normalize_entry_name(entry.name);
    if (is_skipped_name(name)) continue;
    if (!prefix.empty() && text::starts_with(name, prefix)) {
      if (name.size() == prefix.size()) continue;  // the top folder's own entry
      name.erase(0, prefix.size());
    }
    // Unsafe names (.., roots, drives, shares) are skipped without an error.
    const auto target = zip::entry_target(dest, name);
    if (!target) continue;

    std::error_code ec;
    if (entry.is_dir()) {
      stdfs::create_directories(*target, ec);
      continue;
    }
    stdfs::create_directories(target->parent_path(), ec);
    auto fd = zip::create_entry_file(*target);
    if (!fd) return err("Extract failed: " + io_error_to_string(std::move(fd).error()));
    auto copied = copy_entry(*reader, fd->get(), buf, counts.bytes, limit);
    if (!copied || *copied == Copy::OverLimit) {
      fd->reset();
      if (copied) {
        // The limit was crossed part-way: the partial file goes.
        ::unlink(target->c_str());
        return err(kExtractLimitMessage);
      }
      return std::move(copied).error();
    }
    ++counts.files;
    const std::string lower = text::to_lower_ascii(name);
    if (text::starts_with(lower, "mods/") && text::ends_with(lower, ".jar")) ++counts.mods;
    if (text::starts_with(lower, "resourcepacks/") && text::ends_with(lower, ".zip"))
      ++counts.resource_packs;
  }
  return counts;
}

}  // namespace qx::profile_import
