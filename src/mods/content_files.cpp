#include "mods/content_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "mods/content_dir.h"
#include "mods/content_names.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/unique_dir.h"
#include "platform/unique_fd.h"

namespace qx::mods {

namespace {

constexpr std::size_t kHashBuffer = 1 << 20;
constexpr std::size_t kShortDigest = 16;

bool listed_for_kind(std::string_view base, std::string_view kind) {
  if (kind == "mod") return text::ends_with(base, ".jar");
  if (kind == "schematic") return has_schematic_extension(base);
  // Shader packs, resource packs and any unknown kind ("mods" folder) hold ZIP archives.
  return text::ends_with(base, ".zip");
}

std::string display_name(std::string_view base) {
  return strip_suffixes(strip_suffixes(base, ".jar"), ".zip");
}

std::string duplicate_key(std::string_view base) {
  return text::to_lower(base.substr(0, base.find('-')));
}

// The first 16 hex digits of the file's SHA-256, or "" when it cannot be read.
// Opened without blocking and checked again after opening: a FIFO swapped in
// after the folder was read must not stall the listing.
std::string short_sha256(int dir_fd, const std::string& name) {
  const UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Digest digest(DigestKind::Sha256);
  const auto buf = std::make_unique<char[]>(kHashBuffer);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.get(), kHashBuffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    digest.update(buf.get(), static_cast<std::size_t>(n));
  }
  return digest.finish_hex().substr(0, kShortDigest);
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  // A dangling link counts as present: it is a name that can be renamed or removed.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<db::InstalledContentFile> list_content_files(const db::ProfileRecord& profile,
                                                         std::string_view kind) {
  const std::filesystem::path dir = content_dir(profile, kind);
  std::vector<db::InstalledContentFile> files;
  const UniqueDir listing(::opendir(dir.c_str()));
  if (!listing) return files;
  const int dir_fd = ::dirfd(listing.get());

  std::set<std::string> seen_keys;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) break;  // the end, or a folder that stopped being readable
    const std::string raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    struct stat st {};
    if (::fstatat(dir_fd, raw.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;

    db::InstalledContentFile file;
    file.file_name = text::lossy_utf8(raw);
    const std::string base = strip_suffixes(file.file_name, kDisabledSuffix);
    if (!listed_for_kind(base, kind)) continue;
    file.enabled = !text::ends_with(file.file_name, kDisabledSuffix);
    file.size_bytes = static_cast<std::uint64_t>(st.st_size);
    file.sha256 = short_sha256(dir_fd, raw);
    // The first file with a key in folder order is the original; later ones are flagged.
    file.compatible = seen_keys.insert(duplicate_key(base)).second;
    if (!file.compatible) file.warning = kDuplicateWarning;
    file.name = display_name(base);
    file.kind = std::string(kind);
    files.push_back(std::move(file));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

Status toggle_content_file(const db::ProfileRecord& profile, const std::string& file_name,
                           std::string_view kind) {
  if (!is_plain_file_name(file_name)) return err(kInvalidFileName);
  const std::filesystem::path dir = content_dir(profile, kind);
  const std::filesystem::path from = dir / file_name;
  if (!entry_exists(from)) return err("File not found.");
  const std::string to = text::ends_with(file_name, kDisabledSuffix)
                             ? strip_suffixes(file_name, kDisabledSuffix)
                             : file_name + std::string(kDisabledSuffix);
  // With both x.jar and x.jar.disabled present, a plain rename would drop one of them.
  return fs::rename_noreplace(from, dir / to);
}

Status remove_content_file(const db::ProfileRecord& profile, const std::string& file_name,
                           std::string_view kind) {
  if (!is_plain_file_name(file_name)) return err(kInvalidFileName);
  const std::filesystem::path path = content_dir(profile, kind) / file_name;
  if (!entry_exists(path)) return ok();
  // unlink, not a tree removal: a folder of that name fails instead of going away.
  if (::unlink(path.c_str()) != 0) return os_error();
  return ok();
}

}  // namespace qx::mods
