/*
 * Maps entry names to paths under an extraction folder through join_inside, and opens an entry's
 * output file, truncating an existing file and refusing a link at the last path component.
 */
#include "platform/zip/extract_path.h"

#include <fcntl.h>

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

}  // namespace qx::zip
