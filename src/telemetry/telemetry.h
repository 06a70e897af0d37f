#pragma once
// Usage events for the product site, when the player has switched telemetry on
// (`enableTelemetry`, read at every step so a change applies without a restart).
//
// Events are queued in the store, then posted one per request to
// "<site>/api/client/telemetry"; delivered ones are removed, failed ones stay
// for the next flush. Flushes run on the runtime's blocking pool, one at a
// time: a flush asked for while one runs makes the running one go round
// again, so two flushes never post the same entries. With no product site in
// this build nothing is queued or sent.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "db/telemetry_entry.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/site_config.h"
#include "telemetry/telemetry_queue.h"

namespace qx::telemetry {

struct TelemetryTimings {
  std::chrono::milliseconds loop_pause{std::chrono::seconds(60)};
  std::chrono::milliseconds request_limit{std::chrono::seconds(10)};
};

// True when `url` is https and its host is exactly the site's host name, on
// the default port.
bool telemetry_endpoint_allowed(std::string_view url, const SiteConfig& site);

class Telemetry : public std::enable_shared_from_this<Telemetry> {
 public:
  Telemetry(db::AppDb db, http::Engine& engine, Runtime& runtime, SiteConfig site,
            TelemetryTimings timings = {});

  // When telemetry is on: queues the event and starts one flush; returns at once.
  void record_event(std::string_view event);
  // Posts one entry and waits for the answer; the failure sentence otherwise.
  Status send(const db::TelemetryEntry& entry) const;
  // Starts a flush, or makes the running one go round again; `done` runs once
  // the flushing has stopped (on a blocking-pool thread).
  void flush(std::function<void()> done = {});
  // One flush now, then one flush each pause after the previous one ended, for ever.
  void start_flush_loop();
  // The page's own event, sent at once and waited for (up to the request limit:
  // callers run it on the blocking pool). A failed send queues the entry for
  // the next flush and answers the send's sentence. An entry with a text past
  // its bound (telemetry_queue.h) is refused with its sentence, neither sent
  // nor queued.
  Status report(std::string event, std::string platform, std::string version,
                const std::string& client_id);

  TelemetryQueue& queue() { return queue_; }
  std::string endpoint() const { return site_.base_url + "/api/client/telemetry"; }

 private:
  bool enabled() const;
  void flush_round();
  void run_flushes();

  TelemetryQueue queue_;
  http::Engine* engine_;
  Runtime* runtime_;
  SiteConfig site_;
  TelemetryTimings timings_;

  std::mutex flush_mu_;
  bool flushing_ = false;
  bool again_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace qx::telemetry
