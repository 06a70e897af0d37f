#include "recorder_and_import/imports/direct_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>

#include "db/find_profile.h"
#include "minecraft/checks/mod_importers.h"
#include "platform/blocking_job.h"
#include "platform/build_dir.h"
#include "platform/error_texts.h"
#include "platform/file_copy.h"
#include "platform/made_dirs.h"
#include "platform/safe_path.h"
#include "platform/text.h"
#include "platform/unpack/file_placement.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/archive.h"
#include "recorder_and_import/imports/picker_filters.h"

namespace qx::imports {

namespace stdfs = std::filesystem;

namespace {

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

// The files of one import, built apart: their names in the order first
// written, each once (a name written again replaced its file).
struct Staged {
  stdfs::path dir;
  std::vector<std::string> names;
};

Status copy_whole(const stdfs::path& path, const std::string& name, Staged& staged) {
  if (auto bad = not_a_regular_file(path))
    return err("Copy failed for " + name + ": " + io_error_to_string(*bad));
  auto copied = fs::copy_file(path, staged.dir / name, fs::SourceLinks::Follow);
  if (!copied)
    return err("Copy failed for " + name + ": " + io_error_to_string(std::move(copied).error()));
  note_written(staged.names, name);
  return ok();
}

std::string unpack_failure_text(const unpack::ExtractFailure& f) {
  using Step = unpack::ExtractFailure::Step;
  switch (f.step) {
    case Step::Refused:
      return f.sentence;
    case Step::OpenArchive:
    case Step::OpenEntry:
      return zip_error_to_string(f.zip);
    case Step::OpenFile:
    case Step::CreateFolder:
    case Step::CreateFile:
    case Step::Read:
    case Step::Write:
      break;
  }
  return io_error_to_string(f.io);
}

// The entries of the importer's kinds, flat by their own names; the archive
// itself when it holds none.
Status unpack_archive(const DirectImportJob& job, const stdfs::path& path, const std::string& name,
                      Staged& staged) {
  if (auto bad = not_a_regular_file(path))
    return err("Copy failed for " + name + ": " + io_error_to_string(*bad));
  auto archive = unpack::open_zip(path, name, unpack::kContentArchive);
  if (!archive)
    return err(unpack::open_failure_text(archive.error(), "Cannot open " + name + ": ",
                                         "Invalid zip " + name + ": "));

  unpack::ZipPlan plan;
  plan.archive_name = name;
  plan.bounds = unpack::kContentArchive;
  plan.room = unpack::room_in(job.target_dir, plan.bounds.free_space_margin);
  plan.open_every_entry = true;
  plan.place = [&job](std::size_t, const zip::Entry& entry) -> std::optional<unpack::EntryPlace> {
    if (entry.is_dir()) return std::nullopt;
    std::string entry_name = entry.name;
    std::replace(entry_name.begin(), entry_name.end(), '\\', '/');
    if (entry_name.find("__MACOSX/") != std::string::npos) return std::nullopt;
    const std::size_t slash = entry_name.rfind('/');
    const std::string base =
        text::trim(slash == std::string::npos ? entry_name : entry_name.substr(slash + 1));
    if (base.empty()) return std::nullopt;
    const std::string ext = extension_of(base);
    if (ext == "zip") return std::nullopt;
    if (std::find(job.extensions.begin(), job.extensions.end(), ext) == job.extensions.end())
      return std::nullopt;
    // Only a plain name directly in the target folder: ".", "..", NUL and
    // drive prefixes are skipped.
    if (!is_safe_relative_name(base)) return std::nullopt;
    return unpack::EntryPlace{base};
  };
  std::size_t unpacked = 0;
  plan.written = [&](const zip::Entry&, const unpack::EntryPlace& place, std::uint64_t) {
    note_written(staged.names, place.relative.string());
    ++unpacked;
  };
  auto done = unpack::extract_zip(*archive, plan, staged.dir);
  if (!done) return err(unpack_failure_text(done.error()));
  if (unpacked == 0) {
    auto copied = fs::copy_file(path, staged.dir / name, fs::SourceLinks::Follow);
    if (!copied) return err(io_error_to_string(std::move(copied).error()));
    note_written(staged.names, name);
  }
  return ok();
}

// Runs `work` under the job's placement guard.
Status guarded(const DirectImportJob& job, const std::function<Status()>& work) {
  return job.placement ? job.placement(work) : work();
}

// The picked files built apart in `target_dir` (which exists) and moved in.
Result<std::vector<std::string>> stage_and_place(const DirectImportJob& job) {
  // Every picked file is copied or unpacked into one build folder, and all of
  // them move into the target folder together once every one is whole.
  auto build = fs::BuildDir::make_owned(job.target_dir, fs::kBuildPrefix, kDirectImportBuildLabel);
  if (!build) return err(io_error_to_string(build.error()));
  Staged staged{build->path(), {}};
  for (const std::string& picked : job.picked) {
    const stdfs::path path(picked);
    const std::string name = picked_name(path);
    const std::string ext = picked_extension(path);
    const Status done = ext == "zip" && !keeps_archives_whole(job.importer_id)
                            ? unpack_archive(job, path, name, staged)
                            : copy_whole(path, name, staged);
    if (!done.ok()) return done.error();
  }
  const Status placed = guarded(job, [&]() -> Status {
    if (auto moved = unpack::place_files(build->path(), job.target_dir, staged.names); !moved)
      return err(io_error_to_string(moved.error().error));
    return ok();
  });
  QX_TRY(placed);
  for (const std::string& name : staged.names)
    (void)guarded(job, [&] {
      secondary_worldedit_copy(job, job.target_dir / name, name, extension_of(name));
      return ok();
    });
  return staged.names;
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
  fs::MadeDirs made;
  const Status ready = guarded(job, [&]() -> Status {
    auto dirs = fs::MadeDirs::make(job.target_dir);
    if (!dirs) return err(io_error_to_string(dirs.error()));
    made = std::move(*dirs);
    return ok();
  });
  QX_TRY(ready);
  auto names = stage_and_place(job);
  // The build folder is gone by now; once the profile is gone too, so are
  // the folders made for it.
  if (!names.ok() && !guarded(job, [] { return ok(); }).ok()) made.take_back();
  return names;
}

Result<nlohmann::ordered_json> mods_import_direct(Shell& shell, Runtime& runtime,
                                                  const db::AppDb& db,
                                                  const std::string& profile_id,
                                                  const std::string& importer_id) {
  QX_TRY(db::find_profile(db, profile_id));
  const minecraft::ModImporter* row = minecraft::find_mod_importer(importer_id);
  if (!row) return err("Unknown mod importer '" + importer_id + "'");

  const std::string title = std::string(row->label) + " -> " + std::string(row->target_rel_dir);
  const FileFilter filter = extension_filter(std::string(row->mod_name), row->extensions);
  auto picked = run_blocking_job(
      runtime, [&shell, title, filter] { return shell.pick_files(title, {filter}, true); });
  if (!picked) return err("Dialog failed: " + picked.error());
  if (!*picked || (*picked)->empty()) return nlohmann::ordered_json(nullptr);

  // Read again after the picker, which may have stood open for long: none
  // once the profile was removed.
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  const stdfs::path game(profile.gameDir);
  DirectImportJob job;
  job.target_dir = game / std::string(row->target_rel_dir);
  job.picked = std::move(**picked);
  job.importer_id = std::string(row->id);
  job.extensions.assign(row->extensions.begin(), row->extensions.end());
  job.worldedit = worldedit_installed(game / "mods");
  job.worldedit_dir = game / "config" / "worldedit" / "schematics";
  // The picked files may take long to copy: a profile removed meanwhile gets
  // none of them.
  job.placement = db::profile_placement_guard(db, profile_id);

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
