/*
 * Opens, judges and writes ZIP archives. open_zip reads the end record first, so that too many
 * entries or too large a directory is refused with the kit's own sentence; it then reads the
 * directory under the same bounds. judge_zip checks the whole archive without writing. extract_zip
 * calls judge_zip again, then streams each placed entry through one buffer into files below
 * `into`, in two passes so that `last` entries follow the rest. Failures travel as ExtractFailure
 * values, and their step decides which field failure_text and open_failure_text word.
 */
#include "platform/unpack/zip_extract.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/zip/extract_path.h"

namespace qx::unpack {

namespace {

namespace stdfs = std::filesystem;

// Fixed length of a local header, the least each entry takes in front of its packed data; it sets
// the minimum length of every overlap span.
constexpr std::size_t kLocalHeaderSize = 30;

std::string quoted(const std::string& entry) {
  return "'" + entry + "'";
}

std::string refused_prefix(std::string_view archive_name) {
  return "Refused " + std::string(archive_name) + ": ";
}

// One sentence whether the count comes from the directory's end record or from
// the archive once read.
ExtractFailure too_many_entries(std::string_view name, std::uint64_t entries,
                                const ArchiveBounds& bounds) {
  return ExtractFailure::refused(refused_prefix(name) + "it lists " + std::to_string(entries) +
                                 " entries, more than the " + std::to_string(bounds.max_entries) +
                                 " " + kind_with_article(bounds.kind) + " may hold.");
}

// Keeps the reader's own error, which failure_text later words through zip_error_to_string.
ExtractFailure archive_failure(zip::ZipError e) {
  ExtractFailure f;
  f.step = ExtractFailure::Step::OpenArchive;
  f.zip = std::move(e);
  return f;
}

ExtractFailure io_failure(ExtractFailure::Step step, const zip::Entry& e, stdfs::path relative,
                          IoError io) {
  ExtractFailure f;
  f.step = step;
  f.entry = e.name;
  f.relative = std::move(relative);
  f.io = std::move(io);
  return f;
}

ExtractResult<zip::Archive> read_bounded(const std::shared_ptr<const zip::ByteSource>& source,
                                         std::string_view name, const ArchiveBounds& bounds) {
  // Reads only the end record, so a huge count or directory is refused with the kind's sentence
  // before Archive::read allocates room for the directory.
  auto info = zip::Archive::directory_info(*source);
  if (!info) return unexpected(archive_failure(std::move(info).error()));
  if (info->entries > bounds.max_entries)
    return unexpected(too_many_entries(name, info->entries, bounds));
  if (info->bytes > bounds.max_directory_bytes)
    return unexpected(ExtractFailure::refused(
        refused_prefix(name) + "its directory takes " + std::to_string(info->bytes) +
        " bytes, more than the " + std::to_string(bounds.max_directory_bytes) + " " +
        kind_with_article(bounds.kind) + " may have."));
  // Archive::read finds the end record again and applies the same bounds as its own limits before
  // it loads the directory.
  auto archive = zip::Archive::read(source, {bounds.max_entries, bounds.max_directory_bytes});
  if (!archive) return unexpected(archive_failure(std::move(archive).error()));
  return std::move(*archive);
}

// Two entries whose data overlap: each entry's local header and data take at
// least 30 + its packed size bytes from its offset on, and no two honest
// entries share a byte of that.
ExtractResult<void> judge_overlap(const zip::Archive& archive, const ZipPlan& plan) {
  struct Span {
    std::uint64_t start;
    std::uint64_t end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(archive.size());
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const zip::Entry e = archive.entry(i);
    const std::uint64_t start = e.local_header_offset;
    // A span runs from the local header offset over a header plus the packed data. A sum that
    // overflows saturates at UINT64_MAX, so a span never wraps below its start.
    const std::uint64_t length = e.compressed_size + kLocalHeaderSize;
    const std::uint64_t end =
        length < e.compressed_size || start > UINT64_MAX - length ? UINT64_MAX : start + length;
    spans.push_back({start, end, i});
  }
  // A sweep by start: once sorted, a span overlaps an earlier one exactly when it starts before
  // the furthest end seen so far. Every span is at least 30 bytes, so two entries at one offset
  // always overlap, whichever order the sort leaves them in.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  const Span* reach = nullptr;  // the span reaching furthest so far
  for (const Span& s : spans) {
    // For example, an entry at offset 0 packing 100 bytes spans 0 to 130, and an entry at offset
    // 120 starts inside it, so the archive is refused.
    if (reach && s.start < reach->end) {
      // Names the pair in directory order, earlier entry first, and the refusal carries that
      // earlier entry.
      const std::size_t first = std::min(reach->index, s.index);
      const std::size_t second = std::max(reach->index, s.index);
      const std::string a = archive.entry(first).name;
      return unexpected(ExtractFailure::refused(
          refused_prefix(plan.archive_name) + "the entries " + quoted(a) + " and " +
              quoted(archive.entry(second).name) + " share their data.",
          a));
    }
    // `reach` points into `spans`, which no longer grows, so the pointer stays valid through the
    // loop.
    if (!reach || s.end > reach->end) reach = &s;
  }
  return {};
}

bool inflates_too_far(const ArchiveBounds& b, std::uint64_t packed, std::uint64_t size) {
  // Dividing avoids the overflow of packed times ratio, and entries at or below the floor pass
  // whatever their ratio. With a ratio of 100 and 1,000 packed bytes, an entry above the floor
  // passes up to 100,099 bytes and is refused from 100,100, since 100100 / 100 is 1001.
  return size > b.inflate_floor && size / b.max_inflate_ratio > packed;
}

// A relative path of plain names: what the kit writes below its folder.
bool stays_inside(const stdfs::path& relative) {
  // Rejects empty, absolute and drive-prefixed paths, and any ".." or empty component. extract_zip
  // passes such a place over silently rather than failing.
  if (relative.empty() || !relative.is_relative() || relative.has_root_name()) return false;
  for (const auto& part : relative)
    if (part == ".." || part.empty()) return false;
  return true;
}

}  // namespace

ExtractResult<zip::Archive> open_zip(const stdfs::path& path, std::string_view name,
                                     const ArchiveBounds& bounds) {
  // A file that cannot be opened is an OpenFile failure, which open_failure_text words with the
  // caller's cannot-open sentence.
  auto source = zip::FileSource::open(path);
  if (!source) {
    ExtractFailure f;
    f.step = ExtractFailure::Step::OpenFile;
    f.io = std::move(source).error();
    return unexpected(std::move(f));
  }
  return read_bounded(std::move(*source), name, bounds);
}

ExtractResult<zip::Archive> open_zip(const std::shared_ptr<const zip::ByteSource>& source,
                                     std::string_view name, const ArchiveBounds& bounds) {
  return read_bounded(source, name, bounds);
}

ExtractResult<void> judge_zip(const zip::Archive& archive, const ZipPlan& plan) {
  // Checked on the archive itself as well, which covers an archive opened without these bounds.
  if (archive.size() > plan.bounds.max_entries)
    return unexpected(too_many_entries(plan.archive_name, archive.size(), plan.bounds));
  // The overlap is judged over every entry in the directory, whether placed or not.
  if (auto overlap = judge_overlap(archive, plan); !overlap) return overlap;
  if (plan.open_every_entry) {
    for (std::size_t i = 0; i < archive.size(); ++i) {
      if (auto opened = archive.open_entry(i); !opened) {
        ExtractFailure f;
        f.step = ExtractFailure::Step::OpenEntry;
        f.entry = archive.entry(i).name;
        f.zip = std::move(opened).error();
        return unexpected(std::move(f));
      }
    }
  }

  // Running sum of the declared sizes of placed files. It saturates at UINT64_MAX, so a later cap
  // still trips instead of the sum wrapping around.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const zip::Entry e = archive.entry(i);
    const auto place = plan.place(i, e);
    // Unplaced entries and folders add nothing here. Entries that `accept` later passes over are
    // still counted, so these totals bound from above what gets written.
    if (!place || place->folder) continue;
    // The caller's own caps first: their sentences are the ones players know.
    const std::uint64_t size = e.uncompressed_size;
    if (plan.entry_cap && size > plan.entry_cap->bytes)
      return unexpected(ExtractFailure::refused(plan.entry_cap->sentence(e.name), e.name));
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    if (plan.total_cap && total > plan.total_cap->bytes)
      return unexpected(ExtractFailure::refused(plan.total_cap->sentence(e.name), e.name));
    if (inflates_too_far(plan.bounds, e.compressed_size, size))
      return unexpected(ExtractFailure::refused(
          refused_prefix(plan.archive_name) + "the entry " + quoted(e.name) + " inflates from " +
              std::to_string(e.compressed_size) + " to " + std::to_string(size) + " bytes.",
          e.name));
    // The room is checked against the running total, so the refusal names the entry at which the
    // budget was passed. For example, with a budget of 1,000 and entries of 600 and 500, the
    // second is refused at 1,100.
    if (total > plan.room.budget)
      return unexpected(ExtractFailure::refused(refused_prefix(plan.archive_name) +
                                                    "with the entry " + quoted(e.name) +
                                                    " it unpacks to " + std::to_string(total) +
                                                    " bytes, " + past_room_text(plan.room) + ".",
                                                e.name));
  }
  return {};
}

ExtractResult<ExtractSummary> extract_zip(const zip::Archive& archive, const ZipPlan& plan,
                                          const stdfs::path& into) {
  // Judging again here means a caller that skipped judge_zip still gets every check before the
  // first byte is written.
  if (auto judged = judge_zip(archive, plan); !judged) return unexpected(std::move(judged).error());

  // The buffer must hold at least the head that `accept` is shown.
  std::vector<char> buf(std::max<std::size_t>(plan.buffer_bytes, kHeadBytes));
  ExtractSummary done;
  // The first pass writes ordinary entries and the second only those marked `last`. Each pass
  // walks the whole directory and calls `place` again.
  for (const bool last_pass : {false, true}) {
    for (std::size_t i = 0; i < archive.size(); ++i) {
      const zip::Entry e = archive.entry(i);
      const auto place = plan.place(i, e);
      // Places that would leave `into` are passed over, not refused.
      if (!place || place->last != last_pass || !stays_inside(place->relative)) continue;
      const stdfs::path target = into / place->relative;
      std::error_code ec;
      if (place->folder) {
        stdfs::create_directories(target, ec);
        // With best effort a folder's failure is ignored; a file's parent folders are still made
        // further below either way.
        if (ec && !plan.folders_best_effort)
          return unexpected(io_failure(ExtractFailure::Step::CreateFolder, e, place->relative,
                                       IoError::from(ec)));
        continue;
      }
      auto reader = archive.open_entry(i);
      if (!reader) {
        ExtractFailure f;
        f.step = ExtractFailure::Step::OpenEntry;
        f.entry = e.name;
        f.relative = place->relative;
        f.zip = std::move(reader).error();
        return unexpected(std::move(f));
      }
      // The first bytes, for a caller that judges the content before a file is made.
      std::size_t have = 0;
      bool ended = false;
      // Reads until at least kHeadBytes are in hand or the entry ends. One read may bring more, up
      // to the buffer's size, and all of it is written later.
      while (have < kHeadBytes) {
        auto got = reader->read(buf.data() + have, buf.size() - have);
        if (!got)
          return unexpected(
              io_failure(ExtractFailure::Step::Read, e, place->relative, std::move(got).error()));
        if (*got == 0) {
          ended = true;
          break;
        }
        have += *got;
      }
      // `accept` sees at most kHeadBytes. A false answer skips the entry before any file or parent
      // folder is made for it.
      if (plan.accept && !plan.accept(e, std::string_view(buf.data(), std::min(have, kHeadBytes))))
        continue;

      // A parent that cannot be made (a file stands in its place) is the
      // file's own failure.
      stdfs::create_directories(target.parent_path(), ec);
      if (ec)
        return unexpected(
            io_failure(ExtractFailure::Step::CreateFile, e, place->relative, IoError::from(ec)));
      auto out = zip::create_entry_file(target);
      if (!out)
        return unexpected(io_failure(ExtractFailure::Step::CreateFile, e, place->relative,
                                     std::move(out).error()));
      std::uint64_t bytes = 0;
      // Writes what the buffer holds first, head included, then reads on until the reader reports
      // zero bytes.
      for (;;) {
        if (have > 0) {
          if (auto w = fs::write_fully(out->get(), buf.data(), have); !w)
            return unexpected(
                io_failure(ExtractFailure::Step::Write, e, place->relative, std::move(w).error()));
          bytes += have;
          have = 0;
        }
        if (ended) break;
        auto got = reader->read(buf.data(), buf.size());
        if (!got)
          return unexpected(
              io_failure(ExtractFailure::Step::Read, e, place->relative, std::move(got).error()));
        if (*got == 0) break;
        have = *got;
      }
      // Releases the handle so it is closed exactly once, here, where a failing close is reported
      // as a write failure.
      if (::close(out->release()) != 0)
        return unexpected(
            io_failure(ExtractFailure::Step::Write, e, place->relative, IoError::last_os()));
      // The summary counts only files written, not folders or entries that were passed over.
      ++done.files;
      done.bytes += bytes;
      if (plan.written) plan.written(e, *place, bytes);
    }
  }
  return done;
}

// Maps the failure's step to the field that holds its detail: the sentence for refusals, the
// reader's error, or the I/O error together with the entry's relative path.
std::string failure_text(const ExtractFailure& f) {
  switch (f.step) {
    case ExtractFailure::Step::Refused:
      return f.sentence;
    case ExtractFailure::Step::OpenArchive:
    case ExtractFailure::Step::OpenEntry:
      return zip_error_to_string(f.zip);
    case ExtractFailure::Step::OpenFile:
    case ExtractFailure::Step::CreateFolder:
      return io_error_to_string(f.io);
    case ExtractFailure::Step::CreateFile:
      return fmt_failed_creating(f.relative, f.io);
    case ExtractFailure::Step::Read:
    case ExtractFailure::Step::Write:
      return fmt_failed_extracting(f.relative, f.io);
  }
  // Reached only for a step value outside the enumerators.
  return f.sentence;
}

std::string open_failure_text(const ExtractFailure& f, std::string_view cannot_open,
                              std::string_view invalid) {
  // Only the two opening steps take the caller's words; every other failure gets the kit's text.
  if (f.step == ExtractFailure::Step::OpenFile)
    return std::string(cannot_open) + io_error_to_string(f.io);
  if (f.step == ExtractFailure::Step::OpenArchive)
    return std::string(invalid) + zip_error_to_string(f.zip);
  return failure_text(f);
}

}  // namespace qx::unpack
