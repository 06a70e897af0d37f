/*
 * Downloads a release package for the install. It validates the URL and the announced digest, then
 * streams a single GET through transfer_to_file. Hooks handle the size cap at the head,
 * cancellation, progress and the file-type check before the rename. Progress goes both to the
 * caller's status copy and to the tracker item. The final switch turns each way a transfer can end
 * into one sentence; only some ends also mark the tracker item as failed.
 */
#include "updater/package_download.h"

#include <atomic>
#include <cmath>

#include "platform/build_info.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "updater/update_check.h"
#include "updater/update_guards.h"
#include "updater/update_transfer.h"

namespace qx::updater {

namespace {

// A size is known only when it is positive (see at_head), so there is no division by zero. For
// example, 50 of 200 bytes gives 25; 250 of 200 is capped at 100; 99.9 truncates to 99.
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
  // An absent digest becomes an empty string, which this same check refuses.
  const std::string expected_digest = package.sha256 ? text::trim(*package.sha256) : std::string();
  if (!is_sha256_hex(expected_digest))
    return err("Security block: update manifest is missing a valid 64-char SHA-256 digest.");

  const std::string normalised = url.normalised();
  http::Request request = http::Request::get(normalised);
  request.user_agent = std::string(build::kSiteUserAgent);
  request.total_timeout = std::chrono::seconds(300);
  // Redirects are not followed, so only the URL that passed validation is fetched.
  request.max_redirects = 0;

  const std::string id = package.id;
  std::optional<std::uint64_t> known;
  // Captures known by reference, so reports made after the head carry the size set there.
  const auto publish = [&](std::uint64_t received) {
    status.progress = percent_of(received, known);
    status.downloaded_bytes = received;
    publish_update_status(env.app, env.updater, status);
    env.tracker.update_download_progress(env.app, id, received, known);
  };
  std::atomic<bool> started{false};
  downloads::FileTransfer file = update_transfer(package.path, expected_digest);
  file.at_head = [&](const http::Head& head) -> std::optional<std::string> {
    const std::optional<std::uint64_t> size =
        head.content_length ? head.content_length : package.expected_size;
    // The head's Content-Length wins over the announced size. A size of zero is treated as
    // unknown, so no percentage is shown.
    known = size && *size > 0 ? size : std::nullopt;
    if (known && *known > kMaxUpdateBytes)
      return "Security block: update payload exceeds 200 MB safety limit.";
    status.total_bytes = known;
    env.tracker.start_download(env.app, id, package.label, known);
    // Set only after start_download, so the cancellation test never asks about a tracker item that
    // does not exist yet.
    started = true;
    return std::nullopt;
  };
  // The head is taken on the engine's thread; the kit reports progress on this
  // one only after a piece, which the head's writes come before.
  file.cancelled = [&] { return started && env.tracker.is_download_cancelled(id); };
  file.progress = publish;
  // The first four bytes must match the file type named by the lower-cased URL. The final publish
  // then shows the full count before the item switches to "verifying".
  file.before_rename = [&](const downloads::TransferOutcome& t) -> std::optional<std::string> {
    if (t.first_bytes.size() < 4 ||
        !payload_matches_file_type(t.first_bytes, text::to_lower_ascii(normalised)))
      return "Security block: downloaded update is not a valid Linux executable/archive.";
    publish(t.received);
    env.tracker.set_download_status(env.app, id, "verifying", std::nullopt);
    return std::nullopt;
  };
  const downloads::TransferOutcome t =
      downloads::transfer_to_file(env.engine, std::move(request), std::move(file));

  // Marks the tracker item failed as well as returning the sentence. NoAnswer, HttpStatus, Refused
  // and DigestMismatch return without marking it.
  const auto fail = [&](std::string sentence) -> Error {
    env.tracker.fail_download(env.app, id, sentence);
    return err(std::move(sentence));
  };
  using End = downloads::TransferOutcome::End;
  switch (t.end) {
    case End::NoAnswer:
      return err("Failed to download update package: " + t.error);
    case End::HttpStatus:
      return err("Update download failed with HTTP " + std::to_string(t.status));
    case End::Refused:
      return err(t.error);
    case End::Cancelled:
      // A cancellation is recorded as "cancelled", not as a failure.
      env.tracker.set_download_status(env.app, id, "cancelled", std::nullopt);
      return err("Download cancelled.");
    case End::Interrupted:
      return fail("Download interrupted: " + t.error);
    case End::TooLarge:
    case End::Short:
      return fail("Security block: update payload exceeded 200 MB safety limit.");
    case End::DigestMismatch:
      return err(
          "Security block: downloaded update failed SHA-256 integrity verification and was "
          "deleted.");
    case End::WriteFailed:
      // Nothing taken yet: the file itself could not be made.
      if (t.received == 0) return fail("Could not write temp update file: " + t.error);
      return fail("Failed writing update file: " + t.error);
    case End::PlaceFailed:
      return fail("Could not write temp update file: " + t.error);
    case End::Complete:
      break;
  }
  // Returns the byte count the transfer reported for the completed download.
  return t.received;
}

}  // namespace qx::updater
