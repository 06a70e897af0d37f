#include "recorder_and_import/imports/direct_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "db/find_profile.h"
#include "minecraft/checks/mod_importers.h"
#include "platform/blocking_job.h"
#include "platform/error_texts.h"
#include "platform/file_copy.h"
#include "platform/safe_path.h"
#include "platform/text.h"
#include "platform/zip/archive.h"
#include "recorder_and_import/imports/picker_filters.h"

namespace qx::imports {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

// The picked file's name; "imported_file" when it has none or it is not UTF-8.
std::string picked_name(const stdfs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name))
    return "imported_file";
  return name;
}

// The text after the last full stop of a name that does not start with it.
std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return {};
  return text::to_lower_ascii(ext);
}

std::string picked_extension(const stdfs::path& path) {
  std::string name = path.filename().string();
  if (name == "." || name == "..") return {};
  return extension_of(name);
}

bool keeps_archives_whole(std::string_view importer_id) {
  return importer_id == "flashback" || importer_id == "xaero";
}

// A picked path that exists but is no regular file is never opened.
std::optional<IoError> not_a_regular_file(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return IoError::os(EISDIR);
  return IoError::with_message(IoKind::InvalidInput, "not a regular file");
}

// A name written twice (two entries or files of one name: the later one
// replaced the earlier) is one file on disk, so it is listed once.
void note_written(std::vector<std::string>& written, const std::string& name) {
  if (std::find(written.begin(), written.end(), name) == written.end()) written.push_back(name);
}

void secondary_worldedit_copy(const DirectImportJob& job, const stdfs::path& written,
                              const std::string& name, std::string_view ext) {
  if (job.importer_id != "litematica" || !job.worldedit) return;
  if (ext != "schematic" && ext != "schem") return;
  std::error_code ec;
  stdfs::create_directories(job.worldedit_dir, ec);
  // Not part of the import's outcome: a failure here is ignored.
  (void)fs::copy_file_replacing(written, job.worldedit_dir / name, fs::SourceLinks::DoNotFollow);
}

Status copy_whole(const DirectImportJob& job, const stdfs::path& path, const std::string& name,
                  const std::string& ext, std::vector<std::string>& written) {
  if (auto bad = not_a_regular_file(path))
    return err("Copy failed for " + name + ": " + io_error_to_string(*bad));
  const stdfs::path target = job.target_dir / name;
  auto copied = fs::copy_file_replacing(path, target, fs::SourceLinks::Follow);
  if (!copied)
    return err("Copy failed for " + name + ": " + io_error_to_string(std::move(copied).error()));
  secondary_worldedit_copy(job, target, name, ext);
  note_written(written, name);
  return ok();
}

IoResult<void> write_entry(zip::EntryReader& reader, const stdfs::path& target,
                           std::vector<char>& buf) {
  auto out = fs::ReplacingFile::create(target);
  if (!out) return unexpected(std::move(out).error());
  for (;;) {
    auto got = reader.read(buf.data(), buf.size());
    if (!got) return unexpected(std::move(got).error());
    if (*got == 0) break;
    if (auto w = fs::write_fully(out->fd(), buf.data(), *got); !w)
      return unexpected(std::move(w).error());
  }
  return out->commit();
}

Status unpack(const DirectImportJob& job, const stdfs::path& path, const std::string& name,
              std::vector<std::string>& written) {
  if (auto bad = not_a_regular_file(path))
    return err("Copy failed for " + name + ": " + io_error_to_string(*bad));
  auto src = zip::FileSource::open(path);
  if (!src) return err("Cannot open " + name + ": " + io_error_to_string(std::move(src).error()));
  auto archive = zip::Archive::read(std::move(*src));
  if (!archive) return err("Invalid zip " + name + ": " + zip_error_to_string(archive.error()));

  std::vector<char> buf(kCopyBuffer);
  std::size_t unpacked = 0;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto reader = archive->open_entry(i);
    if (!reader) return err(zip_error_to_string(reader.error()));
    const zip::Entry& entry = archive->entry(i);
    if (entry.is_dir()) continue;
    std::string entry_name = entry.name;
    std::replace(entry_name.begin(), entry_name.end(), '\\', '/');
    if (entry_name.find("__MACOSX/") != std::string::npos) continue;
    const std::size_t slash = entry_name.rfind('/');
    const std::string base =
        text::trim(slash == std::string::npos ? entry_name : entry_name.substr(slash + 1));
    if (base.empty()) continue;
    const std::string ext = extension_of(base);
    if (ext == "zip") continue;
    if (std::find(job.extensions.begin(), job.extensions.end(), ext) == job.extensions.end())
      continue;
    // Only a plain name directly in the target folder: ".", "..", NUL and
    // drive prefixes are skipped.
    if (!is_safe_relative_name(base)) continue;
    const stdfs::path target = job.target_dir / base;
    if (auto w = write_entry(*reader, target, buf); !w)
      return err(io_error_to_string(std::move(w).error()));
    secondary_worldedit_copy(job, target, base, ext);
    note_written(written, base);
    ++unpacked;
  }
  if (unpacked == 0) {
    auto copied = fs::copy_file_replacing(path, job.target_dir / name, fs::SourceLinks::Follow);
    if (!copied) return err(io_error_to_string(std::move(copied).error()));
    note_written(written, name);
  }
  return ok();
}

}  // namespace

bool worldedit_installed(const stdfs::path& mods_dir) {
  std::error_code ec;
  stdfs::directory_iterator it(mods_dir, ec);
  if (ec) return false;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = text::to_lower_ascii(text::lossy_utf8(it->path().filename().string()));
    if (text::ends_with(name, ".jar") &&
        (name.find("worldedit") != std::string::npos || name.find("fawe") != std::string::npos))
      return true;
  }
  return false;
}

Result<std::vector<std::string>> import_files_direct(const DirectImportJob& job) {
  std::error_code ec;
  stdfs::create_directories(job.target_dir, ec);
  if (ec) return err(io_error_to_string(IoError::from(ec)));
  std::vector<std::string> written;
  for (const std::string& picked : job.picked) {
    const stdfs::path path(picked);
    const std::string name = picked_name(path);
    const std::string ext = picked_extension(path);
    const Status done = ext == "zip" && !keeps_archives_whole(job.importer_id)
                            ? unpack(job, path, name, written)
                            : copy_whole(job, path, name, ext, written);
    if (!done.ok()) return done.error();
  }
  return written;
}

Result<nlohmann::ordered_json> mods_import_direct(Shell& shell, Runtime& runtime,
                                                  const db::AppDb& db,
                                                  const std::string& profile_id,
                                                  const std::string& importer_id) {
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  const minecraft::ModImporter* row = minecraft::find_mod_importer(importer_id);
  if (!row) return err("Unknown mod importer '" + importer_id + "'");

  const std::string title = std::string(row->label) + " -> " + std::string(row->target_rel_dir);
  const FileFilter filter = extension_filter(std::string(row->mod_name), row->extensions);
  auto picked = run_blocking_job(
      runtime, [&shell, title, filter] { return shell.pick_files(title, {filter}, true); });
  if (!picked) return err("Dialog failed: " + picked.error());
  if (!*picked || (*picked)->empty()) return nlohmann::ordered_json(nullptr);

  const stdfs::path game(profile.gameDir);
  DirectImportJob job;
  job.target_dir = game / std::string(row->target_rel_dir);
  job.picked = std::move(**picked);
  job.importer_id = std::string(row->id);
  job.extensions.assign(row->extensions.begin(), row->extensions.end());
  job.worldedit = worldedit_installed(game / "mods");
  job.worldedit_dir = game / "config" / "worldedit" / "schematics";

  auto names = run_blocking_job(runtime, [&job] { return import_files_direct(job); });
  if (!names) return err("Mod import task failed: " + names.error());
  if (!names->ok()) return std::move(*names).error();

  nlohmann::ordered_json out;
  out["count"] = (*names)->size();
  out["files"] = **names;
  out["importerId"] = row->id;
  out["modName"] = row->mod_name;
  out["targetDir"] = path_text(job.target_dir);
  return out;
}

}  // namespace qx::imports
