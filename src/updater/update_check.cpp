/*
 * Checks the product site for a newer release and publishes each state change. The stored status
 * moves to "checking", the manifest is fetched within the site's host and parsed, and a new status
 * built from it is stored and emitted as "updates:change". Every failure goes through fail_check,
 * which keeps the earlier release fields and records an error with the check time.
 */
#include "updater/update_check.h"

#include "downloads/answer_fetch.h"
#include "platform/build_info.h"
#include "platform/http/url_judge.h"
#include "platform/json/value.h"
#include "platform/text.h"
#include "platform/time.h"
#include "updater/update_manifest.h"

namespace qx::updater {

namespace {

db::UpdateStatus fail_check(EventSink& app, UpdaterState& updater, std::string sentence) {
  // Starts from the stored status so the release details already shown survive a failed check.
  db::UpdateStatus s = updater.status();
  s.status = "error";
  s.error = std::move(sentence);
  s.checked_at = time::now_rfc3339();
  publish_update_status(app, updater, s);
  return s;
}

}  // namespace

void publish_update_status(EventSink& app, UpdaterState& updater, const db::UpdateStatus& status) {
  updater.set_status(status);
  app.emit("updates:change", db::to_json(status));
}

db::UpdateStatus check_for_updates(EventSink& app, UpdaterState& updater, http::Engine& engine,
                                   const SiteConfig& site, std::chrono::milliseconds limit) {
  db::UpdateStatus current = updater.status();
  // A download or install in progress is left untouched and nothing is published.
  if (current.status == "applying" || current.status == "downloading") return current;
  current.status = "checking";
  current.error.reset();
  // Published before any network work, so listeners see "checking" while the request runs.
  publish_update_status(app, updater, current);

  if (!site.is_set()) return fail_check(app, updater, std::string(kNoSiteText));
  http::Request request = http::Request::get(
      site.base_url + "/api/client/updates?current=" + text::percent_encode(build::kAppVersion));
  request.user_agent = std::string(build::kSiteUserAgent);
  request.total_timeout = limit;
  // Up to 10 redirects are followed, but only to the site's own lower-cased host.
  request.max_redirects = 10;
  request.redirect_allowed = http::redirects_within({text::to_lower_ascii(site.host)});
  downloads::AnswerOptions options;
  options.cap = http::kValueAnswerCap;  // read whole as a free-form value
  options.success_only = true;
  const downloads::TransferOutcome answer =
      downloads::fetch_answer(engine, std::move(request), options);
  using End = downloads::TransferOutcome::End;
  if (answer.end == End::NoAnswer)
    return fail_check(app, updater, "Could not reach " + site.host + " to check for updates.");
  if (answer.end == End::HttpStatus)
    return fail_check(app, updater, "Update server returned HTTP " + std::to_string(answer.status));
  if (!answer.ok())
    return fail_check(app, updater,
                      "Invalid update manifest from " + site.host + ": " + answer.error);
  const auto manifest = qx::json::parse_value(answer.body, "error decoding response body");
  if (!manifest.ok())
    return fail_check(app, updater,
                      "Invalid update manifest from " + site.host + ": " + manifest.message());

  const UpdateManifest m = read_update_manifest(*manifest, site);
  // A fresh status: fields from the previous status, such as an earlier error, are dropped.
  db::UpdateStatus s;
  // Only a strictly newer latest version counts as "available".
  s.status =
      compare_versions(m.latest_version, build::kAppVersion) > 0 ? "available" : "up-to-date";
  s.current_version = std::string(build::kAppVersion);
  s.latest_version = m.latest_version;
  // Without a latest release the update is treated as optional.
  s.optional = m.latest ? m.latest->optional : true;
  if (m.latest) {
    const db::ReleaseInfo& r = *m.latest;
    // The binary's size is preferred as the download total, otherwise the package size.
    s.total_bytes = r.binary_size_bytes ? *r.binary_size_bytes : r.size_bytes;
    s.release_date = r.date;
    s.release_title = r.title;
    s.release_notes = r.summary;
    s.download_url = r.download_url;
    s.file_name = r.file_name;
    s.size_bytes = r.size_bytes;
    s.sha256 = r.sha256;
    s.binary_url = r.binary_url;
    s.binary_sha256 = r.binary_sha256;
    s.binary_size_bytes = r.binary_size_bytes;
    s.changes = r.changes;
  }
  s.releases = m.releases;
  s.updates_page_url = m.updates_page_url;
  s.download_page_url = m.download_page_url;
  s.checked_at = time::now_rfc3339();
  publish_update_status(app, updater, s);
  return s;
}

}  // namespace qx::updater
