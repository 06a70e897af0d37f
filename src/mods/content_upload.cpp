/*
 * Stores one uploaded content file in a profile's content folder. The given path is reduced to a
 * single plain file name, and its extension decides what follows. The bytes come from memory, or
 * from a regular source file copied under the upload limit, into a newly created file that must
 * not already exist. Mod and schematic .zip archives are unpacked into the folder and then
 * removed. Other .jar and .zip uploads are kept once they open as archives. .schem and .schematic
 * files are also copied to WorldEdit's folder when a WorldEdit jar sits in mods.
 */
#include "mods/content_upload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "mods/content_dir.h"
#include "mods/content_names.h"
#include "platform/build_dir.h"
#include "platform/error_texts.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/unique_dir.h"
#include "platform/unique_fd.h"
#include "platform/unpack/file_placement.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/archive.h"

namespace qx::mods {

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::size_t kCopyPiece = 8 << 20;
constexpr std::size_t kReadPiece = 1 << 20;
constexpr std::size_t kMinJarBytes = 64;

std::string too_large(std::uint64_t size) {
  // Sizes are shown in whole MiB, rounded down: 262,144,000 bytes reads as "250 MB".
  return "File is too large (" + std::to_string(size / kMiB) + " MB). The upload limit is 200 MB.";
}

// Length of the UTF-8 sequence at `s[i]`, or 1 for a byte that starts none.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Lead bytes C2–DF, E0–EF and F0–F4 start sequences of 2, 3 and 4 bytes; ASCII bytes,
  // continuation bytes and other values count as 1. A sequence cut short by the end, or lacking a
  // 10xxxxxx continuation byte, also counts as 1, so only its lead byte is replaced and the next
  // byte is judged by itself. For example, "é" is C3 A9 and gives 2.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  if (b >= 0xC2 && b <= 0xDF)
    len = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    len = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    len = 4;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

bool kept_in_name(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Besides ASCII letters and digits, only space, apostrophe, parentheses, plus, comma, hyphen,
  // dot, square brackets and underscore stay.
  return std::string_view(" '()+,-.[]_").find(c) != std::string_view::npos;
}

// Which content a kind accepts, and what happens after storing it.
enum class After { VerifyZip, ModJars, Schematics, WorldEditCopy, Nothing };

Result<After> check_extension(std::string_view kind, const std::string& stored) {
  // The extension is what follows the last dot, in ASCII lower case, and a name without a dot has
  // none and is refused. "Map.SCHEM" uploaded as a schematic gives WorldEditCopy; every kind but
  // "mod" and "schematic" takes only .zip.
  const auto dot = stored.rfind('.');
  const std::string ext =
      dot == std::string::npos ? std::string() : text::to_lower_ascii(stored.substr(dot + 1));
  if (kind == "mod") {
    if (ext == "jar") return After::VerifyZip;
    if (ext == "zip") return After::ModJars;
    return err("Only .jar and .zip files can be uploaded as mods.");
  }
  if (kind == "schematic") {
    if (ext == "zip") return After::Schematics;
    if (ext == "schem" || ext == "schematic") return After::WorldEditCopy;
    if (ext == "litematic" || ext == "nbt") return After::Nothing;
    return err(
        "Only .litematic, .schem, .schematic, .nbt, or .zip files can be uploaded as schematics.");
  }
  if (ext == "zip") return After::VerifyZip;
  return err("Only .zip files can be uploaded for this content type.");
}

// Deletes a file when it goes out of scope, unless kept.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(stdfs::path p) : path_(std::move(p)) {}
  ~RemoveUnlessKept() {
    if (!kept_) (void)::unlink(path_.c_str());
  }
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  stdfs::path path_;
  bool kept_ = false;
};

// Copies what is left of `src` into `dst`, at most `limit` bytes: the count of
// bytes copied, or limit + 1 once the source proves longer. The kernel copies
// where it can; across file systems that refuse, plain reads and writes do.
IoResult<std::uint64_t> copy_limited(int src, int dst, std::uint64_t limit) {
  std::uint64_t total = 0;
  bool kernel_copy = true;
  while (kernel_copy) {
    // Asking for at most limit + 1 - total bytes stops the copy one byte past the limit: with a
    // limit of 10 and a 15-byte source, 11 bytes are copied and 11 is returned, which the caller
    // reads as too large.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, limit + 1 - total));
    // Null offsets use and advance both descriptors' file positions, so the plain loop below
    // resumes where the kernel copy stopped.
    const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only errors that mean the kernel cannot copy between these files switch to plain reads;
      // any other error fails the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
        return Unexpected<IoError>{IoError::last_os()};
      kernel_copy = false;
      break;
    }
    // Some file systems report the end early; the read below confirms it.
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return total;
  }
  const auto buf = std::make_unique<char[]>(kReadPiece);
  for (;;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, limit + 1 - total));
    const ssize_t n = ::read(src, buf.get(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected<IoError>{IoError::last_os()};
    }
    if (n == 0) return total;
    if (auto w = fs::write_all(dst, {buf.get(), static_cast<std::size_t>(n)}); !w)
      return Unexpected<IoError>{IoError::with_message(IoKind::Other, w.message())};
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return total;
  }
}

enum class Unpack { ModJars, Schematics };

// The sentence of an unpacking failure, as the upload words it.
std::string unpack_failure_text(const unpack::ExtractFailure& f) {
  using Step = unpack::ExtractFailure::Step;
  // Refusals carry their own sentence, and read and open failures give the I/O or ZIP error. Every
  // failure to create or write falls through to a sentence naming the entry's path.
  switch (f.step) {
    case Step::Refused:
      return f.sentence;
    case Step::OpenFile:
    case Step::Read:
      return io_error_to_string(f.io);
    case Step::OpenArchive:
    case Step::OpenEntry:
      return zip_error_to_string(f.zip);
    case Step::CreateFolder:
    case Step::CreateFile:
    case Step::Write:
      break;
  }
  return fmt_failed_writing(f.relative.string(), f.io);
}

// Unpacks the wanted entries of the stored ".zip" into a build folder in
// `dir`, then moves them into `dir` all at once, replacing files of their
// names; a failure leaves `dir` as it was.
Result<std::size_t> unpack(Unpack what, const stdfs::path& zip_path, const std::string& zip_name,
                           const stdfs::path& dir,
                           const std::optional<stdfs::path>& worldedit_dir) {
  // An archive that cannot be opened fails with a sentence that names it, before any folder is
  // made.
  auto archive = unpack::open_zip(zip_path, zip_name, unpack::kContentArchive);
  if (!archive)
    return err(unpack::open_failure_text(archive.error(), "Cannot open '" + zip_name + "': ",
                                         "'" + zip_name + "' is not a valid zip archive: "));

  // Each wanted entry's stored name, by index; flattened, so a later entry of
  // a name replaces an earlier one.
  std::vector<std::optional<std::string>> stored(archive->size());
  for (std::size_t i = 0; i < archive->size(); ++i) {
    // Every entry must open, wanted or not; one that does not fails the whole upload before
    // anything is written.
    if (auto opened = archive->open_entry(i); !opened)
      return err(zip_error_to_string(std::move(opened).error()));
    const zip::Entry entry = archive->entry(i);
    if (text::ends_with(entry.name, "/") || text::ends_with(entry.name, "\\")) continue;
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.find("__MACOSX/") != std::string::npos) continue;
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is the base.
    const std::string base = name.substr(name.rfind('/') + 1);
    // "._x" files are the resource forks a Mac adds beside each file.
    if (base.empty() || (base.size() >= 2 && text::starts_with(base, "._"))) continue;
    // Mod archives keep entries ending in .jar in any ASCII case; schematic archives keep the four
    // schematic extensions.
    const bool wanted = what == Unpack::ModJars
                            ? text::ends_with(text::to_lower_ascii(base), ".jar")
                            : has_schematic_extension(base);
    // The base goes through the same name rules as an upload, so "pack/a/Foo Bar.jar" is placed as
    // "Foo Bar.jar". A base those rules refuse, such as one ending in .disabled, fails the whole
    // unpacking.
    if (wanted) stored[i] = QX_TRY(upload_file_name(base));
  }

  auto build = fs::BuildDir::make_owned(dir, fs::kBuildPrefix, kUploadBuildLabel);
  if (!build) return err(io_error_to_string(build.error()));
  unpack::ZipPlan plan;
  plan.archive_name = zip_name;
  plan.bounds = unpack::kContentArchive;
  plan.room = unpack::room_in(dir, plan.bounds.free_space_margin);
  // Each entry is capped at kUploadLimit uncompressed, the same limit as a single upload, with a
  // sentence naming the entry.
  plan.entry_cap =
      unpack::SizeCap{kUploadLimit, [](const std::string& entry) {
                        return "Archive entry '" + entry + "' exceeds 200 MB safety limit.";
                      }};
  plan.place = [&stored](std::size_t i, const zip::Entry&) -> std::optional<unpack::EntryPlace> {
    if (!stored[i]) return std::nullopt;
    return unpack::EntryPlace{*stored[i]};
  };
  // A mod jar entry must be at least 64 bytes and begin with "PK", the ZIP header signature, since
  // a jar is a ZIP file.
  if (what == Unpack::ModJars)
    plan.accept = [](const zip::Entry& entry, std::string_view head) {
      return entry.uncompressed_size >= kMinJarBytes && text::starts_with(head, "PK");
    };
  std::size_t count = 0;
  std::vector<std::string> names;
  // count grows with each entry written, but names grows only with a new name: entries "a/x.jar"
  // and "b/x.jar" give a count of 2 and one placed file.
  plan.written = [&](const zip::Entry&, const unpack::EntryPlace& place, std::uint64_t) {
    const std::string name = place.relative.string();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    ++count;
  };
  auto done = unpack::extract_zip(*archive, plan, build->path());
  if (!done) return err(unpack_failure_text(done.error()));
  // Only the names written are moved out of the build folder into dir; a failure names the file it
  // stopped at.
  if (auto placed = unpack::place_files(build->path(), dir, names); !placed)
    return err(fmt_failed_writing(placed.error().name, placed.error().error));

  // WorldEdit's own copy is a convenience: its failure does not fail the upload.
  if (what == Unpack::Schematics && worldedit_dir) {
    // Only .schem and .schematic files are copied, each read from its placed copy in dir without
    // following links, replacing a file of that name.
    for (const std::string& name : names) {
      const std::string ext = text::to_lower_ascii(name_extension(name));
      if (ext == "schem" || ext == "schematic")
        (void)fs::copy_file_replacing(dir / name, *worldedit_dir / name,
                                      fs::SourceLinks::DoNotFollow);
    }
  }
  return count;
}

// The source at `path`, opened without blocking (a FIFO or device must not
// hang the window) and accepted only as a regular file.
Result<UniqueFd> open_source(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return err("Cannot open file: " + io_error_to_string(IoError::last_os()));
  return fd;
}

}  // namespace

Result<std::string> upload_file_name(std::string_view path) {
  // Backslashes count as separators, so "C:\Users\me\My Map.schem" keeps only "My Map.schem",
  // trimmed.
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string last = text::trim(std::string_view(slashed).substr(slashed.rfind('/') + 1));
  if (last.empty() || last == "." || last == "..") return err("Invalid file name.");
  // The check runs on the unmapped name in ASCII lower case, so "Mod.JAR.DISABLED" is refused too.
  if (text::ends_with(text::to_lower_ascii(last), ".disabled"))
    return err("Files ending in .disabled cannot be uploaded. Remove that suffix first.");
  std::string mapped;
  // Each character outside the kept set becomes one "_" per UTF-8 sequence: "Café.zip" becomes
  // "Caf_.zip".
  for (std::size_t i = 0; i < last.size();) {
    const std::size_t len = utf8_length(last, i);
    mapped += len == 1 && kept_in_name(last[i]) ? last[i] : '_';
    i += len;
  }
  // Leading dots are dropped, so no stored name is hidden or made only of dots: "..x.jar" becomes
  // "x.jar", and "..." is refused.
  const auto first = mapped.find_first_not_of('.');
  if (first == std::string::npos) return err("Invalid file name.");
  return mapped.substr(first);
}

bool worldedit_installed(const stdfs::path& game_dir) {
  // Any .jar in mods whose lowercased name holds "worldedit" or "fawe" counts. A disabled
  // "x.jar.disabled" does not end in .jar and does not count, and an unreadable mods folder reads
  // as none.
  const UniqueDir listing(::opendir((game_dir / "mods").c_str()));
  if (!listing) return false;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = text::to_lower_ascii(entry->d_name);
    if (text::ends_with(name, ".jar") &&
        (name.find("worldedit") != std::string::npos || name.find("fawe") != std::string::npos))
      return true;
  }
  return false;
}

Result<std::size_t> extract_mod_jars(const stdfs::path& zip_path, const std::string& zip_name,
                                     const stdfs::path& mods_dir) {
  return unpack(Unpack::ModJars, zip_path, zip_name, mods_dir, std::nullopt);
}

Result<std::size_t> extract_schematics(const stdfs::path& zip_path, const std::string& zip_name,
                                       const stdfs::path& schematics_dir,
                                       const std::optional<stdfs::path>& worldedit_dir) {
  return unpack(Unpack::Schematics, zip_path, zip_name, schematics_dir, worldedit_dir);
}

Result<std::string> upload_content_file(const db::ProfileRecord& profile, const std::string& path,
                                        std::string_view kind,
                                        const std::optional<std::vector<std::uint8_t>>& bytes) {
  // The system would read the path only up to the NUL: another file.
  if (!bytes && path.find('\0') != std::string::npos)
    return err("Cannot open file: the path holds a NUL character.");
  const std::string stored = QX_TRY(upload_file_name(path));
  const After after = QX_TRY(check_extension(kind, stored));

  UniqueFd source;
  std::uint64_t size = 0;
  // With in-memory bytes the path is never opened; only its name is used.
  if (bytes) {
    size = bytes->size();
  } else {
    source = QX_TRY(open_source(path));
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode))
      return err("Cannot open file: " + os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    size = static_cast<std::uint64_t>(st.st_size);
  }
  // Both checks use the size known before copying, so nothing is created for an empty or oversized
  // source.
  if (size == 0) return err("The selected file is empty.");
  if (size > kUploadLimit) return err(too_large(size));

  // From here on the disk changes.
  const stdfs::path dir = content_dir(profile, kind);
  const stdfs::path target = dir / stored;
  // O_EXCL refuses an existing name and O_NOFOLLOW a link at the target, so no present file is
  // replaced or written through; the 0644 mode is then reduced by the umask.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) {
    if (errno == EEXIST)
      return err("A file named '" + stored + "' already exists. Remove it before uploading again.");
    return err("Cannot create '" + stored + "': " + os_error().message);
  }
  // From here on, every return deletes the new file unless keep() ran first.
  RemoveUnlessKept remove_target(target);
  if (bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    QX_TRY(fs::write_all(out.get(), view));
  } else {
    // The limit is enforced again during the copy, since the size read earlier can be outdated.
    auto copied = copy_limited(source.get(), out.get(), kUploadLimit);
    if (!copied) return err(io_error_to_string(std::move(copied).error()));
    // The source grew while it was copied.
    if (*copied > kUploadLimit) {
      struct stat st {};
      const std::uint64_t now =
          ::fstat(source.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      // copy_limited stops at limit + 1 bytes, so the size reported now is shown when it is
      // larger; a failed fstat shows the copied count.
      return err(too_large(std::max(*copied, now)));
    }
  }
  // release hands the descriptor over so it is closed only once; an error at close can mean
  // written data was lost, so it fails the upload.
  if (::close(out.release()) != 0) return os_error();

  switch (after) {
    case After::ModJars: {
      // The stored ".zip" is removed on leaving, whatever the unpacking's outcome.
      const std::size_t count = QX_TRY(extract_mod_jars(target, stored, dir));
      // An archive with no entry passing the jar test stores nothing; three jars give "3 mod(s)
      // from pack.zip".
      if (count == 0) return err("No valid .jar mod files were found inside '" + stored + "'.");
      return std::to_string(count) + " mod(s) from " + stored;
    }
    case After::Schematics:
    case After::WorldEditCopy:
    case After::Nothing: {
      // The target is kept for loose schematics. For a .zip, remove_zip below deletes the archive
      // on leaving, so only its unpacked files stay.
      remove_target.keep();
      std::optional<stdfs::path> worldedit_dir;
      const stdfs::path game_dir(profile.gameDir);
      // The WorldEdit folder is made only when a WorldEdit jar is present; if creating it fails,
      // the copies into it fail and are ignored.
      if (worldedit_installed(game_dir)) {
        worldedit_dir = game_dir / "config" / "worldedit" / "schematics";
        (void)fs::create_dirs(*worldedit_dir);
      }
      if (after == After::Schematics) {
        RemoveUnlessKept remove_zip(target);
        const std::size_t count = QX_TRY(extract_schematics(target, stored, dir, worldedit_dir));
        if (count == 0)
          return err("No schematic files (.litematic/.schem/.schematic/.nbt) found inside '" +
                     stored + "'.");
        return std::to_string(count) + " schematic(s) from " + stored;
      }
      if (after == After::WorldEditCopy && worldedit_dir)
        (void)fs::copy_file_replacing(target, *worldedit_dir / stored,
                                      fs::SourceLinks::DoNotFollow);
      return stored;
    }
    case After::VerifyZip:
      break;
  }
  // Stored as it is: only its directory is read, under the bound of what is not unpacked.
  auto archive = unpack::open_zip(target, stored, unpack::kWholeArchive);
  if (!archive)
    return err(unpack::open_failure_text(archive.error(), "Cannot verify '" + stored + "': ",
                                         "'" + stored + "' is not a valid zip/jar archive: "));
  remove_target.keep();
  return stored;
}

}  // namespace qx::mods
