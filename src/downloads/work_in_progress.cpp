/*
 * Counts work holds and the one clearing hold in a shared Counts under its mutex. begin_work and
 * begin_clearing test and change the counts under the lock, and each Hold gives its share back
 * when it is destroyed or assigned over. Holds share the Counts, so they may outlive the
 * WorkInProgress.
 */
#include "downloads/work_in_progress.h"

#include <utility>

namespace qx::downloads {

WorkInProgress::Hold& WorkInProgress::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // The hold already held is given back first. The moved-from shared_ptr is left null, so
    // other's destructor does nothing.
    release();
    counts_ = std::move(other.counts_);
    clearing_ = other.clearing_;
  }
  return *this;
}

WorkInProgress::Hold::~Hold() {
  release();
}

void WorkInProgress::Hold::release() {
  // A default-made or moved-from hold has nothing to give back.
  if (!counts_) return;
  {
    std::lock_guard lock(counts_->mu);
    if (clearing_)
      counts_->clearing = false;
    else
      --counts_->running;
  }
  counts_.reset();
}

Result<WorkInProgress::Hold> WorkInProgress::begin_work() {
  std::lock_guard lock(counts_->mu);
  if (counts_->clearing) return err("Launcher data is being cleared; try again once it is done.");
  ++counts_->running;
  return Hold(counts_, false);
}

Result<WorkInProgress::Hold> WorkInProgress::begin_clearing() {
  std::lock_guard lock(counts_->mu);
  if (counts_->running != 0 || counts_->clearing)
    return err("Wait for the downloads and installs to finish before clearing launcher data.");
  counts_->clearing = true;
  return Hold(counts_, true);
}

}  // namespace qx::downloads
