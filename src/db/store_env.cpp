/*
 * Builds the real StoreEnv from the system clock, random version 4 UUIDs, the memory read from
 * /proc, and real files. The copy step reads the whole source and writes it through
 * write_private_file, so a copy gets the same owner-only mode and fsync as a save's temporary
 * file.
 */
#include "db/store_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/sysinfo/system_info.h"
#include "platform/unique_fd.h"
#include "platform/uuid.h"

namespace qx::db {

Status write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // Owner-only, flushed to disk before anyone renames it into place.
  const UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  // With O_NOFOLLOW, open fails when the path is a symbolic link instead of writing through it.
  if (!fd) return os_error();
  // The mode given to open applies only when the file is created, and then under the umask; fchmod
  // also resets an existing file.
  if (::fchmod(fd.get(), 0600) != 0) return os_error();
  QX_TRY(fs::write_all(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return os_error();
  return ok();
}

Status copy_private_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string bytes = QX_TRY(fs::read_file(from));
  return write_private_file(to, bytes);
}

std::uint64_t physical_memory_bytes() {
  const sysinfo::SystemInfo info("/proc", "/");
  const auto memory = info.memory();
  return memory ? memory->total_bytes : 0;
}

StoreEnv StoreEnv::system() {
  StoreEnv env;
  env.now = [] { return time::Clock::now(); };
  env.random_uuid = [] { return uuid::random_v4(); };
  env.total_memory_bytes = physical_memory_bytes;
  env.write_temp = write_private_file;
  env.move = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    return fs::rename_replace(from, to);
  };
  env.copy = copy_private_file;
  return env;
}

}  // namespace qx::db
