#include "mods/pack_archive.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/zip/archive.h"
#include "platform/zip/extract_path.h"

namespace qx::mods {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kBroken = "Could not extract .mrpack archive.";

std::string inflates_text(const std::string& name, std::uint64_t packed, std::uint64_t size) {
  return "Refused .mrpack: the entry '" + name + "' inflates from " + std::to_string(packed) +
         " to " + std::to_string(size) + " bytes.";
}
std::string no_room_text(const std::string& name, std::uint64_t total) {
  return "Refused .mrpack: with the entry '" + name + "' it unpacks to " + std::to_string(total) +
         " bytes, more than the free disk space allows.";
}
std::string lies_text(const std::string& name, std::uint64_t declared) {
  return "Refused .mrpack: the entry '" + name + "' holds more than the " +
         std::to_string(declared) + " bytes it declares.";
}

bool inflates_too_far(std::uint64_t packed, std::uint64_t size) {
  return size > kInflateFloor && size / kMaxInflateRatio > packed;
}

// The nearest existing folder at or above `path`.
stdfs::path existing_ancestor(stdfs::path path) {
  std::error_code ec;
  while (!path.empty() && !stdfs::exists(path, ec) && path.has_parent_path() &&
         path.parent_path() != path)
    path = path.parent_path();
  return path;
}

std::optional<dev_t> device_of(const stdfs::path& path) {
  struct stat st {};
  if (::stat(existing_ancestor(path).c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::uint64_t less_margin(std::optional<std::uint64_t> free) {
  if (!free) return UINT64_MAX;  // unknown: only the ratio rule and the entries' own sizes apply
  return *free > kFreeSpaceMargin ? *free - kFreeSpaceMargin : 0;
}

// Judges every entry's declared sizes against the ratio rule and the room.
Status check_declared_sizes(const zip::Archive& archive, const UnpackRoom& room) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const zip::Entry& e = archive.entry(i);
    if (e.is_dir() || e.is_symlink()) continue;
    if (inflates_too_far(e.compressed_size, e.uncompressed_size))
      return err(inflates_text(e.name, e.compressed_size, e.uncompressed_size));
    total += e.uncompressed_size;
    if (total > room.budget) return err(no_room_text(e.name, total));
  }
  return ok();
}

}  // namespace

std::optional<std::uint64_t> free_space(const stdfs::path& path) {
  struct statvfs st {};
  if (::statvfs(existing_ancestor(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

UnpackRoom unpack_room(const stdfs::path& stage, const stdfs::path& game_root,
                       const FreeSpaceProbe& probe) {
  const std::uint64_t stage_room = less_margin(probe(stage));
  const std::uint64_t game_room = less_margin(probe(game_root));
  const auto a = device_of(stage);
  const auto b = device_of(game_root);
  UnpackRoom room;
  if (a && b && *a == *b)
    room.budget = stage_room / 2;  // the stage and the profile's copy share it
  else
    room.budget = std::min(stage_room, game_room);
  return room;
}

Status extract_pack_archive(const stdfs::path& archive_path, const stdfs::path& stage,
                            const UnpackRoom& room) {
  auto archive = zip::Archive::open(archive_path);
  if (!archive) {
    if (archive.error().kind == zip::ZipErrorKind::Io)
      return err("Failed to extract .mrpack: " + (archive.error().detail.empty()
                                                      ? std::string("the archive could not be read")
                                                      : archive.error().detail));
    return err(kBroken);
  }
  QX_TRY(check_declared_sizes(*archive, room));
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const zip::Entry& entry = archive->entry(i);
    auto target = zip::entry_target(stage, entry.name);
    if (!target) return err(kBroken);
    if (entry.is_dir()) {
      if (!fs::create_dirs(*target).ok()) return err(kBroken);
      continue;
    }
    if (entry.is_symlink()) continue;
    if (entry.encrypted()) return err(kBroken);
    if (!fs::create_dirs(target->parent_path()).ok()) return err(kBroken);
    auto reader = archive->open_entry(i);
    if (!reader) return err(kBroken);
    auto out = zip::create_entry_file(*target);
    if (!out) return err(kBroken);
    std::uint64_t written = 0;
    for (;;) {
      auto n = reader->read(buf.data(), buf.size());
      if (!n) return err(kBroken);
      if (*n == 0) break;
      written += *n;
      total += *n;
      if (written > entry.uncompressed_size)
        return err(lies_text(entry.name, entry.uncompressed_size));
      if (inflates_too_far(entry.compressed_size, written))
        return err(inflates_text(entry.name, entry.compressed_size, written));
      if (total > room.budget) return err(no_room_text(entry.name, total));
      if (!fs::write_all(out->get(), std::string_view(buf.data(), *n)).ok()) return err(kBroken);
    }
  }
  return ok();
}

}  // namespace qx::mods
