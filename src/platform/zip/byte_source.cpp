/*
 * Implements the reads beneath the ZIP reader. read_exact loops over a source's read_at until the
 * request is filled. FileSource reads a regular file through positioned reads, with a size fixed
 * when the descriptor is adopted. MemorySource copies out of a string it owns.
 */
#include "platform/zip/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace qx::zip {

// read_at may return short, so the loop advances by whatever came back; a zero before `n` is
// filled means the source ended. E.g. size 10 and a 4-byte read at offset 8 gets 2 bytes, then 0,
// and fails UnexpectedEof.
IoResult<void> ByteSource::read_exact(std::uint64_t offset, void* buf, std::size_t n) const {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    auto got = read_at(offset, p, n);
    if (!got) return unexpected(std::move(got).error());
    if (*got == 0) return unexpected(IoError::of_kind(IoKind::UnexpectedEof));
    p += *got;
    offset += *got;
    n -= *got;
  }
  return {};
}

IoResult<std::shared_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  auto fd = fs::open_regular_file(path, fs::SourceLinks::Follow);
  if (!fd) return unexpected(std::move(fd).error());
  return adopt(std::move(*fd));
}

IoResult<std::shared_ptr<FileSource>> FileSource::adopt(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(IoError::last_os());
  if (S_ISDIR(st.st_mode)) return unexpected(IoError::os(EISDIR));
  return std::shared_ptr<FileSource>(
      new FileSource(std::move(fd), static_cast<std::uint64_t>(st.st_size)));
}

IoResult<std::size_t> FileSource::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
  for (;;) {
    // pread leaves the descriptor's own file offset untouched, so readers sharing one source do
    // not move one another's position; an interrupted call is simply retried.
    const ssize_t got = ::pread(fd_.get(), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return unexpected(IoError::last_os());
  }
}

IoResult<std::size_t> MemorySource::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
  if (offset >= bytes_.size()) return std::size_t{0};
  const std::size_t take = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buf, bytes_.data() + offset, take);
  return take;
}

}  // namespace qx::zip
