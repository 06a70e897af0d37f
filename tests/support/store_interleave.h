#pragma once
// Another's change between two steps of a command, made at a known moment: the
// store calls `released` each time an operation lets go of its lock, and an
// armed change runs there once, on that operation's thread, before the
// operation returns. A command that reads a record, works, then writes its
// copy back meets the change between its read and its write.
//
//   qx::testing::StoreInterleave interleave;
//   auto db = db::open_app_db(interleave.env());
//   interleave.arm([&] { (void)db::remove_profile(*db, "prof-pvp"); });
//   ... call the command ...
//   EXPECT_TRUE(interleave.fired());
//
// The change may use the store itself: it is disarmed before it runs.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "db/store_env.h"

namespace qx::testing {

class StoreInterleave {
 public:
  // The system's store environment with the hook in place.
  db::StoreEnv env() const {
    db::StoreEnv e = db::StoreEnv::system();
    e.released = [s = state_] { s->released(); };
    return e;
  }
  // `change` runs once, right after the next store operation (on any thread).
  void arm(std::function<void()> change) {
    std::lock_guard lock(state_->mu);
    state_->fired = false;
    state_->change = std::move(change);
  }
  bool fired() const { return state_->fired; }

 private:
  struct State {
    std::mutex mu;
    std::function<void()> change;
    std::atomic<bool> fired{false};

    void released() {
      std::function<void()> run;
      {
        std::lock_guard lock(mu);
        run = std::exchange(change, nullptr);
      }
      if (!run) return;
      run();
      fired = true;
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qx::testing
