#include "updater/staged_build.h"

#include <mutex>
#include <set>

#include "downloads/json_fetch.h"
#include "platform/build_info.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "updater/site_request.h"
#include "updater/transfer.h"
#include "updater/update_guards.h"

namespace qx::updater {

namespace {

using nlohmann::json;

std::string text_of(const json& answer, const char* key) {
  return downloads::string_member(answer, key).value_or("");
}

// Two downloads of one digest would share the tracker item and the file: the
// second is refused while the first runs.
class Downloading {
 public:
  static bool begin(const std::string& digest) {
    std::lock_guard lock(mu());
    return set().insert(digest).second;
  }
  static void end(const std::string& digest) {
    std::lock_guard lock(mu());
    set().erase(digest);
  }

 private:
  static std::mutex& mu() {
    static auto* m = new std::mutex;
    return *m;
  }
  static std::set<std::string>& set() {
    static auto* s = new std::set<std::string>;
    return *s;
  }
};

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
  const std::string digest = text::to_lower_ascii(text::trim(sha));
  if (!is_sha256_hex(digest)) return err("SHA-256 must be exactly 64 hexadecimal characters.");
  if (!env.site.is_set()) return err(std::string(kNoSiteText));
  if (!Downloading::begin(digest)) return err("This staged build is already downloading.");
  const DownloadingGuard guard{digest};
  const std::string id = "staged-build-" + digest.substr(0, 12);

  const SiteAnswer lookup = fetch_site_answer(
      env.engine, site_get(env.site.base_url + "/api/client/releases/by-sha/" + digest,
                           std::chrono::seconds(30)));
  if (!lookup.head_seen) return err("Could not look up staged build: " + lookup.outcome.message());
  if (lookup.status < 200 || lookup.status > 299)
    return err("Staged build lookup failed with HTTP " + std::to_string(lookup.status) + ".");
  if (!lookup.outcome.ok())
    return err("Invalid staged build response: " + lookup.outcome.message());
  http::Response body;
  body.body = lookup.body;
  const auto answer = body.json();
  if (!answer.ok()) return err("Invalid staged build response: " + answer.message());

  const std::string platform = text_of(*answer, "platform");
  if (!text::equals_ignore_ascii_case(platform, build::kPlatform))
    return err("Security block: staged SHA-256 belongs to '" + platform + "' platform, not Linux.");
  const std::string name = QX_TRY(validate_staged_file_name(text_of(*answer, "fileName")));
  const ParsedUrl url = QX_TRY(validate_update_url(text_of(*answer, "downloadUrl"), env.site));
  const std::string answer_digest = text::trim(text_of(*answer, "sha256"));
  if (answer_digest.size() != 64 || !text::equals_ignore_ascii_case(answer_digest, digest))
    return err(
        "Security block: staged release digest is missing or does not match requested SHA-256.");

  const std::filesystem::path folder = env.app_data_dir / "staged";
  if (Status made = fs::create_dirs(folder); !made.ok())
    return err("Could not create staged folder: " + made.message());
  const std::filesystem::path target = folder / name;
  const std::string label = "Staged build (" + name + ")";
  const std::optional<std::uint64_t> answer_size = downloads::size_member(*answer, "sizeBytes");
  std::optional<std::uint64_t> expected;

  TransferHooks hooks;
  hooks.at_head = [&](const http::Head& head) -> std::optional<std::string> {
    if (head.content_length)
      expected = *head.content_length > 0 ? head.content_length : std::nullopt;
    else
      expected = answer_size && *answer_size > 0 ? answer_size : std::nullopt;
    env.tracker.start_download(env.app, id, label, expected);
    return std::nullopt;
  };
  hooks.cancelled = [&] { return env.tracker.is_download_cancelled(id); };
  hooks.progress = [&](std::uint64_t received) {
    env.tracker.update_download_progress(env.app, id, received, expected);
  };
  const std::string normalised = url.normalised();
  TransferOutcome t = transfer_to_folder(
      env.engine, site_get(normalised, std::chrono::seconds(300)), folder, hooks);

  const auto fail = [&](std::string sentence) -> Error {
    env.tracker.fail_download(env.app, id, sentence);
    return err(std::move(sentence));
  };
  switch (t.end) {
    case TransferEnd::NoAnswer:
      return err("Staged build download failed: " + t.error);
    case TransferEnd::HttpStatus:
      return err("Staged build download failed with HTTP " + std::to_string(t.status) + ".");
    case TransferEnd::Refused:
      return err(t.error);
    case TransferEnd::OpenFailed:
    case TransferEnd::WriteFailed:
      return fail("Could not write staged build: " + t.error);
    case TransferEnd::Cancelled:
      env.tracker.set_download_status(env.app, id, "cancelled", std::nullopt);
      return err("Staged build download cancelled.");
    case TransferEnd::Interrupted:
      return fail("Staged build download interrupted: " + t.error);
    case TransferEnd::TooLarge:
      return fail("Security block: staged build exceeded 200 MB safety limit.");
    case TransferEnd::Complete:
      break;
  }
  if (t.head.size() < 4 || !payload_matches_file_type(t.head, text::to_lower_ascii(normalised))) {
    (void)fs::remove_file(t.file);
    return fail("Security block: downloaded file is not a valid Linux binary/archive.");
  }
  env.tracker.update_download_progress(env.app, id, t.received, expected);
  env.tracker.set_download_status(env.app, id, "verifying", std::nullopt);
  if (!text::equals_ignore_ascii_case(t.sha256, digest)) {
    (void)fs::remove_file(t.file);
    const std::string sentence =
        "Staged build failed SHA-256 verification. The downloaded file was removed.";
    env.tracker.fail_download(env.app, id, sentence);
    return err(sentence);
  }
  if (Status moved = fs::rename_replace(t.file, target); !moved.ok()) {
    (void)fs::remove_file(t.file);
    return fail("Could not write staged build: " + moved.message());
  }
  env.tracker.set_download_status(env.app, id, "completed", std::nullopt);
  return target.string();
}

}  // namespace qx::updater
