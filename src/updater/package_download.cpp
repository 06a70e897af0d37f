#include "updater/package_download.h"

#include <cmath>

#include "platform/build_info.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "updater/transfer.h"
#include "updater/update_check.h"
#include "updater/update_guards.h"

namespace qx::updater {

namespace {

std::optional<std::uint8_t> percent_of(std::uint64_t received, std::optional<std::uint64_t> known) {
  if (!known) return std::nullopt;
  const double p =
      std::min(100.0, static_cast<double>(received) * 100.0 / static_cast<double>(*known));
  return static_cast<std::uint8_t>(std::trunc(p));
}

}  // namespace

Result<std::uint64_t> download_update_package(const UpdateEnv& env, db::UpdateStatus& status,
                                              const PackageRequest& package) {
  const ParsedUrl url = QX_TRY(validate_update_url(package.url, env.site));
  const std::string expected_digest = package.sha256 ? text::trim(*package.sha256) : std::string();
  if (!is_sha256_hex(expected_digest))
    return err("Security block: update manifest is missing a valid 64-char SHA-256 digest.");

  const std::string normalised = url.normalised();
  http::Request request = http::Request::get(normalised);
  request.user_agent = std::string(build::kSiteUserAgent);
  request.total_timeout = std::chrono::seconds(300);
  request.max_redirects = 0;

  const std::string id = package.id;
  std::optional<std::uint64_t> known;
  const auto publish = [&](std::uint64_t received) {
    status.progress = percent_of(received, known);
    status.downloaded_bytes = received;
    publish_update_status(env.app, env.updater, status);
    env.tracker.update_download_progress(env.app, id, received, known);
  };
  TransferHooks hooks;
  hooks.at_head = [&](const http::Head& head) -> std::optional<std::string> {
    const std::optional<std::uint64_t> size =
        head.content_length ? head.content_length : package.expected_size;
    known = size && *size > 0 ? size : std::nullopt;
    if (known && *known > kMaxUpdateBytes)
      return "Security block: update payload exceeds 200 MB safety limit.";
    status.total_bytes = known;
    env.tracker.start_download(env.app, id, package.label, known);
    return std::nullopt;
  };
  hooks.cancelled = [&] { return env.tracker.is_download_cancelled(id); };
  hooks.progress = publish;
  TransferOutcome t =
      transfer_to_folder(env.engine, std::move(request), package.path.parent_path(), hooks);

  const auto fail = [&](std::string sentence) -> Error {
    env.tracker.fail_download(env.app, id, sentence);
    return err(std::move(sentence));
  };
  switch (t.end) {
    case TransferEnd::NoAnswer:
      return err("Failed to download update package: " + t.error);
    case TransferEnd::HttpStatus:
      return err("Update download failed with HTTP " + std::to_string(t.status));
    case TransferEnd::Refused:
      return err(t.error);
    case TransferEnd::OpenFailed: {
      const std::string sentence = "Could not write temp update file: " + t.error;
      env.tracker.fail_download(env.app, id, sentence);
      return err(sentence);
    }
    case TransferEnd::Cancelled:
      env.tracker.set_download_status(env.app, id, "cancelled", std::nullopt);
      return err("Download cancelled.");
    case TransferEnd::Interrupted:
      return fail("Download interrupted: " + t.error);
    case TransferEnd::TooLarge:
      return fail("Security block: update payload exceeded 200 MB safety limit.");
    case TransferEnd::WriteFailed:
      return fail("Failed writing update file: " + t.error);
    case TransferEnd::Complete:
      break;
  }
  if (t.head.size() < 4 || !payload_matches_file_type(t.head, text::to_lower_ascii(normalised))) {
    (void)fs::remove_file(t.file);
    return err("Security block: downloaded update is not a valid Linux executable/archive.");
  }
  publish(t.received);
  env.tracker.set_download_status(env.app, id, "verifying", std::nullopt);
  if (!text::equals_ignore_ascii_case(t.sha256, expected_digest)) {
    (void)fs::remove_file(t.file);
    return err(
        "Security block: downloaded update failed SHA-256 integrity verification and was "
        "deleted.");
  }
  if (Status moved = fs::rename_replace(t.file, package.path); !moved.ok()) {
    (void)fs::remove_file(t.file);
    return fail("Could not write temp update file: " + moved.message());
  }
  return t.received;
}

}  // namespace qx::updater
