#pragma once
// The downloads and installs under way, so that clearing the launcher's data
// never pulls their folders from under them. Each download or install holds a
// work hold while it writes (background work carries its hold along); clearing
// takes the clearing hold, which is refused while any work runs, and work asked
// for while the data is being cleared is refused in turn.
//
// Thread-safe; a hold may end on any thread.

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/result.h"

namespace qx::downloads {

class WorkInProgress {
  struct Counts {
    std::mutex mu;
    std::size_t running = 0;
    bool clearing = false;
  };

 public:
  // Ends its work (or the clearing) when it goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept = default;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class WorkInProgress;
    Hold(std::shared_ptr<Counts> counts, bool clearing)
        : counts_(std::move(counts)), clearing_(clearing) {}
    void release();

    std::shared_ptr<Counts> counts_;
    bool clearing_ = false;
  };

  // The hold of one download or install; refused while the data is being cleared.
  Result<Hold> begin_work();
  // The hold of clearing the data; refused while any download or install runs.
  Result<Hold> begin_clearing();

 private:
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace qx::downloads
