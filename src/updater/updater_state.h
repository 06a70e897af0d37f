#pragma once
// The self-updater's shared state: one lock around one update status, and
// the mark of the install that is running.

#include <atomic>
#include <mutex>

#include "db/result_records.h"
#include "platform/site_config.h"

namespace qx {

// Before any check: "idle" at the running version, with `site`'s pages.
db::UpdateStatus initial_update_status(const SiteConfig& site);

class UpdaterState {
 public:
  // Start-up hands over the site it registered (which a test may have replaced).
  explicit UpdaterState(const SiteConfig& site = SiteConfig::from_build())
      : status_(initial_update_status(site)) {}
  UpdaterState(const UpdaterState&) = delete;
  UpdaterState& operator=(const UpdaterState&) = delete;

  db::UpdateStatus status() const {
    std::lock_guard lock(mu_);
    return status_;
  }
  void set_status(db::UpdateStatus status) {
    std::lock_guard lock(mu_);
    status_ = std::move(status);
  }

  // False when an install already holds the mark.
  bool try_begin_install() { return !installing_.exchange(true); }
  void end_install() { installing_.store(false); }

 private:
  mutable std::mutex mu_;
  db::UpdateStatus status_;
  std::atomic<bool> installing_{false};
};

}  // namespace qx
