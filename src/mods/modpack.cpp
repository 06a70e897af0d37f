#include "mods/modpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/value_bounds.h"
#include "downloads/file_transfer.h"
#include "downloads/transfer_limits.h"
#include "mods/catalogue_builds.h"
#include "mods/install.h"
#include "mods/modpack_index.h"
#include "mods/pack_archive.h"
#include "mods/version_choice.h"
#include "platform/build_dir.h"
#include "platform/digest.h"
#include "platform/error_texts.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/json/member.h"
#include "platform/owner_tag.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/unpack/archive_bounds.h"

namespace qx::mods {

namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

std::string os_text(int e) {
  return std::error_code(e, std::generic_category()).message();
}

using qx::json::string_member;
using End = downloads::TransferOutcome::End;

// An index file that will be fetched.
struct PackFile {
  std::string path;
  stdfs::path dest;
  std::string url;
  std::string sha1;
  std::optional<std::uint64_t> size;
};

// One file of the pack through the transfer kit: `target` is replaced only by a
// whole body whose SHA-1 matches. `what` names it in the sentence, `kind`
// ("modpack file") says what it is.
Status fetch_file(http::Engine& engine, http::Request request, const stdfs::path& target,
                  std::optional<std::uint64_t> size, const std::string& sha1,
                  const DownloadAllowlist& allowlist, std::string_view what,
                  std::string_view kind) {
  downloads::FileTransfer file;
  file.target = target;
  file.size = size;
  file.cap = downloads::kCatalogueFileCap;
  file.hash = DigestKind::Sha1;
  file.expected_digest = sha1;
  const auto trusted = [&allowlist](std::string_view u) {
    return is_trusted_download_url(u, allowlist);
  };
  file.allowed_url = trusted;
  const downloads::TransferOutcome got =
      downloads::transfer_to_file(engine, std::move(request), std::move(file));
  const std::string name(what);
  switch (got.end) {
    case End::Complete:
      return ok();
    case End::NoAnswer:
      return err("Failed downloading " + name + ": " + got.error);
    case End::HttpStatus:
      return err("Failed downloading " + name + ": HTTP " + http::status_line(got.status));
    case End::Refused:
      if (const auto part = http::refused_part_text(got.url, trusted))
        return err("Safety guard blocked a redirect to " + *part + " for " + name);
      return err("Safety guard blocked a redirect to an untrusted host for " + name + ": " +
                 http::url_host(got.url));
    case End::TooLarge:
      // The kit's sentence names the size the body passed.
      return err("Failed downloading " + name + ": " + got.error);
    case End::Short:
      return err("Download of " + std::string(kind) + " ended short: " + name + " (got " +
                 std::to_string(got.received) + " of " + std::to_string(size.value_or(0)) +
                 " bytes)");
    case End::DigestMismatch:
      return err("SHA-1 mismatch on " + std::string(kind) + ": " + name);
    case End::Cancelled:
    case End::Interrupted:
    case End::WriteFailed:
    case End::PlaceFailed:
      break;
  }
  return err("Failed downloading " + name + ": " + got.error);
}

// `total` + `n`, held at the largest count rather than wrapping.
void add_capped(std::uint64_t& total, std::uint64_t n) {
  total = n > UINT64_MAX - total ? UINT64_MAX : total + n;
}

// The bytes of the regular files below `folder`, the ones copy_tree_into
// copies; links are not followed.
std::uint64_t bytes_below(const stdfs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code size_ec;
    if (!it->is_symlink(size_ec) && it->is_regular_file(size_ec)) {
      const std::uint64_t n = it->file_size(size_ec);
      if (!size_ec) add_capped(total, n);
    }
  }
  return total;
}

// " (2 files without a declared size counted at 512 MiB each)"; nothing for none.
std::string undeclared_text(std::size_t count) {
  if (count == 0) return {};
  const std::string cap = std::to_string(downloads::kCatalogueFileCap >> 20) + " MiB";
  if (count == 1) return " (1 file without a declared size counted at " + cap + ")";
  return " (" + std::to_string(count) + " files without a declared size counted at " + cap +
         " each)";
}

// The names parent/name(start), parent/name(next(start)), ...: 10,000 tries.
template <typename Name, typename Next>
fs::NameTries numbered(const stdfs::path& parent, std::int64_t start, Name name, Next next) {
  return [parent, n = start, name, next](int tries) mutable -> std::optional<stdfs::path> {
    if (tries == 10000) return std::nullopt;
    if (tries > 0) n = next(n);
    return parent / name(n);
  };
}

bool pack_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "pack-<slug>-<n>" as modpack_folder_name writes it.
bool pack_folder_form(std::string_view s) {
  if (!s.starts_with("pack-")) return false;
  const std::size_t dash = s.rfind('-');
  if (dash < 5 || !pack_digits(s.substr(dash + 1))) return false;
  const std::string_view slug = s.substr(5, dash - 5);
  return std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// What follows "<prefix>" or "<prefix><pid>-" in a name of `form`, and the pid.
std::optional<fs::WorkName> pack_owned_form(std::string_view name, std::string_view prefix,
                                            bool (*form)(std::string_view)) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view tail = name.substr(prefix.size());
  if (form(tail)) return fs::WorkName{};
  const auto owner = fs::owner_in_name(name, prefix);
  if (!owner || !form(tail.substr(tail.find('-') + 1))) return std::nullopt;
  return fs::WorkName{owner};
}

}  // namespace

std::optional<fs::WorkName> modpack_work_name(std::string_view name) {
  return pack_owned_form(name, kModpackWorkPrefix, &pack_digits);
}

std::optional<fs::WorkName> modpack_build_name(std::string_view name) {
  return pack_owned_form(name, kModpackBuildPrefix, &pack_folder_form);
}

std::string modpack_folder_name(std::string_view slug, std::int64_t n) {
  std::string filtered;
  for (char c : slug) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_')
      filtered += c;
  }
  return "pack-" + filtered + "-" + std::to_string(n);
}

Status copy_tree_into(const stdfs::path& source, const stdfs::path& root, std::string_view prefix,
                      std::uint64_t& counter) {
  std::error_code ec;
  stdfs::directory_iterator it(source, ec);
  if (ec) return err(ec.message());
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return err(ec.message());
    const std::string name = text::lossy_utf8(it->path().filename().native());
    const std::string relative = prefix.empty() ? name : std::string(prefix) + "/" + name;
    auto dest = QX_TRY(safe_relative_join(root, relative));
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (Status made = fs::create_dirs(dest); !made.ok()) return made;
      QX_TRY(copy_tree_into(it->path(), root, relative, counter));
    } else if (S_ISREG(st.st_mode)) {
      if (Status made = fs::create_dirs(dest.parent_path()); !made.ok()) return made;
      auto copied = fs::copy_file_replacing(it->path(), dest, fs::SourceLinks::DoNotFollow);
      if (!copied) return err(io_error_to_string(copied.error()));
      ++counter;
    }
  }
  return {};
}

Result<ModpackInstall> install_modpack(http::Engine& engine, const stdfs::path& root,
                                       std::string_view slug, std::string_view title,
                                       const ModpackOptions& options) {
  const std::string version(kModpackGameVersion);
  // The page's title names the pack in sentences and, failing the index, the profile.
  const std::string title_text = db::outside_profile_name(title, "Modpack", db::NameEdges::Keep);
  auto now = [&] { return options.now_ms ? options.now_ms() : time::now_unix_millis(); };

  // One client for every request, each bounded as a whole.
  http::Request defaults = modrinth_request_defaults(options.api);
  defaults.total_timeout = options.request_timeout;
  http::Client client(engine, defaults);

  // The pack's builds for the game version; the status is not examined, the
  // body must be an array. Only what the choice and the archive read is kept.
  const std::string url =
      modrinth_url(options.api.api_base, {"project", slug, "version"},
                   {{"game_versions", "[\"" + version + "\"]"}, {"loaders", "[\"fabric\"]"}});
  auto answer = client.fetch(client.get(url)).get();
  if (!answer) return err(answer.message());
  const json versions = QX_TRY(read_catalogue_builds(answer->body, "error decoding response body"));
  if (!versions.is_array())
    return err("No Minecraft " + version + " Fabric builds found for '" + title_text + "'");

  // A release, else a beta, else any build that lists the game version.
  const json* chosen = nullptr;
  for (const char* type : {"release", "beta", ""}) {
    for (const auto& v : versions) {
      if (!v.is_object() || !version_lists_game(v, kModpackGameVersion)) continue;
      if (*type != '\0' && string_member(v, "version_type") != std::optional<std::string>(type))
        continue;
      chosen = &v;
      break;
    }
    if (chosen) break;
  }
  if (!chosen)
    return err("No Minecraft " + version + " Fabric build found for '" + title_text + "'");

  // The archive: a ".mrpack" or primary file of the build, trusted and with its SHA-1.
  const json& files = qx::json::member(*chosen, "files");
  if (!files.is_array() || files.empty()) return err("No .mrpack download file found.");
  const json* file = nullptr;
  for (const auto& f : files) {
    auto name = string_member(f, "filename");
    const json& primary = qx::json::member(f, "primary");
    if ((name && name->ends_with(".mrpack")) || (primary.is_boolean() && primary.get<bool>())) {
      file = &f;
      break;
    }
  }
  if (!file) file = &files.front();
  auto archive_url = string_member(*file, "url");
  if (!archive_url) return err("Missing .mrpack URL");
  if (!is_trusted_download_url(*archive_url, options.allowlist))
    return err("Safety guard blocked untrusted modpack URL.");
  const std::optional<std::string> archive_sha1 =
      string_member(qx::json::member(*file, "hashes"), "sha1");
  if (!archive_sha1) return err("Safety guard blocked modpack archive without SHA-1.");
  const std::string archive_name = string_member(*file, "filename").value_or("pack.mrpack");

  // The work folder, made exclusively in the private temporary folder, holds
  // the archive and what it unpacks to; it goes whichever way the install ends.
  stdfs::path temp = options.temp_dir;
  if (temp.empty()) temp = QX_TRY(fs::private_temp_dir());
  auto work = fs::BuildDir::make(numbered(
      temp, now(),
      [](std::int64_t ms) { return fs::owned_name(kModpackWorkPrefix, std::to_string(ms)); },
      [](std::int64_t ms) { return ms + 1; }));
  if (!work) return err(os_text(work.error().os_code()));
  const stdfs::path stage = work->path() / "stage";
  QX_TRY(fs::create_dirs(stage));

  const stdfs::path archive_path = work->path() / "pack.mrpack";
  QX_TRY(fetch_file(engine, client.get(*archive_url), archive_path,
                    qx::json::size_member(*file, "size"), *archive_sha1, options.allowlist,
                    archive_name, "modpack archive"));

  // Judged by its declared sizes before anything is unpacked, and by the bytes
  // really written while it unpacks.
  const unpack::UnpackRoom room = unpack::room_for_two_copies(
      stage, root, unpack::kModpackArchive.free_space_margin, options.free_space);
  QX_TRY(extract_pack_archive(archive_path, archive_name, stage, room));
  const json index = QX_TRY(read_modpack_index(stage));

  std::string pack_version = version;
  if (const json& deps = qx::json::member(index, "dependencies"); deps.is_object())
    pack_version = string_member(deps, "minecraft").value_or(version);
  if (pack_version != version)
    return err("This modpack targets Minecraft " + pack_version + ", but only Minecraft " +
               version + " is supported.");

  std::string name = title_text;
  if (auto n = string_member(index, "name"))
    name = db::outside_profile_name(*n, title_text, db::NameEdges::Keep);

  // The profile is built in a folder of its own beside the profiles and takes
  // its name only once whole: a failure or a kill leaves no half profile.
  const stdfs::path profiles = root / "profiles";
  QX_TRY(fs::create_dirs(profiles));
  auto build = fs::BuildDir::make(numbered(
      profiles, now(),
      [&](std::int64_t ms) {
        return fs::owned_name(kModpackBuildPrefix, modpack_folder_name(slug, ms));
      },
      [](std::int64_t ms) { return ms + 1; }));
  if (!build) return err(os_text(build.error().os_code()));

  // The index files: every entry judged first, then the room for all of them,
  // then the downloads one at a time.
  ModpackInstall out;
  out.name = name;
  out.mcVersion = pack_version;
  std::vector<PackFile> planned;
  const json& entries = qx::json::member(index, "files");
  for (const auto& entry : entries.is_array() ? entries : json::array()) {
    if (!entry.is_object()) continue;
    if (string_member(qx::json::member(entry, "env"), "client") == "unsupported") continue;
    auto path = string_member(entry, "path");
    if (!path) continue;
    const stdfs::path dest = QX_TRY(safe_relative_join(build->path(), *path));
    std::optional<std::string> file_url;
    if (const json& d = qx::json::member(entry, "downloads"); d.is_array()) {
      for (const auto& candidate : d) {
        if (candidate.is_string() &&
            is_trusted_download_url(candidate.get_ref<const std::string&>(), options.allowlist)) {
          file_url = candidate.get<std::string>();
          break;
        }
      }
    }
    if (!file_url) continue;
    std::optional<std::string> sha1 = string_member(qx::json::member(entry, "hashes"), "sha1");
    if (!sha1) return err("Safety guard blocked modpack file without SHA-1: " + *path);
    planned.push_back({std::move(*path), dest, std::move(*file_url), std::move(*sha1),
                       qx::json::size_member(entry, "fileSize")});
  }
  // What the profile will take: each file at its declared size, or at the
  // cap its download stops at when the index leaves the size out or writes
  // it as text, and the overrides copied after them.
  std::uint64_t needed = 0;
  std::size_t undeclared = 0;
  for (const PackFile& f : planned) {
    add_capped(needed, f.size.value_or(downloads::kCatalogueFileCap));
    undeclared += f.size ? 0 : 1;
  }
  for (const char* folder : {"overrides", "client-overrides"})
    add_capped(needed, bytes_below(stage / folder));
  const unpack::UnpackRoom files_room =
      unpack::room_in(build->path(), unpack::kModpackArchive.free_space_margin, options.free_space);
  if (needed > files_room.budget)
    return err("Refused " + archive_name + ": its files and overrides take up to " +
               std::to_string(needed) + " bytes" + undeclared_text(undeclared) + ", " +
               unpack::past_room_text(files_room) + ".");
  for (const PackFile& f : planned) {
    QX_TRY(fs::create_dirs(f.dest.parent_path()));
    QX_TRY(fetch_file(engine, client.get(f.url), f.dest, f.size, f.sha1, options.allowlist, f.path,
                      "modpack file"));
    ++out.modsInstalled;
  }

  // Overrides, then client overrides over them, one counter.
  for (const char* folder : {"overrides", "client-overrides"}) {
    struct stat st {};
    const stdfs::path from = stage / folder;
    if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      QX_TRY(copy_tree_into(from, build->path(), "", out.overridesExtracted));
  }

  // Into place under a name no other profile has.
  auto placed = build->place(numbered(
      profiles, now() % 10000, [&](std::int64_t n) { return modpack_folder_name(slug, n); },
      [](std::int64_t n) { return (n + 1) % 10000; }));
  if (!placed) return err(io_error_to_string(placed.error()));
  out.gameDir = *std::move(placed);
  return out;
}

}  // namespace qx::mods
