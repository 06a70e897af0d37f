#include "main/upload_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "db/name_filters.h"
#include "main/staging_contents.h"
#include "main/upload_base64.h"
#include "platform/fs.h"
#include "platform/safe_path.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/unique_fd.h"
#include "platform/uuid.h"

namespace qx::uploads {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kOutsideStaging = "Blocked path outside Quarrix upload staging directory.";

// A path's parts with empty and "." parts dropped, as the comparison of folder
// names needs them.
std::vector<std::string> path_parts(const stdfs::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    parts.push_back(s);
  }
  return parts;
}

Result<UniqueFd> open_dir_at(int at, const std::string& name) {
  UniqueFd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return os_error();
  return fd;
}

// A checked staged path split into its two names.
struct StagedName {
  stdfs::path staging;
  std::string upload;
  std::string file;
};

Result<StagedName> check_staged_path(const std::string& staged_path) {
  // The system would read the path only up to the NUL: another file.
  if (staged_path.find('\0') != std::string::npos)
    return err("Invalid staged path: the path holds a NUL character.");
  const stdfs::path p(text::trim(staged_path));
  auto parts = path_parts(p);
  // A file, its upload folder and at least one folder (or the root) above them.
  if (parts.size() < 2 || (parts.size() == 2 && p.has_root_directory()))
    return err("Invalid staged path.");
  auto staging = staging_dir();
  if (!staging) return err(kOutsideStaging);
  std::string file = parts.back();
  parts.pop_back();
  std::string upload = parts.back();
  parts.pop_back();
  if (parts != path_parts(*staging)) return err(kOutsideStaging);
  if (!is_upload_folder_name(upload) || !is_staged_file_name(file))
    return err("Invalid staged file name.");
  return StagedName{*staging, std::move(upload), std::move(file)};
}

}  // namespace

Result<stdfs::path> staging_dir() {
  auto base = fs::private_temp_dir();
  if (!base) return base.error();
  const stdfs::path dir = *base / kStagingFolderName;
  QX_TRY(fs::ensure_private_dir(dir));
  return dir;
}

Result<stdfs::path> resolve_staged_path(const std::string& staged_path) {
  auto name = QX_TRY(check_staged_path(staged_path));
  return name.staging / name.upload / name.file;
}

Result<std::string> stage_begin(const std::string& file_name) {
  std::string name = text::trim(db::sanitize_file_name(last_name_part(text::trim(file_name))));
  // Every later call judges the name the same way: what it would refuse is no name.
  if (!is_staged_file_name(name)) name = "upload.bin";

  auto staging = staging_dir();
  if (!staging) return err("Failed creating staging folder: " + staging.message());
  if (staged_totals(*staging).uploads >= kMaxStagedUploads)
    return err("Too many staged uploads are waiting (at most " + std::to_string(kMaxStagedUploads) +
               "); finish or cancel one first.");
  const std::string upload =
      std::to_string(time::now_unix_millis()) + "-" + uuid::random_v4().substr(0, 8);
  auto staging_fd = open_dir_at(AT_FDCWD, staging->string());
  if (!staging_fd) return err("Failed creating staging folder: " + staging_fd.message());
  if (::mkdirat(staging_fd->get(), upload.c_str(), 0700) != 0 && errno != EEXIST)
    return err("Failed creating staging folder: " + os_error().message);
  // A failed begin leaves no folder behind: the page has no path to clean it up with.
  const auto drop_folder = [&] {
    (void)::unlinkat(staging_fd->get(), upload.c_str(), AT_REMOVEDIR);
  };
  auto upload_fd = open_dir_at(staging_fd->get(), upload);
  if (!upload_fd) {
    drop_folder();
    return err("Failed creating staging folder: " + upload_fd.message());
  }

  const UniqueFd file(::openat(upload_fd->get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    const std::string why = os_error().message;
    drop_folder();
    return err("Failed creating staged upload file: " + why);
  }
  return (*staging / upload / name).string();
}

Result<std::uint64_t> stage_chunk(const std::string& staged_path, const std::string& chunk_b64) {
  auto name = QX_TRY(check_staged_path(staged_path));
  const auto bytes = decode_base64_lenient(chunk_b64);
  if (!bytes) return err("Invalid base64 chunk payload.");

  const std::string open_failed = "Failed opening staged upload file: ";
  auto staging_fd = open_dir_at(AT_FDCWD, name.staging.string());
  if (!staging_fd) return err(open_failed + staging_fd.message());
  auto upload_fd = open_dir_at(staging_fd->get(), name.upload);
  if (!upload_fd) return err(open_failed + upload_fd.message());
  // Not created when missing; never through a link; never blocking on a FIFO.
  const UniqueFd file(::openat(upload_fd->get(), name.file.c_str(),
                               O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return err(open_failed + os_error().message);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os_error();
  if (!S_ISREG(st.st_mode)) return err(open_failed + os_error_text(EINVAL));

  const auto too_big = [&]() -> Error {
    (void)::unlinkat(upload_fd->get(), name.file.c_str(), 0);
    return err("Uploaded file exceeds 2 GB safety limit.");
  };
  // The size is known before writing: a chunk that would cross the limit is not written.
  if (static_cast<std::uint64_t>(st.st_size) + bytes->size() > kStagedUploadLimit) return too_big();
  // This file is counted among the staged ones.
  if (staged_totals(name.staging).bytes + bytes->size() > kStagedTotalLimit)
    return err("Staged uploads may hold at most " + std::to_string(kStagedTotalLimit >> 30) +
               " GB together; finish or cancel another upload first.");
  if (auto s = fs::write_all(file.get(), *bytes); !s)
    return err("Failed writing upload chunk: " + s.message());
  if (::fstat(file.get(), &st) != 0) return os_error();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kStagedUploadLimit) return too_big();
  return size;
}

void stage_cleanup(const std::string& staged_path) {
  auto name = check_staged_path(staged_path);
  if (!name) return;
  auto staging_fd = open_dir_at(AT_FDCWD, name->staging.string());
  if (!staging_fd) return;
  if (auto upload_fd = open_dir_at(staging_fd->get(), name->upload))
    (void)::unlinkat(upload_fd->get(), name->file.c_str(), 0);
  // Removes the folder only when it is empty.
  (void)::unlinkat(staging_fd->get(), name->upload.c_str(), AT_REMOVEDIR);
}

}  // namespace qx::uploads
