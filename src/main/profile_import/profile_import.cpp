/*
 * Stages a profile archive, from a picked path or from bytes sent with the call, as a file in the
 * private temporary folder and builds a new profile from it. import_archive checks the file name,
 * stages the archive under a time-based name and passes the staged copy to import_profile_zip,
 * while the StagedFile guard removes that copy on every return. import_profile_zip scans the
 * archive, extracts it into a build folder beside the profiles, moves that folder to a free name,
 * stores the profile and makes it the active one; a guard takes the folder back when storing
 * fails.
 */
#include "main/profile_import/profile_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "db/kv_keys.h"
#include "db/name_filters.h"
#include "db/profile_ops.h"
#include "db/profile_record.h"
#include "main/profile_import/archive_scan.h"
#include "main/profile_import/profile_naming.h"
#include "platform/build_dir.h"
#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/unique_fd.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/archive.h"
#include "platform/zip/extract_path.h"

namespace qx::profile_import {

namespace {

namespace stdfs = std::filesystem;

// Staging copies in chunks of 1 MiB.
constexpr std::size_t kImportCopyBuffer = 1 << 20;

// Removes the staged archive whatever the import's outcome.
class StagedFile {
 public:
  explicit StagedFile(stdfs::path p) : path_(std::move(p)) {}
  // The result of unlink is ignored, so a staged file already gone leaves nothing to report.
  ~StagedFile() { ::unlink(path_.c_str()); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

// A staging folder that could not be had fails here, when the archive is staged.
Result<UniqueFd> create_staged(const Result<stdfs::path>& path) {
  if (!path) return err("Failed staging zip: " + path.message());
  auto fd = zip::create_entry_file(*path);
  if (!fd) return err("Failed staging zip: " + io_error_to_string(std::move(fd).error()));
  return std::move(*fd);
}

// Copies the opened archive into the staged file. The size was checked before;
// it is checked again as data arrives, since the file may have grown since.
Status stage_from_file(int src, const Result<stdfs::path>& staged) {
  auto out = QX_TRY(create_staged(staged));
  std::vector<char> buf(kImportCopyBuffer);
  std::uint64_t total = 0;
  for (;;) {
    // An interrupted read is retried; any other read error ends staging with the system's text.
    const ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err("Failed staging zip: " + io_error_to_string(IoError::last_os()));
    }
    if (n == 0) return ok();
    total += static_cast<std::uint64_t>(n);
    // The total is checked after each chunk and before it is written, so a file that grew past the
    // limit after the stat is stopped without writing that chunk.
    if (total > kPathArchiveLimit) return err(kPathLimitMessage);
    if (auto w = fs::write_all(out.get(), {buf.data(), static_cast<std::size_t>(n)}); !w)
      return err("Failed staging zip: " + w.message());
  }
}

Status stage_from_path(const std::string& path, const Result<stdfs::path>& staged) {
  // The system would read the path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos)
    return err("Could not read selected .zip: the path holds a NUL character.");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return err("Could not read selected .zip: " + io_error_to_string(IoError::last_os()));
  // The stat size refuses an oversized file before it is opened or any byte is copied.
  if (static_cast<std::uint64_t>(st.st_size) > kPathArchiveLimit) return err(kPathLimitMessage);
  auto opened = fs::open_regular_file(path, fs::SourceLinks::Follow);
  if (!opened) return err("Could not open .zip: " + io_error_to_string(std::move(opened).error()));
  const UniqueFd fd = std::move(*opened);
  char magic[2];
  std::size_t have = 0;
  // Partial reads are retried until two bytes are in; an empty or one-byte file ends as an invalid
  // archive.
  while (have < 2) {
    const ssize_t n = ::read(fd.get(), magic + have, 2 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return err("Invalid .zip archive.");
    have += static_cast<std::size_t>(n);
  }
  // A zip file begins with the letters PK, so anything else is refused before a staged file is
  // made.
  if (magic[0] != 'P' || magic[1] != 'K') return err(kNotZipMessage);
  // Going back to the start lets the staged copy include the two bytes already read.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0)
    return err("Failed staging zip: " + io_error_to_string(IoError::last_os()));
  return stage_from_file(fd.get(), staged);
}

Status stage_from_bytes(const std::vector<std::uint8_t>& bytes, const Result<stdfs::path>& staged) {
  if (bytes.size() > kBytesArchiveLimit) return err(kBytesLimitMessage);
  // The length test comes first, so bytes[0] and bytes[1] are read only when at least
  // kMinArchiveBytes are present.
  if (bytes.size() < kMinArchiveBytes || bytes[0] != 'P' || bytes[1] != 'K')
    return err(kNotZipMessage);
  auto out = QX_TRY(create_staged(staged));
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto w = fs::write_all(out.get(), view); !w) return err("Failed staging zip: " + w.message());
  return ok();
}

}  // namespace

Result<stdfs::path> import_staging_dir() {
  auto tmp = QX_TRY(fs::private_temp_dir());
  const stdfs::path dir = tmp / "quarrix-profile-imports";
  // A failure here shows up when the staged file is made.
  (void)fs::ensure_private_dir(dir);
  return dir;
}

Result<nlohmann::ordered_json> import_archive(
    const db::AppDb& db, const std::string& path,
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  const std::string trimmed = text::trim(path);
  const std::string file_name = file_name_of(trimmed);
  // The suffix test ignores case, so "Pack.ZIP" passes; file_name_of falls back to
  // "ImportedProfile.zip" for a path without a usable last part.
  if (!text::ends_with(text::to_lower_ascii(file_name), ".zip"))
    return err("Only .zip files are supported for Profile Upload (selected: " + file_name + ").");

  Result<stdfs::path> staged = import_staging_dir();
  // The staged file is named "import-" plus the current Unix milliseconds plus ".zip", inside the
  // staging folder.
  if (staged) *staged /= "import-" + std::to_string(time::unix_millis(db.env().now())) + ".zip";
  // Staging runs even when the folder could not be had; create_staged then turns that path error
  // into the status returned below.
  const Status done = bytes ? stage_from_bytes(*bytes, staged) : stage_from_path(trimmed, staged);
  // Without a staged path there is no file to remove, so the guard is made only after this check.
  if (!staged) return done.error();
  // From here the staged copy is unlinked on every return, including after a failed or partial
  // staging.
  const StagedFile remove_after(*staged);
  if (!done) return done.error();
  return import_profile_zip(*staged, db, file_name);
}

Result<nlohmann::ordered_json> import_profile_zip(const stdfs::path& staged, const db::AppDb& db,
                                                  const std::string& file_name,
                                                  std::uint64_t extract_limit) {
  auto archive = unpack::open_zip(staged, file_name, unpack::kProfileArchive);
  if (!archive)
    return err(unpack::open_failure_text(archive.error(),
                                         "Could not open .zip: ", "Invalid .zip archive: "));
  // The scan opens every entry, so a corrupt archive fails before any profile folder is made.
  const ArchiveScan scan = QX_TRY(scan_archive(*archive));

  const db::LauncherSettings settings = db::get_settings(db);
  const std::string name = profile_name_from_file(file_name);
  const auto now = db.env().now();
  // The id is "prof-" plus Unix milliseconds; the folder name is the slug of the lower-cased name,
  // "-", and the id's last four digits.
  const std::string id = "prof-" + std::to_string(time::unix_millis(now));
  const stdfs::path profiles = stdfs::path(settings.minecraftRootDir) / "profiles";
  const std::string folder_name =
      db::slugify(text::to_lower(name)) + "-" + id.substr(id.size() - 4);
  if (auto made = fs::create_dirs(profiles); !made)
    return err("Could not create profile folder: " + made.message());
  // Built apart and moved to its name only when whole: a refused, failed or
  // killed import leaves no folder that no profile points to.
  auto build = fs::BuildDir::make_owned(profiles, fs::kBuildPrefix, kProfileBuildLabel);
  if (!build) return err("Could not create profile folder: " + io_error_to_string(build.error()));

  const ExtractCounts counts =
      QX_TRY(extract_entries(*archive, scan.prefix, build->path(), extract_limit, file_name,
                             unpack::room_in(profiles, unpack::kProfileArchive.free_space_margin)));
  // For n 0 the candidate is folder_name, for n 1 folder_name plus "-2", for n 2 plus "-3", and so
  // on; at n 1000 no name is offered.
  auto placed = build->place([&](int n) -> std::optional<stdfs::path> {
    if (n == 1000) return std::nullopt;
    return profiles / (n == 0 ? folder_name : folder_name + "-" + std::to_string(n + 1));
  });
  if (!placed) return err("Could not create profile folder: " + io_error_to_string(placed.error()));
  const stdfs::path folder = *std::move(placed);
  // Placed but not yet stored: a failed store takes the folder back.
  struct RemoveUnlessKept {
    const stdfs::path& folder;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) (void)fs::remove_all(folder);
    }
  } made_folder{folder};

  db::ProfileRecord p = db::new_profile_defaults(settings);
  p.id = id;
  p.name = name;
  p.kind = "custom";
  p.mcVersion = scan.version;
  p.modLoader = "fabric";
  p.gameDir = folder.string();
  p.createdAt = time::rfc3339_utc(now);
  // The folder is kept only once the record is stored; a failure of the active-profile write that
  // follows leaves both the folder and the stored profile in place.
  QX_TRY(db::upsert_profile(db, p));
  made_folder.keep = true;
  QX_TRY(db::kv_set(db, db::kv::kActiveProfileId, id));

  // The keys are set in alphabetical order, and ordered_json keeps that order in the reply.
  nlohmann::ordered_json out;
  out["filesExtracted"] = counts.files;
  out["modsCount"] = counts.mods;
  out["profile"] = db::profile_record_to_json(p);
  out["resourcePacksCount"] = counts.resource_packs;
  return out;
}

}  // namespace qx::profile_import
