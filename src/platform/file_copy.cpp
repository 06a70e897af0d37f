/*
 * Copies file data between descriptors, in the kernel through copy_file_range where possible and
 * otherwise through a buffered read/write loop. copy_file writes straight into a target opened
 * without following a link. copy_file_replacing writes into a ReplacingFile, a mkostemp temporary
 * beside the target that only commit() renames over it. A ReplacingFile destroyed uncommitted
 * unlinks its temporary.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace qx::fs {

namespace {

IoResult<std::uint64_t> copy_by_read_write(int from, int to) {
  constexpr std::size_t kPiece = 1 << 20;
  std::vector<char> buf(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(from, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last_os());
    }
    if (got == 0) return total;
    if (auto w = write_fully(to, buf.data(), static_cast<std::size_t>(got)); !w)
      return unexpected(std::move(w).error());
    total += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

IoResult<std::uint64_t> copy_fd_data(int from, int to) {
  std::uint64_t total = 0;
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own file offsets; each call
    // asks for up to 1 GiB.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) {
      total += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return total;
    if (errno == EINTR) continue;
    // File systems and kernels that cannot copy in place: the plain loop goes
    // on from where the kernel stopped (both offsets have moved with it).
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EPERM || errno == ETXTBSY) {
      auto rest = copy_by_read_write(from, to);
      if (!rest) return rest;
      return total + *rest;
    }
    return unexpected(IoError::last_os());
  }
}

mode_t copy_mode(mode_t source_mode) {
  // Example: 04755 (set-uid, rwxr-xr-x) becomes 0755.
  return source_mode & 0777;
}

IoResult<std::uint64_t> copy_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to, SourceLinks links) {
  auto src = open_regular_file(from, links);
  if (!src) return unexpected(std::move(src).error());
  struct stat st {};
  if (::fstat(src->get(), &st) != 0) return unexpected(IoError::last_os());
  const mode_t mode = copy_mode(st.st_mode);
  // Created 0600; the source's permission bits are applied by fchmod only after the data is in.
  UniqueFd dst(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!dst) return unexpected(IoError::last_os());
  auto copied = copy_fd_data(src->get(), dst.get());
  if (!copied) return copied;
  if (::fchmod(dst.get(), mode) != 0) return unexpected(IoError::last_os());
  // close is checked because a write error may surface only there; release hands the descriptor
  // over so UniqueFd does not close it again.
  if (::close(dst.release()) != 0) return unexpected(IoError::last_os());
  return copied;
}

ReplacingFile::ReplacingFile(UniqueFd fd, std::filesystem::path temp, std::filesystem::path target)
    : fd_(std::move(fd)), temp_(std::move(temp)), target_(std::move(target)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : fd_(std::move(o.fd_)),
      temp_(std::move(o.temp_)),
      target_(std::move(o.target_)),
      done_(std::exchange(o.done_, true)) {}

ReplacingFile::~ReplacingFile() {
  if (!done_) {
    fd_.reset();
    ::unlink(temp_.c_str());
  }
}

namespace {
constexpr std::string_view kReplacingPrefix = ".qx-import-";
}  // namespace

std::optional<WorkName> replacing_temp_name(std::string_view name) {
  // mkostemp's six letters and digits end the name.
  if (!name.starts_with(kReplacingPrefix) || name.size() < kReplacingPrefix.size() + 6 ||
      !std::all_of(name.end() - 6, name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      }))
    return std::nullopt;
  // Example: ".qx-import-Ab3x9Z" is exactly the prefix plus six characters, the form with no
  // owner.
  if (name.size() == kReplacingPrefix.size() + 6) return WorkName{};
  // The tagged form needs its last '-' seven characters from the end, followed only by the
  // six-character suffix, and an owner that owner_in_name finds.
  if (auto owner = owner_in_name(name, kReplacingPrefix);
      owner && name.size() == name.rfind('-') + 7)
    return WorkName{owner};
  return std::nullopt;
}

IoResult<ReplacingFile> ReplacingFile::create(const std::filesystem::path& target, mode_t mode) {
  // The trailing XXXXXX are what mkostemp replaces in place in tmpl with a unique suffix.
  std::string tmpl = (target.parent_path() / owned_name(kReplacingPrefix, "XXXXXX")).string();
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd) return unexpected(IoError::last_os());
  ReplacingFile file(std::move(fd), tmpl, target);
  // On this early return the local file is destroyed uncommitted, so its temporary is unlinked.
  if (::fchmod(file.fd(), mode) != 0) return unexpected(IoError::last_os());
  return file;
}

IoResult<void> ReplacingFile::commit() {
  // Closed before the rename, so a write error reported at close stops the replacement; on any
  // failure done_ stays false and the destructor removes the temporary.
  if (::close(fd_.release()) != 0) return unexpected(IoError::last_os());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return unexpected(IoError::last_os());
  done_ = true;
  return {};
}

IoResult<std::uint64_t> copy_file_replacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to, SourceLinks links) {
  auto src = open_regular_file(from, links);
  if (!src) return unexpected(std::move(src).error());
  struct stat st {};
  if (::fstat(src->get(), &st) != 0) return unexpected(IoError::last_os());
  auto out = ReplacingFile::create(to, copy_mode(st.st_mode));
  if (!out) return unexpected(std::move(out).error());
  auto copied = copy_fd_data(src->get(), out->fd());
  if (!copied) return copied;
  if (auto c = out->commit(); !c) return unexpected(std::move(c).error());
  return copied;
}

}  // namespace qx::fs
