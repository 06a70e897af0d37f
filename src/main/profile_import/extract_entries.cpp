/*
 * Turns a scanned prefix and a size limit into a plan for the archive kit's zip extractor and
 * counts what it writes. The place callback decides where each entry goes and the written callback
 * tallies files, bytes, mods and resource packs; both derive the entry's name the same way through
 * counted_name. The extractor's failures are turned into the import's own sentences.
 */
#include "main/profile_import/extract_entries.h"

#include <optional>

#include "main/profile_import/archive_scan.h"
#include "platform/error_texts.h"
#include "platform/text.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/extract_path.h"

namespace qx::profile_import {

namespace {

namespace stdfs = std::filesystem;

// The name an entry is counted and placed by: normalised, the prefix removed;
// none when the entry takes no part.
std::optional<std::string> counted_name(const zip::Entry& entry, const std::string& prefix) {
  std::string name = normalize_entry_name(entry.name);
  if (is_skipped_name(name)) return std::nullopt;
  // Only a name that starts with the prefix loses it: with "Pack/", "Pack/mods/a.jar" becomes
  // "mods/a.jar" while "other.txt" stays as it is.
  if (!prefix.empty() && text::starts_with(name, prefix)) {
    if (name.size() == prefix.size()) return std::nullopt;  // the top folder's own entry
    name.erase(0, prefix.size());
  }
  return name;
}

std::string failure_sentence(const unpack::ExtractFailure& f) {
  using Step = unpack::ExtractFailure::Step;
  // Refusals already carry their full sentence and open failures carry a zip error; every
  // file-system step falls through to the I/O text after the switch.
  switch (f.step) {
    case Step::Refused:
      return f.sentence;
    case Step::OpenArchive:
    case Step::OpenEntry:
      return "Corrupt zip entry: " + zip_error_to_string(f.zip);
    case Step::OpenFile:
    case Step::CreateFolder:
    case Step::CreateFile:
    case Step::Read:
    case Step::Write:
      break;
  }
  return "Extract failed: " + io_error_to_string(f.io);
}

}  // namespace

Result<ExtractCounts> extract_entries(const zip::Archive& archive, const std::string& prefix,
                                      const stdfs::path& dest, std::uint64_t limit,
                                      std::string_view archive_name,
                                      const unpack::UnpackRoom& room) {
  unpack::ZipPlan plan;
  plan.archive_name = std::string(archive_name);
  plan.bounds = unpack::kProfileArchive;
  plan.room = room;
  plan.folders_best_effort = true;
  // The cap's message ignores its argument, so every overrun reads as the same fixed limit
  // sentence.
  plan.total_cap = unpack::SizeCap{limit, [](const std::string&) { return kExtractLimitMessage; }};
  // Unsafe names (.., roots, drives, shares) are skipped without an error.
  plan.place = [&prefix](std::size_t,
                         const zip::Entry& entry) -> std::optional<unpack::EntryPlace> {
    const auto name = counted_name(entry, prefix);
    if (!name) return std::nullopt;
    // Resolving against an empty base gives the target relative to dest, or nothing for a name
    // that would leave it.
    auto relative = zip::entry_target(stdfs::path(), *name);
    if (!relative) return std::nullopt;
    return unpack::EntryPlace{std::move(*relative), entry.is_dir()};
  };
  ExtractCounts counts;
  plan.written = [&](const zip::Entry& entry, const unpack::EntryPlace&, std::uint64_t bytes) {
    ++counts.files;
    counts.bytes += bytes;
    // The name is derived again from the entry and lower-cased, so "MODS/Fabric.JAR" counts as a
    // mod; a file outside mods/ and resourcepacks/ adds only to files and bytes.
    const std::string lower = text::to_lower_ascii(counted_name(entry, prefix).value_or(""));
    if (text::starts_with(lower, "mods/") && text::ends_with(lower, ".jar")) ++counts.mods;
    if (text::starts_with(lower, "resourcepacks/") && text::ends_with(lower, ".zip"))
      ++counts.resource_packs;
  };
  auto done = unpack::extract_zip(archive, plan, dest);
  if (!done) return err(failure_sentence(done.error()));
  return counts;
}

}  // namespace qx::profile_import
