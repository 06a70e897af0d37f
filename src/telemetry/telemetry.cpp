/*
 * Posts usage events to the product site. record_event queues them in the store via
 * TelemetryQueue, and flushes post them one per request. flush lets only one run at a time using
 * flushing_, again_ and waiting_ under flush_mu_, and runs on the blocking pool. start_flush_loop
 * chains flushes with a timer. report sends at once and queues only when the send fails.
 */
#include "telemetry/telemetry.h"

#include <utility>

#include "platform/build_info.h"
#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::telemetry {

bool telemetry_endpoint_allowed(std::string_view url, const SiteConfig& site) {
  if (!site.is_set()) return false;
  // A URL that cannot be read gives no reading and is refused.
  const auto reading = http::judge_listed_url(url);
  return reading && reading->scheme == "https" &&
         reading->host ==
             text::to_lower_ascii(site.host);  // the site is a name, never an IP literal
}

Telemetry::Telemetry(db::AppDb db, http::Engine& engine, Runtime& runtime, SiteConfig site,
                     TelemetryTimings timings)
    : queue_(std::move(db)),
      engine_(&engine),
      runtime_(&runtime),
      site_(std::move(site)),
      timings_(timings) {}

// Read on every call so switching the setting applies at once.
bool Telemetry::enabled() const {
  return site_.is_set() && db::get_settings(queue_.db()).enableTelemetry;
}

void Telemetry::record_event(std::string_view event) {
  if (!enabled()) return;
  queue_.enqueue(db::TelemetryEntry{std::string(event), std::string(build::kPlatform),
                                    std::string(build::kAppVersion),
                                    ensure_telemetry_client_id(queue_.db())});
  flush();
}

Status Telemetry::send(const db::TelemetryEntry& entry) const {
  const std::string url = endpoint();
  if (!telemetry_endpoint_allowed(url, site_)) return err("Telemetry endpoint is not allowlisted.");
  http::Request request = http::Request::post(url);
  request.user_agent = std::string(build::kSiteUserAgent);
  // Redirects are not followed, and the .get() blocks the calling thread until the answer or the
  // time limit.
  request.total_timeout = timings_.request_limit;
  request.max_redirects = 0;
  request.with_bytes(telemetry_entry_json(entry), "application/json");
  auto answer = engine_->fetch(std::move(request)).get();
  if (!answer.ok()) return std::move(answer).error();
  if (!answer->success())
    return err("Telemetry server returned HTTP " + std::to_string(answer->status) + ".");
  return ok();
}

// Stops at the first failure so order is kept. Example: of 5 pending, if the third fails, the
// first two are removed and the rest wait. Delivered entries are identified by their JSON text.
void Telemetry::flush_round() {
  if (!enabled()) return;
  const auto pending = queue_.load();
  std::vector<std::string> delivered;
  for (const auto& entry : pending) {
    if (!send(entry).ok()) break;
    delivered.push_back(telemetry_entry_json(entry));
  }
  if (!delivered.empty()) queue_.remove_delivered(delivered);
}

// Only the caller that finds no flush running spawns one. Every done callback is kept for when the
// run ends, and shared_from_this requires ownership by a shared_ptr.
void Telemetry::flush(std::function<void()> done) {
  {
    std::lock_guard lock(flush_mu_);
    if (done) waiting_.push_back(std::move(done));
    if (flushing_) {
      again_ = true;
      return;
    }
    flushing_ = true;
  }
  runtime_->spawn_blocking([self = shared_from_this()] { self->run_flushes(); });
}

void Telemetry::run_flushes() {
  std::vector<std::function<void()>> finished;
  for (;;) {
    // Each round runs without the lock. again_ is checked under the lock so that a request
    // arriving mid-round is not lost.
    flush_round();
    std::lock_guard lock(flush_mu_);
    if (again_) {
      again_ = false;
      continue;
    }
    flushing_ = false;
    finished.swap(waiting_);
    break;
  }
  // Callbacks run after the lock is released with flushing_ false, so a callback may call flush
  // and start a new run.
  for (auto& done : finished) done();
}

void Telemetry::start_flush_loop() {
  // The timer holds no strong reference: the loop ends with its owner (tests).
  flush([self = shared_from_this()] {
    self->runtime_->run_after(self->timings_.loop_pause, [weak = std::weak_ptr<Telemetry>(self)] {
      if (auto again = weak.lock()) again->start_flush_loop();
    });
  });
}

Status Telemetry::report(std::string event, std::string platform, std::string version,
                         const std::string& client_id) {
  // Switched off answers ok silently; only a missing site is an error. A client id that is blank
  // after trimming is replaced by the stored one.
  if (!db::get_settings(queue_.db()).enableTelemetry) return ok();
  if (!site_.is_set()) return err(std::string(kNoSiteText));
  std::string id = text::trim(client_id);
  if (id.empty()) id = ensure_telemetry_client_id(queue_.db());
  db::TelemetryEntry entry{std::move(event), std::move(platform), std::move(version),
                           std::move(id)};
  // Neither sent nor queued: "one small record".
  QX_TRY(check_entry_texts(entry));
  Status sent = send(entry);
  if (!sent.ok()) queue_.enqueue(entry);
  return sent;
}

}  // namespace qx::telemetry
