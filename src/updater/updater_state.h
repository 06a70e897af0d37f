#pragma once
// The self-updater's shared state: one lock around one update status, and
// the mark of the install that is running.

#include <atomic>
#include <mutex>

#include "db/result_records.h"

namespace qx {

// Before any check: "idle" at the running version, with the site's pages.
db::UpdateStatus initial_update_status();

class UpdaterState {
 public:
  UpdaterState() : status_(initial_update_status()) {}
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
