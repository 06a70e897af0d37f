#include "platform/zip/extract_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/safe_path.h"

namespace qx::zip {

std::optional<std::filesystem::path> entry_target(const std::filesystem::path& base,
                                                  std::string_view name) {
  auto joined = join_inside(base, name);
  if (!joined) return std::nullopt;
  return std::move(*joined);
}

IoResult<UniqueFd> create_entry_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return unexpected(IoError::last_os());
  return fd;
}

IoResult<void> write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last_os());
    }
    if (w == 0) return unexpected(IoError::of_kind(IoKind::WriteZero));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace qx::zip
