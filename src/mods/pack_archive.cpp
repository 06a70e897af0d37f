/*
 * Unpacks a modpack archive into its stage in two passes. The first pass checks every entry name,
 * so a name escaping the stage fails the whole pack before anything is written. The second pass
 * has the archive kit extract by a plan that places each non-link entry at its relative path.
 * Failures from opening and from extraction both pass through one translation into the sentence
 * the caller shows.
 */
#include "mods/pack_archive.h"

#include <optional>
#include <string>

#include "platform/error_texts.h"
#include "platform/safe_path.h"
#include "platform/text.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/extract_path.h"

namespace qx::mods {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kBroken = "Could not extract .mrpack archive: ";

// Opening and folder failures get their own wording. The file, read and write steps fall through
// to the kit's text after the common prefix.
std::string broken_text(const unpack::ExtractFailure& f) {
  using Step = unpack::ExtractFailure::Step;
  switch (f.step) {
    case Step::Refused:
      // A refusal is passed on exactly as the kit wrote it, without the prefix.
      return f.sentence;
    case Step::OpenFile:
      return "Failed to extract .mrpack: " + io_error_to_string(f.io);
    case Step::OpenArchive:
      return std::string(kBroken) + zip_error_to_string(f.zip);
    case Step::OpenEntry:
      return text::concat({kBroken, "the entry '", f.entry, "': ", zip_error_to_string(f.zip)});
    case Step::CreateFolder:
      return text::concat({kBroken, "the entry '", f.entry, "': ", io_error_to_string(f.io)});
    case Step::CreateFile:
    case Step::Read:
    case Step::Write:
      break;
  }
  return std::string(kBroken) + unpack::failure_text(f);
}

}  // namespace

Status extract_pack_archive(const stdfs::path& archive_path, std::string_view archive_name,
                            const stdfs::path& stage, const unpack::UnpackRoom& room) {
  auto archive = unpack::open_zip(archive_path, archive_name, unpack::kModpackArchive);
  if (!archive) return err(broken_text(archive.error()));
  // A name that would leave the stage fails the pack: its files are not the
  // pack's. One that names the stage itself ("./") is passed over.
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const zip::Entry e = archive->entry(i);
    // Link entries are exempt here because the plan passes them over.
    if (!e.is_symlink() && !names_base_itself(e.name) && !zip::entry_target(stdfs::path(), e.name))
      return err(text::concat({kBroken, "the entry '", e.name, "' leaves the pack's folder."}));
  }
  unpack::ZipPlan plan;
  plan.archive_name = std::string(archive_name);
  plan.bounds = unpack::kModpackArchive;
  plan.room = room;
  // Returning no place skips the entry. Links, and names for which entry_target yields no target,
  // are skipped this way.
  plan.place = [](std::size_t, const zip::Entry& e) -> std::optional<unpack::EntryPlace> {
    if (e.is_symlink()) return std::nullopt;
    auto relative = zip::entry_target(stdfs::path(), e.name);
    if (!relative) return std::nullopt;
    return unpack::EntryPlace{std::move(*relative), e.is_dir()};
  };
  auto done = unpack::extract_zip(*archive, plan, stage);
  if (!done) return err(broken_text(done.error()));
  return ok();
}

}  // namespace qx::mods
