#include "platform/unpack/tar_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/safe_path.h"
#include "platform/unique_fd.h"

namespace qx::unpack {

namespace {

using Path = std::filesystem::path;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// What one extraction has judged so far. Every header is judged before its
// entry's data is written: the entries counted against the cap, and the
// sizes declared so far against the room and against the archive's own size
// (no entry can be packed into more bytes than the whole archive has).
struct TarJudge {
  std::string_view archive_name;
  const ArchiveBounds& bounds;
  const UnpackRoom& room;
  std::uint64_t packed = 0;
  std::uint64_t entries = 0;
  std::uint64_t declared = 0;

  Error unsafe(const std::string& entry) const {
    return err("Unsafe path in " + std::string(bounds.kind) + ": " + entry);
  }
  Error refused(const std::string& why) const {
    return err("Refused " + std::string(archive_name) + ": " + why);
  }

  Status header(archive_entry* entry, const std::string& name) {
    if (++entries > bounds.max_entries)
      return refused("it lists more than the " + std::to_string(bounds.max_entries) + " entries " +
                     kind_with_article(bounds.kind) + " may hold.");
    if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) <= 0) return ok();
    const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
    declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
    if (declared > bounds.inflate_floor && declared / bounds.max_inflate_ratio > packed)
      return refused("with the entry '" + name + "' it inflates from " + std::to_string(packed) +
                     " to " + std::to_string(declared) + " bytes.");
    if (declared > room.budget)
      return refused("with the entry '" + name + "' it unpacks to " + std::to_string(declared) +
                     " bytes, " + past_room_text(room) + ".");
    return ok();
  }
};

std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s != nullptr ? s : "unknown archive error";
}

bool is_within(const Path& root, const Path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// Whether any folder between the root and `target` is a symbolic link:
// writing there would land wherever the link points.
bool passes_through_link(const Path& root, const Path& target) {
  Path at = root;
  auto rel = target.lexically_relative(root);
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    if (std::next(it) == rel.end()) break;
    at /= *it;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

// Removes a file or link already at `path` (a repeated entry) so that the new
// one replaces it rather than writing through it.
void clear_non_dir(const Path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

Status copy_data(archive* a, int fd) {
  const void* buf;
  size_t size;
  la_int64_t offset;
  off_t written_end = 0;
  for (;;) {
    int r = archive_read_data_block(a, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return err(archive_text(a));
    // Sparse entries leave holes between blocks.
    if (offset != written_end && ::lseek(fd, offset, SEEK_SET) < 0) return os_error();
    QX_TRY(fs::write_all(fd, std::string_view(static_cast<const char*>(buf), size)));
    written_end = static_cast<off_t>(offset + static_cast<la_int64_t>(size));
  }
  // A sparse file that ends in a hole still needs its full length.
  if (::ftruncate(fd, written_end) != 0) return os_error();
  return ok();
}

// The top folder an entry lies in: each is placed on its own (a runtime
// archive's one folder is moved to where runtimes live), so what a link names
// must lie inside it. An entry at the top itself has none.
std::optional<Path> top_folder_of(const Path& root, const Path& target) {
  const Path rel = target.lexically_relative(root);
  if (rel.empty() || std::next(rel.begin()) == rel.end()) return std::nullopt;
  return root / *rel.begin();
}

struct LinkMade {
  Path path;
  Path top;
  std::string name;
};

}  // namespace

Status extract_tar_gz(const Path& archive_path, std::string_view archive_name,
                      const ArchiveBounds& bounds, const UnpackRoom& room, const Path& dest) {
  const std::string kind(bounds.kind);
  UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return err("Could not open " + kind + ": " + os_error_text(errno));
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_fd(a.get(), fd.get(), std::size_t{64} * 1024) != ARCHIVE_OK)
    return err("Invalid " + kind + ": " + archive_text(a.get()));
  struct stat archive_stat {};
  if (::fstat(fd.get(), &archive_stat) != 0)
    return err("Could not open " + kind + ": " + os_error_text(errno));
  TarJudge judge{archive_name, bounds, room, static_cast<std::uint64_t>(archive_stat.st_size)};

  std::error_code ec;
  Path root = std::filesystem::canonical(dest, ec);
  if (ec) root = dest;

  std::vector<std::pair<Path, mode_t>> dir_modes;
  std::vector<LinkMade> links;
  bool first = true;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      if (first) return err("Invalid " + kind + ": " + archive_text(a.get()));
      return err(archive_text(a.get()));
    }
    first = false;

    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    QX_TRY(judge.header(entry, name));
    if (names_base_itself(name)) continue;
    auto joined = join_inside(root, name);
    if (!joined.ok()) return judge.unsafe(name);
    const Path target = joined->lexically_normal();
    if (!is_within(root, target) || target == root) return judge.unsafe(name);
    if (passes_through_link(root, target)) return judge.unsafe(name);

    const mode_t mode = archive_entry_perm(entry) & 0777;
    const bool folder =
        archive_entry_filetype(entry) == AE_IFDIR || name.back() == '/' || name.back() == '\\';
    if (folder) {
      QX_TRY(fs::create_dirs(target));
      // Applied at the end, so that a read-only folder can still be filled;
      // the owner keeps full rights so that the folder can be replaced later.
      dir_modes.emplace_back(target, mode | 0700);
      continue;
    }
    QX_TRY(fs::create_dirs(target.parent_path()));

    if (const char* hard = archive_entry_hardlink(entry)) {
      // A second name for a file unpacked earlier in this archive.
      auto source = join_inside(root, hard);
      struct stat st {};
      if (!source.ok() || passes_through_link(root, *source) ||
          ::lstat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return judge.unsafe(name);
      clear_non_dir(target);
      if (::link(source->c_str(), target.c_str()) != 0)
        return err("Could not extract " + name + ": " + os_error_text(errno));
      continue;
    }

    switch (archive_entry_filetype(entry)) {
      case AE_IFLNK: {
        const char* to = archive_entry_symlink(entry);
        const std::string link_to = to != nullptr ? to : "";
        const auto top = top_folder_of(root, target);
        if (!top || link_to.empty() || link_to[0] == '/') return judge.unsafe(name);
        if (!is_within(*top, (target.parent_path() / link_to).lexically_normal()))
          return judge.unsafe(name);
        clear_non_dir(target);
        if (::symlink(link_to.c_str(), target.c_str()) != 0)
          return err("Could not extract " + name + ": " + os_error_text(errno));
        links.push_back({target, *top, name});
        break;
      }
      case AE_IFREG: {
        clear_non_dir(target);
        UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            mode | 0600));
        if (!out) return err("Could not extract " + name + ": " + os_error_text(errno));
        QX_TRY(copy_data(a.get(), out.get()));
        if (::fchmod(out.get(), mode) != 0) return os_error();
        break;
      }
      default:
        break;  // devices, pipes and sockets have no place in a runtime
    }
  }

  // A link may point through other links of the archive; only the finished
  // tree shows where it really ends up.
  for (const auto& link : links) {
    const Path to = std::filesystem::read_symlink(link.path, ec);
    if (ec) return judge.unsafe(link.name);
    const Path resolved = std::filesystem::weakly_canonical(link.path.parent_path() / to, ec);
    if (ec || !is_within(link.top, resolved)) return judge.unsafe(link.name);
  }
  for (auto it = dir_modes.rbegin(); it != dir_modes.rend(); ++it)
    ::chmod(it->first.c_str(), it->second);
  return ok();
}

}  // namespace qx::unpack
