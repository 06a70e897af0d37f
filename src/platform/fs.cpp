/*
 * Implements the shared file operations on POSIX calls. Reads open only regular files and can be
 * capped. Writes retry short writes, and atomic writes go through a flushed temporary and a
 * rename. Renames refuse to replace, with a fallback where RENAME_NOREPLACE is refused, and
 * private folders are checked. The lower-level functions return an IoResult with the typed error;
 * the Status and Result forms carry its sentence through io_error_to_string.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error_texts.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/uuid.h"

namespace qx::fs {

IoResult<void> write_fully(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last_os());
    }
    // A write that takes nothing would otherwise be retried for ever.
    if (put == 0) return unexpected(IoError::of_kind(IoKind::WriteZero));
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  if (auto written = write_fully(fd, bytes.data(), bytes.size()); !written)
    return err(io_error_to_string(written.error()));
  return ok();
}

Status fsync_dir(const Path& dir) {
  // An empty path, as parent_path() gives for a bare file name, means the current folder.
  const UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return os_error();
  if (::fsync(fd.get()) != 0) return os_error();
  return ok();
}

IoResult<UniqueFd> open_regular_file(const Path& path, SourceLinks links) {
  const auto not_regular = [](mode_t mode) {
    // A folder gets the OS error EISDIR, worded like a system message; every other kind gets its
    // own message.
    if (S_ISDIR(mode)) return IoError::os(EISDIR);
    return IoError::with_message(IoKind::InvalidInput, "not a regular file");
  };
  struct stat st {};
  const int rc =
      links == SourceLinks::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return unexpected(IoError::last_os());
  if (!S_ISREG(st.st_mode)) return unexpected(not_regular(st.st_mode));
  // Non-blocking and checked again once open: the name may have been swapped
  // for a FIFO since it was inspected.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == SourceLinks::DoNotFollow) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return unexpected(IoError::last_os());
  if (::fstat(fd.get(), &st) != 0) return unexpected(IoError::last_os());
  if (!S_ISREG(st.st_mode)) return unexpected(not_regular(st.st_mode));
  // With the file known to be regular, O_NONBLOCK is cleared again so later reads block normally.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
    return unexpected(IoError::last_os());
  return fd;
}

namespace {

// Reads `fd` to its end in pieces, until `piece` answers false.
Status read_pieces(int fd, const std::function<bool(std::string_view)>& piece) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    // End of file or a false answer from piece ends the read with success.
    if (n == 0 || !piece(std::string_view(buf, static_cast<std::size_t>(n)))) return ok();
  }
}

}  // namespace

Status read_file_pieces(const Path& path, const std::function<void(std::string_view)>& piece,
                        SourceLinks links) {
  auto opened = open_regular_file(path, links);
  if (!opened) return err(io_error_to_string(opened.error()));
  const UniqueFd fd = std::move(*opened);
  return read_pieces(fd.get(), [&](std::string_view p) {
    piece(p);
    return true;
  });
}

Result<std::string> read_file(const Path& path) {
  std::string out;
  // The size is only a hint for the reservation; the read goes on to the real end.
  if (const auto size = fs::file_size(path)) out.reserve(static_cast<std::size_t>(*size));
  QX_TRY(read_file_pieces(path, [&](std::string_view p) { out.append(p); }));
  return out;
}

std::string too_large_file_text(const Path& path, std::uint64_t cap) {
  return text::lossy_utf8(path.filename().string()) + " is larger than the " +
         std::to_string(cap >> 10) + " KiB allowed.";
}

Result<std::string> read_file_capped(const Path& path, std::uint64_t cap) {
  auto opened = open_regular_file(path, SourceLinks::Follow);
  if (!opened) return err(io_error_to_string(opened.error()));
  const UniqueFd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A file already larger than cap fails before any byte is read.
  if (size > cap) return err(too_large_file_text(path, cap));
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  // The file may have grown since it was measured.
  bool past_cap = false;
  QX_TRY(read_pieces(fd.get(), [&](std::string_view p) {
    // cap - out.size() cannot underflow, because out never holds more than cap. Example: with cap
    // 100 and out at 90, a 20-byte piece is past the cap and none of it is kept.
    past_cap = p.size() > cap - out.size();
    if (!past_cap) out.append(p);
    return !past_cap;
  }));
  if (past_cap) return err(too_large_file_text(path, cap));
  return out;
}

Status write_file(const Path& path, std::string_view bytes, mode_t mode) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) return os_error();
  return write_all(fd.get(), bytes);
}

std::optional<WorkName> atomic_temp_name(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  if (!name.starts_with('.') || name.size() < 1 + kMark.size() + 8) return std::nullopt;
  const std::string_view tail = name.substr(name.size() - 8);
  if (!text::is_lower_hex(tail)) return std::nullopt;
  const std::string_view front = name.substr(0, name.size() - 8);
  if (!front.ends_with('-')) return std::nullopt;
  // rfind takes the last mark, so a file name that itself contains ".tmp-" still parses; mark 0
  // would leave no file name before it.
  const std::size_t mark = front.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  // Example: ".cfg.tmp-1234-0a1b2c3d" leaves front ".cfg.tmp-1234-" with the mark at 4, so
  // owner_of gets "1234", the text between the mark and the final '-'.
  const auto owner =
      owner_of(front.substr(mark + kMark.size(), front.size() - 1 - mark - kMark.size()));
  if (!owner) return std::nullopt;
  return WorkName{owner};
}

Status write_file_atomic(const Path& path, std::string_view bytes, mode_t mode) {
  const Path dir = path.parent_path();
  // The temporary is placed in the same folder, so the rename stays within one file system; the
  // owner token and eight random characters keep concurrent writers apart.
  const Path tmp = dir / ("." + path.filename().string() + ".tmp-" + owner_token() + "-" +
                          uuid::random_v4().substr(0, 8));
  {
    const UniqueFd fd(
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return os_error();
    // The umask may have narrowed the mode; apply it exactly.
    Status written = ::fchmod(fd.get(), mode) != 0 ? os_error() : write_all(fd.get(), bytes);
    // The data is flushed before the rename, so the final name is never moved onto bytes still
    // unwritten.
    if (written.ok() && ::fsync(fd.get()) != 0) written = os_error();
    if (!written.ok()) {
      ::unlink(tmp.c_str());
      return written;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return os_error(e);
  }
  // The rename is durable only once the folder is flushed; its failure doesn't undo the write.
  (void)fsync_dir(dir);
  return ok();
}

Status rename_noreplace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return os_error();
  return ok();
}

namespace {

// Moves `from` to `to` unless something is there, where the file system
// refuses RENAME_NOREPLACE (EINVAL, as some network file systems do): `to` is
// made exclusively, of `from`'s kind (a folder, or else an empty file), and the
// rename replaces that, atomic too. Sets errno on failure, EEXIST when `to` was taken.
bool rename_over_placeholder(const Path& from, const Path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  // The placeholder is made exclusively, so an existing entry at to fails here with EEXIST and
  // nothing is replaced.
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), 0700) != 0) return false;
  } else {
    const UniqueFd made(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!made) return false;
  }
  // rename replaces the placeholder just made; a folder can replace only an empty folder and a
  // file only a non-folder, which is why the placeholder matches from's kind.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int failed = errno;
  if (S_ISDIR(st.st_mode))
    ::rmdir(to.c_str());
  else
    ::unlink(to.c_str());
  // Restores the rename's errno, which the cleanup call may have changed.
  errno = failed;
  return false;
}

}  // namespace

Result<std::optional<Path>> set_aside(const Path& path, std::int64_t stamp) {
  // Example: path "state.json" with stamp 42 tries "state.json.corrupt-42", then
  // "state.json.corrupt-42-2", up to "-100".
  const std::string base = path.string() + ".corrupt-" + std::to_string(stamp);
  bool noreplace = true;
  for (int n = 1; n <= 100; ++n) {
    Path aside = n == 1 ? Path(base) : Path(base + "-" + std::to_string(n));
    if (noreplace &&
        ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return std::optional<Path>(std::move(aside));
    // Once RENAME_NOREPLACE is refused, it is not tried again for the later names.
    if (noreplace && (errno == EINVAL || errno == ENOSYS)) noreplace = false;
    if (!noreplace && rename_over_placeholder(path, aside))
      return std::optional<Path>(std::move(aside));
    // errno comes from whichever attempt ran last; ENOENT means path is gone, so there is nothing
    // to set aside.
    if (errno == ENOENT) return std::optional<Path>();
    if (errno != EEXIST) return os_error();
  }
  return err(path_text(path) + " could not be set aside: every name for it is taken.");
}

IoResult<void> move_dir_noreplace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return unexpected(IoError::last_os());
  // Fallback: an exclusive mkdir claims to, refusing anything already there, and the rename then
  // replaces that empty folder.
  if (::mkdir(to.c_str(), 0755) != 0) return unexpected(IoError::last_os());
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const IoError failed = IoError::last_os();
  ::rmdir(to.c_str());
  return unexpected(failed);
}

bool name_taken(const IoError& e) {
  return e.os_code() == EEXIST || e.os_code() == ENOTEMPTY;
}

Status rename_replace(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error();
  return ok();
}

Status create_dirs(const Path& path, mode_t mode) {
  if (path.empty()) return ok();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return os_error(EEXIST);
  }
  // Parents are created first, recursively; the comparison stops at a root whose parent is itself.
  if (path.has_parent_path() && path.parent_path() != path) {
    if (auto s = create_dirs(path.parent_path(), mode); !s) return s;
  }
  // EEXIST is tolerated, since the folder may appear between the stat and the mkdir.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return os_error();
  return ok();
}

Status ensure_private_dir(const Path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return os_error();
  // Checked through one descriptor opened without following a link, so that
  // what is checked and tightened is the folder itself, not whatever a link names.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // ELOOP is what O_NOFOLLOW gives for a link, and ENOTDIR is what O_DIRECTORY gives for a
    // non-folder.
    if (errno == ELOOP || errno == ENOTDIR)
      return err("Private folder " + path.string() + " is not a folder.");
    return os_error();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  if (st.st_uid != ::getuid())
    return err("Private folder " + path.string() + " belongs to another user.");
  if ((st.st_mode & 077) != 0) {
    // Our own folder with loose permissions: tighten it.
    if (::fchmod(fd.get(), 0700) != 0) return os_error();
  }
  return ok();
}

Result<Path> private_temp_dir() {
  // On disk, not in $XDG_RUNTIME_DIR: that is usually a small RAM-backed folder,
  // too small for the 2 GB uploads and profile archives staged here.
  const char* tmp = std::getenv("TMPDIR");
  const Path base = (tmp && tmp[0] == '/') ? Path(tmp) : Path("/tmp");
  const Path dir = base / ("quarrix-" + std::to_string(::getuid()));
  if (auto s = ensure_private_dir(dir); !s) return s.error();
  return dir;
}

Status remove_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return os_error();
  return ok();
}

Status remove_all(const Path& path) {
  std::error_code ec;
  // std::filesystem::remove_all treats a missing path as nothing to remove, not as an error.
  std::filesystem::remove_all(path, ec);
  if (ec) return os_error(ec.value());
  return ok();
}

bool is_dir(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const Path& path) {
  struct stat st {};
  // lstat, so a dangling link still counts as existing, unlike is_dir and is_file, which follow
  // links.
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> file_size(const Path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace qx::fs
