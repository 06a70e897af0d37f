#include "mods/modpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mods/install.h"
#include "platform/digest.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/zip/archive.h"
#include "platform/zip/extract_path.h"

namespace qx::mods {

namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

std::string os_text(int e) {
  return std::error_code(e, std::generic_category()).message();
}

std::optional<std::string> text_at(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool lists_game_version(const json& version) {
  auto it = version.find("game_versions");
  if (it == version.end() || !it->is_array()) return false;
  for (const auto& v : *it)
    if (v.is_string() && v.get_ref<const std::string&>() == kModpackGameVersion) return true;
  return false;
}

// How one body arrived in a file.
struct Streamed {
  enum class Failure { None, Request, Status, Body, Write };
  Failure failure = Failure::None;
  int status = 0;
  std::string error;
  std::string sha1;
};

Streamed stream_into(const http::Client& client, const std::string& url, int fd) {
  struct Call {
    std::promise<void> finished;
    bool head = false;
    int status = 0;
    std::optional<std::string> write_error;
    Digest digest{DigestKind::Sha1};
    Status result;
  };
  auto call = std::make_shared<Call>();
  auto finished = call->finished.get_future();
  http::StreamSink sink;
  sink.on_head = [call](const http::Head& head) {
    call->head = true;
    call->status = head.status;
    return head.success();
  };
  sink.on_data = [call, fd](std::string_view piece) {
    call->digest.update(piece);
    if (Status w = fs::write_all(fd, piece); !w.ok()) {
      call->write_error = w.message();
      return false;
    }
    return true;
  };
  sink.on_done = [call](Status st) {
    call->result = std::move(st);
    call->finished.set_value();
  };
  client.stream(client.get(url), std::move(sink));
  finished.wait();

  Streamed out;
  out.status = call->status;
  if (call->write_error) {
    out.failure = Streamed::Failure::Write;
    out.error = *call->write_error;
  } else if (!call->head) {
    out.failure = Streamed::Failure::Request;
    out.error = call->result.ok() ? "no response" : call->result.message();
  } else if (!(call->status >= 200 && call->status <= 299)) {
    out.failure = Streamed::Failure::Status;
  } else if (!call->result.ok()) {
    out.failure = Streamed::Failure::Body;
    out.error = call->result.message();
  } else {
    out.sha1 = call->digest.finish_hex();
  }
  return out;
}

// The failure text of a body that did not arrive whole.
std::string stream_failure(const Streamed& got, std::string_view what) {
  switch (got.failure) {
    case Streamed::Failure::Request:
      return "Failed downloading " + std::string(what) + ": " + got.error;
    case Streamed::Failure::Status:
      return "Failed downloading " + std::string(what) + ": HTTP " + http::status_line(got.status);
    default:
      return got.error;
  }
}

// Removes the work folder when the install leaves, whichever way.
struct WorkFolder {
  stdfs::path path;
  ~WorkFolder() {
    if (!path.empty()) (void)fs::remove_all(path);
  }
};

// Makes `parent/name(n)` exclusively, moving on to the next n on a clash.
template <typename Name, typename Next>
Result<stdfs::path> make_exclusive_dir(const stdfs::path& parent, std::int64_t n, Name name,
                                       Next next) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    stdfs::path candidate = parent / name(n);
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return err(os_text(errno));
    n = next(n);
  }
  return err(os_text(EEXIST));
}

// Unpacks every entry below `stage`. A refused name, a damaged entry or a
// failed write all fail the extraction; link entries are passed over.
Status extract_archive(const stdfs::path& archive_path, const stdfs::path& stage) {
  static const std::string kBroken = "Could not extract .mrpack archive.";
  auto archive = zip::Archive::open(archive_path);
  if (!archive) {
    if (archive.error().kind == zip::ZipErrorKind::Io)
      return err("Failed to extract .mrpack: " + (archive.error().detail.empty()
                                                      ? std::string("the archive could not be read")
                                                      : archive.error().detail));
    return err(kBroken);
  }
  std::vector<char> buf(1 << 16);
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const zip::Entry& entry = archive->entry(i);
    auto target = zip::entry_target(stage, entry.name);
    if (!target) return err(kBroken);
    if (entry.is_dir()) {
      if (!fs::create_dirs(*target).ok()) return err(kBroken);
      continue;
    }
    if (entry.is_symlink()) continue;
    if (entry.encrypted()) return err(kBroken);
    if (!fs::create_dirs(target->parent_path()).ok()) return err(kBroken);
    auto reader = archive->open_entry(i);
    if (!reader) return err(kBroken);
    auto out = zip::create_entry_file(*target);
    if (!out) return err(kBroken);
    for (;;) {
      auto n = reader->read(buf.data(), buf.size());
      if (!n) return err(kBroken);
      if (*n == 0) break;
      if (!fs::write_all(out->get(), std::string_view(buf.data(), *n)).ok()) return err(kBroken);
    }
  }
  return {};
}

Result<json> read_index(const stdfs::path& stage) {
  const stdfs::path path = stage / "modrinth.index.json";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err("Invalid .mrpack: missing modrinth.index.json");
  if (static_cast<std::uint64_t>(st.st_size) > kModpackIndexLimit)
    return err("Invalid .mrpack: modrinth.index.json exceeds 64 MB safety limit.");
  auto bytes = fs::read_file(path);
  if (!bytes) return err("Invalid .mrpack: missing modrinth.index.json");
  if (bytes->size() > kModpackIndexLimit)
    return err("Invalid .mrpack: modrinth.index.json exceeds 64 MB safety limit.");
  std::string_view text = *bytes;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return err(e.what());
  }
}

bool has_visible_char(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return true;
  return false;
}

}  // namespace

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
      if (!copied) return err(copied.error().message());
      ++counter;
    }
  }
  return {};
}

Result<ModpackInstall> install_modpack(http::Engine& engine, const stdfs::path& root,
                                       std::string_view slug, std::string_view title,
                                       const ModpackOptions& options) {
  const std::string version(kModpackGameVersion);
  const std::string title_text(title);
  auto now = [&] { return options.now_ms ? options.now_ms() : time::now_unix_millis(); };

  // 1. One client for every request, each bounded as a whole.
  http::Request defaults = modrinth_request_defaults(options.api);
  defaults.total_timeout = options.request_timeout;
  http::Client client(engine, defaults);

  // 2. Version query; the status is not examined, the body must be an array.
  const std::string url =
      modrinth_url(options.api.api_base, {"project", slug, "version"},
                   {{"game_versions", "[\"" + version + "\"]"}, {"loaders", "[\"fabric\"]"}});
  auto answer = client.fetch(client.get(url)).get();
  if (!answer) return err(answer.message());
  auto versions = QX_TRY(answer->json());
  if (!versions.is_array())
    return err("No Minecraft " + version + " Fabric builds found for '" + title_text + "'");

  // 3. Release, then beta, then any build that lists the game version.
  const json* chosen = nullptr;
  for (const char* type : {"release", "beta", ""}) {
    for (const auto& v : versions) {
      if (!v.is_object() || !lists_game_version(v)) continue;
      if (*type != '\0' && text_at(v, "version_type") != std::optional<std::string>(type)) continue;
      chosen = &v;
      break;
    }
    if (chosen) break;
  }
  if (!chosen)
    return err("No Minecraft " + version + " Fabric build found for '" + title_text + "'");

  // 4. The archive file.
  auto files = chosen->find("files");
  if (files == chosen->end() || !files->is_array() || files->empty())
    return err("No .mrpack download file found.");
  const json* file = nullptr;
  for (const auto& f : *files) {
    auto name = text_at(f, "filename");
    auto primary = f.is_object() ? f.find("primary") : f.end();
    if ((name && name->ends_with(".mrpack")) ||
        (f.is_object() && primary != f.end() && primary->is_boolean() && primary->get<bool>())) {
      file = &f;
      break;
    }
  }
  if (!file) file = &files->front();
  auto archive_url = text_at(*file, "url");
  if (!archive_url) return err("Missing .mrpack URL");
  if (!is_trusted_download_url(*archive_url, options.allowlist))
    return err("Safety guard blocked untrusted modpack URL.");
  std::optional<std::string> archive_sha1;
  if (file->is_object() && file->contains("hashes"))
    archive_sha1 = text_at((*file)["hashes"], "sha1");
  if (!archive_sha1) return err("Safety guard blocked modpack archive without SHA-1.");
  const std::string archive_name = text_at(*file, "filename").value_or("pack.mrpack");

  // 5. Work folder, made exclusively in the private temporary folder.
  stdfs::path temp = options.temp_dir;
  if (temp.empty()) temp = QX_TRY(fs::private_temp_dir());
  WorkFolder work;
  work.path = QX_TRY(make_exclusive_dir(
      temp, now(), [](std::int64_t ms) { return "quarrix-pack-" + std::to_string(ms); },
      [](std::int64_t ms) { return ms + 1; }));
  const stdfs::path stage = work.path / "stage";
  QX_TRY(fs::create_dirs(stage));

  // 6. The archive streams to disk, hashed as it arrives.
  const stdfs::path archive_path = work.path / "pack.mrpack";
  {
    UniqueFd fd(::open(archive_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return err(os_text(errno));
    const Streamed got = stream_into(client, *archive_url, fd.get());
    if (got.failure != Streamed::Failure::None) return err(stream_failure(got, archive_name));
    if (!sha1_hex_matches(got.sha1, archive_sha1))
      return err("SHA-1 mismatch on modpack archive: " + archive_name);
  }

  // 7, 8. Extraction and the index.
  QX_TRY(extract_archive(archive_path, stage));
  const json index = QX_TRY(read_index(stage));

  // 9. Game version.
  std::string pack_version = version;
  if (auto deps = index.is_object() ? index.find("dependencies") : index.end();
      index.is_object() && deps != index.end())
    pack_version = text_at(*deps, "minecraft").value_or(version);
  if (pack_version != version)
    return err("This modpack targets Minecraft " + pack_version + ", but only Minecraft " +
               version + " is supported.");

  // 10. Name.
  std::string name = title_text;
  if (auto n = text_at(index, "name"); n && has_visible_char(*n)) name = *n;

  // 11. A new profile folder; an existing one is never reused.
  const stdfs::path profiles = root / "profiles";
  QX_TRY(fs::create_dirs(profiles));
  const stdfs::path game_dir = QX_TRY(make_exclusive_dir(
      profiles, now() % 10000, [&](std::int64_t n) { return modpack_folder_name(slug, n); },
      [](std::int64_t n) { return (n + 1) % 10000; }));

  // 12. Index files, one at a time.
  ModpackInstall out;
  out.name = name;
  out.mcVersion = pack_version;
  out.gameDir = game_dir;
  const json no_files = json::array();
  const json& entries = index.is_object() && index.contains("files") && index["files"].is_array()
                            ? index["files"]
                            : no_files;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    if (auto env = entry.find("env");
        env != entry.end() && text_at(*env, "client") == "unsupported")
      continue;
    auto path = text_at(entry, "path");
    if (!path) continue;
    const stdfs::path dest = QX_TRY(safe_relative_join(game_dir, *path));
    std::optional<std::string> file_url;
    if (auto d = entry.find("downloads"); d != entry.end() && d->is_array()) {
      for (const auto& candidate : *d) {
        if (candidate.is_string() &&
            is_trusted_download_url(candidate.get_ref<const std::string&>(), options.allowlist)) {
          file_url = candidate.get<std::string>();
          break;
        }
      }
    }
    if (!file_url) continue;
    std::optional<std::string> sha1;
    if (auto h = entry.find("hashes"); h != entry.end()) sha1 = text_at(*h, "sha1");
    if (!sha1) return err("Safety guard blocked modpack file without SHA-1: " + *path);
    QX_TRY(fs::create_dirs(dest.parent_path()));
    auto target = fs::ReplacingFile::create(dest);
    if (!target) return err(target.error().message());
    const Streamed got = stream_into(client, *file_url, target->fd());
    if (got.failure != Streamed::Failure::None) return err(stream_failure(got, *path));
    if (!sha1_hex_matches(got.sha1, sha1)) return err("SHA-1 mismatch on modpack file: " + *path);
    if (auto done = target->commit(); !done) return err(done.error().message());
    ++out.modsInstalled;
  }

  // 13. Overrides, then client overrides over them, one counter.
  for (const char* folder : {"overrides", "client-overrides"}) {
    struct stat st {};
    const stdfs::path from = stage / folder;
    if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      QX_TRY(copy_tree_into(from, game_dir, "", out.overridesExtracted));
  }
  // 14. The work folder goes with `work`.
  return out;
}

}  // namespace qx::mods
