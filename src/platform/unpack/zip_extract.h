#pragma once
// The one way a ZIP archive reaches the disk, whoever reads it (a world, a
// profile archive, uploaded mods or schematics, other tools' content, a
// modpack). The archive is opened under its kind's bounds (entry count and
// directory size, before the directory is read) and judged whole before any
// byte is written: entries whose data overlap are refused (one body shared by
// many entries is the classic bomb), then every entry that will be written by
// its declared size: a large entry that inflates past the ratio, the caller's
// per-entry and total caps, and the room on the target's file system. Entries
// then stream through a fixed buffer; the reader stops each at its declared
// size, so the bytes written never pass what was judged.
//
// The kit writes only below the folder it is given, never through or as a
// link; that folder is a build folder the caller places whole when the
// extraction succeeds (build_dir.h, file_placement.h).
//
//   ZipPlan plan;
//   plan.archive_name = "World.zip";
//   plan.bounds = kWorldArchive;
//   plan.room = room_in(saves, plan.bounds.free_space_margin);
//   plan.place = [&](std::size_t i, const zip::Entry& e) -> std::optional<EntryPlace> {...};
//   QX_TRY(word(judge_zip(*archive, plan)));          // optional: before the build folder
//   BuildDir build = ...;
//   auto done = extract_zip(*archive, plan, build.path());
//   if (!done) return err(word(done.error()));
//
// Blocking; one call per extraction. Memory: the buffer, and 24 bytes per
// entry while the overlap is judged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unpack/archive_bounds.h"
#include "platform/unpack/extract_failure.h"
#include "platform/unpack/unpack_room.h"
#include "platform/zip/archive.h"

namespace qx::unpack {

// Opens the archive under the kind's bounds; `name` names it in refusals.
ExtractResult<zip::Archive> open_zip(const std::filesystem::path& path, std::string_view name,
                                     const ArchiveBounds& bounds);
// The same for an archive already open (the world import opens without blocking).
ExtractResult<zip::Archive> open_zip(const std::shared_ptr<const zip::ByteSource>& source,
                                     std::string_view name, const ArchiveBounds& bounds);

// Where an entry goes below the output folder.
struct EntryPlace {
  std::filesystem::path relative;
  bool folder = false;
  // Written after every other entry (a world's level.dat: a half world is none).
  bool last = false;
};

// A cap on declared sizes with its sentence (given the entry's name).
struct SizeCap {
  std::uint64_t bytes = 0;
  std::function<std::string(const std::string& entry)> sentence;
};

struct ZipPlan {
  std::string archive_name;
  ArchiveBounds bounds;
  UnpackRoom room{UINT64_MAX};
  // The place of the entry at this index; none when it is not written.
  // Relative paths only: a caller joins entry names through
  // zip::entry_target or join_inside.
  std::function<std::optional<EntryPlace>(std::size_t index, const zip::Entry&)> place;
  // Every entry's local header, method and encryption are checked before
  // anything is written, those of entries not written too.
  bool open_every_entry = false;
  // Optional: the entry's first bytes (kHeadBytes, fewer only for a shorter
  // entry) before its file is made; false passes the entry over.
  std::function<bool(const zip::Entry&, std::string_view head)> accept;
  // Optional: after each file is whole, with its bytes.
  std::function<void(const zip::Entry&, const EntryPlace&, std::uint64_t bytes)> written;
  // Folder entries whose folder cannot be made are passed over (a file's own
  // parent folders must still be made).
  bool folders_best_effort = false;
  std::optional<SizeCap> entry_cap;
  std::optional<SizeCap> total_cap;
  std::size_t buffer_bytes = 1 << 20;
};

inline constexpr std::size_t kHeadBytes = 64;

struct ExtractSummary {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Judges the archive as the plan would write it; nothing is written.
ExtractResult<void> judge_zip(const zip::Archive& archive, const ZipPlan& plan);

// Judges, then writes every placed entry below `into` (which exists), in
// directory order with the `last` entries after the others.
ExtractResult<ExtractSummary> extract_zip(const zip::Archive& archive, const ZipPlan& plan,
                                          const std::filesystem::path& into);

// The kit's sentence for a refusal or for a failure that no caller words
// otherwise: "<what failed> <entry>: <error text>".
std::string failure_text(const ExtractFailure& failure);

// The sentence of an archive that open_zip could not open or read, as a
// caller words it: `cannot_open` before the I/O error's text, `invalid`
// before the reader's; a refusal is the kit's own sentence.
std::string open_failure_text(const ExtractFailure& failure, std::string_view cannot_open,
                              std::string_view invalid);

}  // namespace qx::unpack
