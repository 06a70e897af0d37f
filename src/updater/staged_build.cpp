/*
 * Fetches a staged build by its SHA-256. The site's by-sha lookup is read whole and its platform,
 * file name, URL and digest are checked. The file is then streamed into the staged folder with
 * tracker progress. A process-wide set of digests, held through a scope guard, refuses a second
 * concurrent download of the same build. Each end of the transfer maps to a sentence, and most of
 * them also mark the tracker item failed.
 */
#include "updater/staged_build.h"

#include <atomic>
#include <mutex>
#include <set>

#include "downloads/answer_fetch.h"
#include "platform/build_info.h"
#include "platform/fs.h"
#include "platform/json/member.h"
#include "platform/json/value.h"
#include "platform/text.h"
#include "updater/update_guards.h"
#include "updater/update_transfer.h"

namespace qx::updater {

namespace {

using nlohmann::json;

using End = downloads::TransferOutcome::End;

// A missing or non-string member yields an empty string, which the checks after the lookup then
// judge.
std::string text_of(const json& answer, const char* key) {
  return qx::json::string_member(answer, key).value_or("");
}

// Two downloads of one digest would share the tracker item and the file: the
// second is refused while the first runs.
class Downloading {
 public:
  static bool begin(const std::string& digest) {
    std::lock_guard lock(mu());
    // insert reports false when the digest is already present, which refuses the second caller.
    return set().insert(digest).second;
  }
  static void end(const std::string& digest) {
    std::lock_guard lock(mu());
    set().erase(digest);
  }

 private:
  static std::mutex& mu() {
    // Allocated and never freed so that the mutex and the set stay usable even while statics are
    // being destroyed at exit.
    static auto* m = new std::mutex;
    return *m;
  }
  static std::set<std::string>& set() {
    static auto* s = new std::set<std::string>;
    return *s;
  }
};

// Releases the digest on every return after begin, including the early returns from QX_TRY.
struct DownloadingGuard {
  std::string digest;
  ~DownloadingGuard() { Downloading::end(digest); }
};

http::Request site_get(std::string url, std::chrono::seconds limit) {
  http::Request r = http::Request::get(std::move(url));
  r.user_agent = std::string(build::kSiteUserAgent);
  r.total_timeout = limit;
  r.max_redirects = 0;
  return r;
}

}  // namespace

Result<std::string> download_staged_build(const StagedBuildEnv& env, std::string_view sha) {
  // Normalising first makes " ABC…" and "abc…" the same lock key and the same tracker id.
  const std::string digest = text::to_lower_ascii(text::trim(sha));
  if (!is_sha256_hex(digest)) return err("SHA-256 must be exactly 64 hexadecimal characters.");
  if (!env.site.is_set()) return err(std::string(kNoSiteText));
  if (!Downloading::begin(digest)) return err("This staged build is already downloading.");
  const DownloadingGuard guard{digest};
  // The id uses the digest's first 12 hex characters.
  const std::string id = "staged-build-" + digest.substr(0, 12);

  downloads::AnswerOptions options;
  options.cap = http::kValueAnswerCap;  // read whole as a free-form value
  options.success_only = true;
  const downloads::TransferOutcome lookup =
      downloads::fetch_answer(env.engine,
                              site_get(env.site.base_url + "/api/client/releases/by-sha/" + digest,
                                       std::chrono::seconds(30)),
                              options);
  if (lookup.end == End::NoAnswer) return err("Could not look up staged build: " + lookup.error);
  if (lookup.end == End::HttpStatus)
    return err("Staged build lookup failed with HTTP " + std::to_string(lookup.status) + ".");
  // Any other failed end of the lookup is reported as an invalid response.
  if (!lookup.ok()) return err("Invalid staged build response: " + lookup.error);
  const auto answer = qx::json::parse_value(lookup.body, "error decoding response body");
  if (!answer.ok()) return err("Invalid staged build response: " + answer.message());

  const std::string platform = text_of(*answer, "platform");
  // An empty or missing platform fails this comparison too.
  if (!text::equals_ignore_ascii_case(platform, build::kPlatform))
    return err("Security block: staged SHA-256 belongs to '" + platform + "' platform, not Linux.");
  const std::string name = QX_TRY(validate_staged_file_name(text_of(*answer, "fileName")));
  const ParsedUrl url = QX_TRY(validate_update_url(text_of(*answer, "downloadUrl"), env.site));
  const std::string answer_digest = text::trim(text_of(*answer, "sha256"));
  // The site's digest must equal the requested one, so the lookup cannot point at a different file
  // than the one asked for.
  if (answer_digest.size() != 64 || !text::equals_ignore_ascii_case(answer_digest, digest))
    return err(
        "Security block: staged release digest is missing or does not match requested SHA-256.");

  const std::filesystem::path folder = env.app_data_dir / "staged";
  if (Status made = fs::create_dirs(folder); !made.ok())
    return err("Could not create staged folder: " + made.message());
  const std::filesystem::path target = folder / name;
  const std::string label = "Staged build (" + name + ")";
  const std::optional<std::uint64_t> answer_size = qx::json::size_member(*answer, "sizeBytes");

  // Zero means the size is unknown. The variable is atomic because at_head writes it and the
  // progress hooks read it through expected().
  std::atomic<std::uint64_t> announced{0};
  std::atomic<bool> started{false};
  const auto expected = [&]() -> std::optional<std::uint64_t> {
    const std::uint64_t n = announced.load();
    return n != 0 ? std::optional<std::uint64_t>(n) : std::nullopt;
  };
  const std::string normalised = url.normalised();
  downloads::FileTransfer file = update_transfer(target, digest);
  file.at_head = [&](const http::Head& head) -> std::optional<std::string> {
    // Content-Length is preferred, then the answer's sizeBytes, else 0 (unknown).
    announced = head.content_length ? *head.content_length : answer_size.value_or(0);
    env.tracker.start_download(env.app, id, label, expected());
    started = true;
    return std::nullopt;
  };
  file.cancelled = [&] { return started && env.tracker.is_download_cancelled(id); };
  file.progress = [&](std::uint64_t received) {
    env.tracker.update_download_progress(env.app, id, received, expected());
  };
  // The file-type check on the first four bytes runs before the rename. A refusal here keeps the
  // file from taking its name.
  file.before_rename = [&](const downloads::TransferOutcome& t) -> std::optional<std::string> {
    if (t.first_bytes.size() < 4 ||
        !payload_matches_file_type(t.first_bytes, text::to_lower_ascii(normalised)))
      return "Security block: downloaded file is not a valid Linux binary/archive.";
    env.tracker.update_download_progress(env.app, id, t.received, expected());
    env.tracker.set_download_status(env.app, id, "verifying", std::nullopt);
    return std::nullopt;
  };
  const downloads::TransferOutcome t = downloads::transfer_to_file(
      env.engine, site_get(normalised, std::chrono::seconds(300)), std::move(file));

  const auto fail = [&](std::string sentence) -> Error {
    env.tracker.fail_download(env.app, id, sentence);
    return err(std::move(sentence));
  };
  // Only NoAnswer, HttpStatus and Cancelled return without marking the tracker item failed. By
  // then the item may never have been started.
  switch (t.end) {
    case End::NoAnswer:
      return err("Staged build download failed: " + t.error);
    case End::HttpStatus:
      return err("Staged build download failed with HTTP " + std::to_string(t.status) + ".");
    case End::Refused:
      return fail(t.error);
    case End::WriteFailed:
    case End::PlaceFailed:
      return fail("Could not write staged build: " + t.error);
    case End::Cancelled:
      env.tracker.set_download_status(env.app, id, "cancelled", std::nullopt);
      return err("Staged build download cancelled.");
    case End::Interrupted:
      return fail("Staged build download interrupted: " + t.error);
    case End::TooLarge:
    case End::Short:
      return fail("Security block: staged build exceeded 200 MB safety limit.");
    case End::DigestMismatch:
      return fail("Staged build failed SHA-256 verification. The downloaded file was removed.");
    case End::Complete:
      break;
  }
  // Only a complete, verified transfer marks the item "completed".
  env.tracker.set_download_status(env.app, id, "completed", std::nullopt);
  return target.string();
}

}  // namespace qx::updater
