#include "minecraft/java/java_runtime_install.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "minecraft/java/body_pieces.h"
#include "minecraft/java/java_archive.h"
#include "minecraft/java/java_probe.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace qx::minecraft {

namespace {

using Path = std::filesystem::path;
using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "QUARRIX-CLIENT-JAVA-INSTALLER";
constexpr int kMaxRedirects = 10;

const std::string* text_at(const nlohmann::json& j, std::initializer_list<const char*> keys) {
  const nlohmann::json* at = &j;
  for (const char* k : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(k);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at->is_string() ? at->get_ptr<const std::string*>() : nullptr;
}

// The host of a URL as libcurl's parser reads it, in lower case.
std::string url_host(const std::string& url) {
  std::string host;
  CURLU* u = curl_url();
  if (u == nullptr) return host;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return text::to_lower_ascii(host);
}

bool host_trusted(const std::string& host, const JavaInstallSettings& s) {
  return std::find(s.trusted_hosts.begin(), s.trusted_hosts.end(), host) != s.trusted_hosts.end();
}

// The launch and a version download may both ask for the same runtime: they
// share the staging folder, the archive, the final folder and the tracker id,
// so one waits for the other. A lock file also keeps a second launcher out.
Result<UniqueFd> lock_install(const Path& java_root, std::uint32_t major) {
  const Path lock_path = java_root / (".install-" + std::to_string(major) + ".lock");
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return os_error();
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return os_error();
  }
  return fd;
}

void discard(const Path& staging) {
  (void)fs::remove_all(staging);
}

// The first folder (by name) of `staging` that holds bin/java.
Result<std::optional<Path>> find_runtime_folder(const Path& staging) {
  std::error_code ec;
  std::filesystem::directory_iterator it(staging, ec);
  if (ec) return os_error(ec.value());
  std::vector<Path> folders;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an unreadable entry ends the listing
    folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& f : folders)
    if (fs::is_dir(f) && fs::is_file(f / "bin" / "java")) return std::optional<Path>(f);
  return std::optional<Path>();
}

}  // namespace

Result<std::string> install_java_runtime(http::Engine& engine, EventSink& app,
                                         downloads::DownloadTracker& tracker, std::uint32_t major) {
  return install_java_runtime(engine, app, tracker, major, default_java_install_settings());
}

Result<std::string> install_java_runtime(http::Engine& engine, EventSink& app,
                                         downloads::DownloadTracker& tracker, std::uint32_t major,
                                         const JavaInstallSettings& s) {
  const std::string m = std::to_string(major);
  if (major != 21 && major != 25)
    return err("Automatic Java install supports releases 21 and 25, got " + m + ".");

  const std::string meta_url = "https://" + s.api_host + "/v3/assets/latest/" + m +
                               "/hotspot?architecture=" + s.architecture +
                               "&image_type=jre&os=" + s.os + "&vendor=eclipse";
  if (!is_trusted_java_host(meta_url, s.trusted_hosts))
    return err("Refused to fetch Java metadata from an untrusted host.");

  http::Request defaults;
  defaults.user_agent = kUserAgent;
  defaults.total_timeout = s.request_limit;
  // Redirects stay on https: the engine refuses every other scheme.
  defaults.max_redirects = kMaxRedirects;
  http::Client client(engine, defaults);

  auto meta = client.fetch(client.get(meta_url)).get();
  if (!meta.ok()) return err("Failed to reach Java download service: " + meta.message());
  auto answer = meta->json();
  if (!answer.ok()) return err(answer.message());
  if (!answer->is_array() || answer->empty())
    return err("No Java build available for this platform.");
  const auto& build = answer->at(0);
  const std::string* link = text_at(build, {"binary", "package", "link"});
  if (link == nullptr) return err("Java build is missing its download URL.");
  const std::string* checksum = text_at(build, {"binary", "package", "checksum"});
  if (checksum == nullptr || !text::is_valid_utf8(*checksum) || text::count_chars(*checksum) != 64)
    return err("Java build is missing its SHA-256 checksum.");
  if (!is_trusted_java_host(*link, s.trusted_hosts))
    return err("Refused to download Java from an untrusted host.");

  const Path& root = s.java_root;
  QX_TRY(fs::create_dirs(root));
  UniqueFd install_lock = QX_TRY(lock_install(root, major));
  const Path staging = root / (".staging-" + m);
  const Path archive = staging / "jre.tar.gz";
  const Path final_dir = root / ("jre" + m);
  discard(staging);
  QX_TRY(fs::create_dirs(staging));

  auto pieces = BodyPieces::start(client, client.get(*link), [&s](const http::Head& h) {
    return h.success() && host_trusted(url_host(h.url), s);
  });
  BodyPiece first = pieces->next();
  if (first.kind != BodyPiece::Head) return err("Java download failed: " + first.status.message());
  const http::Head head = std::move(first.head);
  if (!head.success()) {
    discard(staging);
    return err("Java download failed with HTTP " + std::to_string(head.status));
  }
  if (const std::string host = url_host(head.url); !host_trusted(host, s)) {
    discard(staging);
    return err("Refused Java download redirected to untrusted host: " + host);
  }

  const std::string id = "java-" + m;
  std::optional<std::uint64_t> total;
  if (head.content_length && *head.content_length != 0) total = head.content_length;
  tracker.start_download(app, id, "Java " + m + " runtime", total);

  UniqueFd out(::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) {
    const std::string e = os_error_text(errno);
    pieces->stop();
    tracker.fail_download(app, id, "Java download failed: " + e);
    return err(e);
  }

  Digest sha(DigestKind::Sha256);
  std::uint64_t count = 0;
  std::uint64_t reported = 0;
  auto last_report = Clock::now();
  auto report = [&](Clock::time_point now) {
    tracker.update_download_progress(app, id, count, total);
    reported = count;
    last_report = now;
  };
  auto end_cancelled = [&] {
    pieces->stop();  // also ends a transfer that waits for data
    discard(staging);
    tracker.set_download_status(app, id, "cancelled", std::nullopt);
    return err("Java download cancelled.");
  };
  for (;;) {
    // Waiting at most one report interval: a body that stalls still shows what
    // has arrived and still hears the player's stop.
    std::optional<BodyPiece> delivered = pieces->next_for(s.progress_interval);
    if (!delivered) {
      if (tracker.is_download_cancelled(id)) return end_cancelled();
      const auto now = Clock::now();
      if (count != reported && now - last_report >= s.progress_interval) report(now);
      continue;
    }
    BodyPiece piece = std::move(*delivered);
    if (piece.kind == BodyPiece::End && piece.status.ok()) break;
    // Every other delivery is a body piece or a read error; a stop wish comes first.
    if (tracker.is_download_cancelled(id)) return end_cancelled();
    if (piece.kind != BodyPiece::Data) {
      discard(staging);
      const std::string msg = "Java download failed: " + piece.status.message();
      tracker.fail_download(app, id, msg);
      return err(msg);
    }
    if (auto w = fs::write_all(out.get(), piece.bytes); !w.ok()) {
      pieces->stop();
      discard(staging);
      const std::string msg = "Java download failed: " + w.message();
      tracker.fail_download(app, id, msg);
      return err(msg);
    }
    sha.update(piece.bytes);
    count += piece.bytes.size();
    if (const auto now = Clock::now(); now - last_report >= s.progress_interval) report(now);
  }
  if (::close(out.release()) != 0) {
    // Data the kernel could not write back is a write error like any other.
    discard(staging);
    const std::string msg = "Java download failed: " + os_error_text(errno);
    tracker.fail_download(app, id, msg);
    return err(msg);
  }
  tracker.update_download_progress(app, id, count, total);
  tracker.set_download_status(app, id, "verifying", std::nullopt);

  const std::string digest = sha.finish_hex();
  if (digest.size() != checksum->size() || !text::equals_ignore_ascii_case(digest, *checksum)) {
    discard(staging);
    const std::string msg = "Java archive failed SHA-256 verification (" + std::to_string(count) +
                            " bytes downloaded).";
    tracker.fail_download(app, id, msg);
    return err(msg);
  }
  tracker.set_download_status(app, id, "completed", std::nullopt);

  // From here on the tracker item stays "completed"; failures go to the caller.
  if (auto unpacked = extract_java_archive(archive, staging); !unpacked.ok()) {
    discard(staging);
    return err(unpacked.message());
  }
  (void)fs::remove_file(archive);

  auto top = QX_TRY(find_runtime_folder(staging));
  if (!top) return err("Downloaded Java archive did not contain bin/java.");
  if (fs::exists(final_dir)) QX_TRY(fs::remove_all(final_dir));
  if (::rename(top->c_str(), final_dir.c_str()) != 0)
    return err("Could not install Java: " + os_error_text(errno));
  discard(staging);

  const std::string java = text::lossy_utf8((final_dir / "bin" / "java").string());
  auto probed = probe_java(java, false, s.probe_limit);
  if (!probed) return err("Installed Java could not be verified.");
  if (probed->major != major)
    return err("Installed Java " + std::to_string(probed->major) + " but expected Java " + m + ".");
  return probed->path;
}

}  // namespace qx::minecraft
