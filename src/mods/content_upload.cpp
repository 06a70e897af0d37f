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
#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/unique_dir.h"
#include "platform/unique_fd.h"
#include "platform/uuid.h"
#include "platform/zip/archive.h"

namespace qx::mods {

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::size_t kCopyPiece = 8 << 20;
constexpr std::size_t kReadPiece = 1 << 20;
constexpr std::size_t kMinJarBytes = 64;

std::string too_large(std::uint64_t size) {
  return "File is too large (" + std::to_string(size / kMiB) + " MB). The upload limit is 200 MB.";
}

// Length of the UTF-8 sequence at `s[i]`, or 1 for a byte that starts none.
std::size_t utf8_length(std::string_view s, std::size_t i) {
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
  return std::string_view(" '()+,-.[]_").find(c) != std::string_view::npos;
}

// Which content a kind accepts, and what happens after storing it.
enum class After { VerifyZip, ModJars, Schematics, WorldEditCopy, Nothing };

Result<After> check_extension(std::string_view kind, const std::string& stored) {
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
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, limit + 1 - total));
    const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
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

// Writes `content` (or a copy of `src`) to `dir`/`name` through a temporary
// file beside it and a rename over any file of that name, so a failed write
// never leaves half a file where a good one was.
IoResult<void> write_replacing(const stdfs::path& dir, const std::string& name,
                               std::string_view content, int src = -1) {
  const stdfs::path target = dir / name;
  // Not derived from `name`: a long name must not push the temporary one past the limit.
  const stdfs::path tmp = dir / (".quarrix-part-" + uuid::random_v4().substr(0, 8));
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return Unexpected<IoError>{IoError::last_os()};
  RemoveUnlessKept remove_tmp(tmp);
  if (src >= 0) {
    if (::lseek(src, 0, SEEK_SET) != 0) return Unexpected<IoError>{IoError::last_os()};
    auto copied = copy_limited(src, fd.get(), kUploadLimit);
    if (!copied) return Unexpected<IoError>{std::move(copied).error()};
  } else if (auto w = fs::write_all(fd.get(), content); !w) {
    return Unexpected<IoError>{IoError::with_message(IoKind::Other, w.message())};
  }
  if (::close(fd.release()) != 0) return Unexpected<IoError>{IoError::last_os()};
  if (::rename(tmp.c_str(), target.c_str()) != 0) return Unexpected<IoError>{IoError::last_os()};
  remove_tmp.keep();
  return {};
}

// Reads a whole entry, refusing one larger than the upload limit whatever its
// directory record claimed.
Result<std::string> read_entry(zip::EntryReader& reader, const zip::Entry& entry) {
  const std::string limit_text = "Archive entry '" + entry.name + "' exceeds 200 MB safety limit.";
  if (entry.uncompressed_size > kUploadLimit) return err(limit_text);
  std::string out;
  out.reserve(static_cast<std::size_t>(entry.uncompressed_size));
  const auto buf = std::make_unique<char[]>(kReadPiece);
  for (;;) {
    auto n = reader.read(buf.get(), kReadPiece);
    if (!n) return err(io_error_to_string(std::move(n).error()));
    if (*n == 0) return out;
    if (out.size() + *n > kUploadLimit) return err(limit_text);
    out.append(buf.get(), *n);
  }
}

enum class Unpack { ModJars, Schematics };

Result<std::size_t> unpack(Unpack what, const stdfs::path& zip_path, const std::string& zip_name,
                           const stdfs::path& dir,
                           const std::optional<stdfs::path>& worldedit_dir) {
  auto source = zip::FileSource::open(zip_path);
  if (!source)
    return err("Cannot open '" + zip_name + "': " + io_error_to_string(std::move(source).error()));
  auto archive = zip::Archive::read(std::move(*source));
  if (!archive)
    return err("'" + zip_name +
               "' is not a valid zip archive: " + zip_error_to_string(std::move(archive).error()));

  std::size_t count = 0;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const zip::Entry& entry = archive->entry(i);
    auto reader = archive->open_entry(i);
    if (!reader) return err(zip_error_to_string(std::move(reader).error()));

    if (text::ends_with(entry.name, "/") || text::ends_with(entry.name, "\\")) continue;
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.find("__MACOSX/") != std::string::npos) continue;
    const std::string base = name.substr(name.rfind('/') + 1);
    // "._x" files are the resource forks a Mac adds beside each file.
    if (base.empty() || (base.size() >= 2 && text::starts_with(base, "._"))) continue;

    const bool wanted = what == Unpack::ModJars
                            ? text::ends_with(text::to_lower_ascii(base), ".jar")
                            : has_schematic_extension(base);
    if (!wanted) continue;
    const std::string stored = QX_TRY(upload_file_name(base));
    const std::string content = QX_TRY(read_entry(*reader, entry));
    if (what == Unpack::ModJars &&
        (content.size() < kMinJarBytes || !text::starts_with(content, "PK")))
      continue;

    if (auto w = write_replacing(dir, stored, content); !w)
      return err(fmt_failed_writing(stored, std::move(w).error()));
    if (what == Unpack::Schematics && worldedit_dir) {
      const std::string ext = text::to_lower_ascii(name_extension(base));
      // WorldEdit's own copy is a convenience: its failure does not fail the upload.
      if (ext == "schem" || ext == "schematic")
        (void)write_replacing(*worldedit_dir, stored, content);
    }
    ++count;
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
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string last = text::trim(std::string_view(slashed).substr(slashed.rfind('/') + 1));
  if (last.empty() || last == "." || last == "..") return err("Invalid file name.");
  if (text::ends_with(text::to_lower_ascii(last), ".disabled"))
    return err("Files ending in .disabled cannot be uploaded. Remove that suffix first.");
  std::string mapped;
  for (std::size_t i = 0; i < last.size();) {
    const std::size_t len = utf8_length(last, i);
    mapped += len == 1 && kept_in_name(last[i]) ? last[i] : '_';
    i += len;
  }
  const auto first = mapped.find_first_not_of('.');
  if (first == std::string::npos) return err("Invalid file name.");
  return mapped.substr(first);
}

bool worldedit_installed(const stdfs::path& game_dir) {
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
  const std::string stored = QX_TRY(upload_file_name(path));
  const After after = QX_TRY(check_extension(kind, stored));

  UniqueFd source;
  std::uint64_t size = 0;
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
  if (size == 0) return err("The selected file is empty.");
  if (size > kUploadLimit) return err(too_large(size));

  // From here on the disk changes.
  const stdfs::path dir = content_dir(profile, kind);
  const stdfs::path target = dir / stored;
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) {
    if (errno == EEXIST)
      return err("A file named '" + stored + "' already exists. Remove it before uploading again.");
    return err("Cannot create '" + stored + "': " + os_error().message);
  }
  RemoveUnlessKept remove_target(target);
  if (bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    QX_TRY(fs::write_all(out.get(), view));
  } else {
    auto copied = copy_limited(source.get(), out.get(), kUploadLimit);
    if (!copied) return err(io_error_to_string(std::move(copied).error()));
    // The source grew while it was copied.
    if (*copied > kUploadLimit) {
      struct stat st {};
      const std::uint64_t now =
          ::fstat(source.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      return err(too_large(std::max(*copied, now)));
    }
  }
  if (::close(out.release()) != 0) return os_error();

  switch (after) {
    case After::ModJars: {
      // The stored ".zip" is removed on leaving, whatever the unpacking's outcome.
      const std::size_t count = QX_TRY(extract_mod_jars(target, stored, dir));
      if (count == 0) return err("No valid .jar mod files were found inside '" + stored + "'.");
      return std::to_string(count) + " mod(s) from " + stored;
    }
    case After::Schematics:
    case After::WorldEditCopy:
    case After::Nothing: {
      remove_target.keep();
      std::optional<stdfs::path> worldedit_dir;
      const stdfs::path game_dir(profile.gameDir);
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
      if (after == After::WorldEditCopy && worldedit_dir) {
        const UniqueFd copy_from(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (copy_from) (void)write_replacing(*worldedit_dir, stored, {}, copy_from.get());
      }
      return stored;
    }
    case After::VerifyZip:
      break;
  }
  auto opened = zip::FileSource::open(target);
  if (!opened)
    return err("Cannot verify '" + stored + "': " + io_error_to_string(std::move(opened).error()));
  auto archive = zip::Archive::read(std::move(*opened));
  if (!archive)
    return err("'" + stored + "' is not a valid zip/jar archive: " +
               zip_error_to_string(std::move(archive).error()));
  remove_target.keep();
  return stored;
}

}  // namespace qx::mods
