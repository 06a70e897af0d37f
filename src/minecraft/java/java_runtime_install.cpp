#include "minecraft/java/java_runtime_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "downloads/file_transfer.h"
#include "downloads/transfer_limits.h"
#include "minecraft/java/java_archive.h"
#include "minecraft/java/java_probe.h"
#include "platform/build_dir.h"
#include "platform/digest.h"
#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/http/url_judge.h"
#include "platform/json/member.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/unpack/file_placement.h"

namespace qx::minecraft {

namespace {

using Path = std::filesystem::path;
using End = downloads::TransferOutcome::End;

constexpr const char* kUserAgent = "QUARRIX-CLIENT-JAVA-INSTALLER";
constexpr int kMaxRedirects = 10;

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

// What keeps `url` from a Java request, the first thing wrong first: its
// scheme, a trusted host's other port ("port 8443 of github.com"), or its
// host ("an untrusted host"); nothing when it may be asked.
std::optional<std::string> java_url_refusal(
    std::string_view url, const std::function<bool(std::string_view url)>& trusted) {
  if (auto part = http::refused_part_text(url, trusted)) return part;
  if (!trusted(url)) return "an untrusted host";
  return std::nullopt;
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
  const auto trusted = [&s](std::string_view url) {
    return is_trusted_java_host(url, s.trusted_hosts);
  };
  if (const auto refusal = java_url_refusal(meta_url, trusted))
    return err("Refused to fetch Java metadata from " + *refusal + ".");

  http::Request defaults;
  defaults.user_agent = kUserAgent;
  defaults.total_timeout = s.request_limit;
  // Redirects stay on https: the engine refuses every other scheme. The
  // metadata keeps to the runtime service; the download to the trusted hosts.
  defaults.max_redirects = kMaxRedirects;
  defaults.redirect_allowed = http::redirects_within({s.api_host});
  http::Client client(engine, defaults);

  http::Request meta_request = client.get(meta_url);
  meta_request.max_body_bytes = http::kValueAnswerCap;  // read whole as a free-form value
  auto meta = client.fetch(std::move(meta_request)).get();
  if (!meta.ok()) return err("Failed to reach Java download service: " + meta.message());
  auto answer = meta->json();
  if (!answer.ok()) return err(answer.message());
  if (!answer->is_array() || answer->empty())
    return err("No Java build available for this platform.");
  const auto& build = answer->at(0);
  const nlohmann::json& package = json::member_at(build, {"binary", "package"});
  const std::string* link = json::string_ref(package, "link");
  if (link == nullptr) return err("Java build is missing its download URL.");
  const std::string* checksum = json::string_ref(package, "checksum");
  if (checksum == nullptr || !text::is_valid_utf8(*checksum) || text::count_chars(*checksum) != 64)
    return err("Java build is missing its SHA-256 checksum.");
  if (const auto refusal = java_url_refusal(*link, trusted))
    return err("Refused to download Java from " + *refusal + ".");

  const Path& root = s.java_root;
  QX_TRY(fs::create_dirs(root));
  UniqueFd install_lock = QX_TRY(lock_install(root, major));
  // Downloaded and unpacked in a build folder the start-up sweep knows; it
  // removes itself whichever way the install ends.
  auto work = fs::BuildDir::make_owned(root, fs::kBuildPrefix, std::string(kJavaBuildLabel) + m);
  if (!work) return err("Could not install Java: " + io_error_to_string(work.error()));
  const Path staging = work->path();
  const Path archive = staging / "jre.tar.gz";
  const Path final_dir = root / ("jre" + m);

  // The item appears at the head (on the engine's thread); progress and the stop
  // test read it from this thread.
  const std::string id = "java-" + m;
  std::atomic<bool> tracked{false};
  std::atomic<std::uint64_t> announced{0};
  const auto total = [&]() -> std::optional<std::uint64_t> {
    const std::uint64_t n = announced.load();
    return n != 0 ? std::optional<std::uint64_t>(n) : std::nullopt;
  };
  downloads::FileTransfer file;
  file.target = archive;
  file.size = json::size_member(package, "size");
  file.cap = downloads::kCatalogueFileCap;
  file.hash = DigestKind::Sha256;
  file.expected_digest = *checksum;
  file.deadline = s.request_limit;
  file.allowed_url = trusted;
  file.at_head = [&](const http::Head& head) -> std::optional<std::string> {
    announced = head.content_length.value_or(0);
    tracker.start_download(app, id, "Java " + m + " runtime", total());
    tracked = true;
    return std::nullopt;
  };
  file.interval = s.progress_interval;
  file.progress = [&](std::uint64_t count) {
    tracker.update_download_progress(app, id, count, total());
  };
  file.cancelled = [&] { return tracked && tracker.is_download_cancelled(id); };
  const downloads::TransferOutcome t =
      downloads::transfer_to_file(engine, client.get(*link), std::move(file));

  const auto fail = [&](std::string msg) -> Error {
    if (tracked) tracker.fail_download(app, id, msg);
    return err(std::move(msg));
  };
  // The body has ended: it is being verified.
  const auto verifying = [&] {
    if (!tracked) return;
    tracker.update_download_progress(app, id, t.received, total());
    tracker.set_download_status(app, id, "verifying", std::nullopt);
  };
  // Sizes past the cap or the published size, short bodies and wrong digests
  // all say what the player needs to know: the archive is not the one published.
  switch (t.end) {
    case End::Complete:
      break;
    case End::Refused:
      if (const auto part = http::refused_part_text(t.url, trusted))
        return err("Refused Java download redirected to " + *part);
      return err("Refused Java download redirected to untrusted host: " + http::url_host(t.url));
    case End::HttpStatus:
      return err("Java download failed with HTTP " + std::to_string(t.status));
    case End::NoAnswer:
      return err("Java download failed: " + t.error);
    case End::Cancelled:
      tracker.set_download_status(app, id, "cancelled", std::nullopt);
      return err("Java download cancelled.");
    case End::TooLarge:
    case End::Short:
    case End::DigestMismatch:
      verifying();
      return fail("Java archive failed SHA-256 verification (" + std::to_string(t.received) +
                  " bytes downloaded).");
    case End::WriteFailed:
    case End::PlaceFailed:
      // The archive file could not be made (no byte reached it) or put in
      // place: the item says the download failed, the caller gets the
      // system's words alone.
      if (t.end == End::PlaceFailed || t.received == 0) {
        if (tracked) tracker.fail_download(app, id, "Java download failed: " + t.error);
        return err(t.error);
      }
      return fail("Java download failed: " + t.error);
    case End::Interrupted:
      return fail("Java download failed: " + t.error);
  }
  verifying();
  tracker.set_download_status(app, id, "completed", std::nullopt);

  // From here on the tracker item stays "completed"; failures go to the caller.
  const std::string archive_name =
      json::string_member(package, "name").value_or(archive.filename().string());
  QX_TRY(extract_java_archive(archive, archive_name, staging));
  (void)fs::remove_file(archive);

  auto top = QX_TRY(find_runtime_folder(staging));
  if (!top) return err("Downloaded Java archive did not contain bin/java.");

  // A runtime in place is replaced only by one proven to answer as the release
  // asked for: probed where it was unpacked (a runtime finds its home from its
  // own executable, so it runs the same once moved), and on any failure the
  // build folder goes with it and the old one stays as it was.
  const std::string built_java = text::lossy_utf8((*top / "bin" / "java").string());
  auto probed = probe_java(built_java, false, s.probe_limit);
  if (!probed) return err("Installed Java could not be verified.");
  if (probed->major != major)
    return err("Installed Java " + std::to_string(probed->major) + " but expected Java " + m + ".");
  // The one it replaces comes back into the build folder and goes with it.
  if (auto placed = unpack::place_folder(*top, final_dir, staging / ".replaced"); !placed)
    return err("Could not install Java: " + io_error_to_string(placed.error()));
  return text::lossy_utf8((final_dir / "bin" / "java").string());
}

}  // namespace qx::minecraft
