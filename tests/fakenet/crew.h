#pragma once
// The server's worker threads, each joined rather than detached. A thread runs
// its exit after its work (thread-specific data destructors: OpenSSL frees its
// per-thread state there); one still exiting when the process does races
// OpenSSL's cleanup at exit. So every thread is joined: those that finished as
// new ones start (a long-lived server keeps no pile of handles), the rest when
// the server stops.

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace qx::fakenet {

class Crew {
 public:
  Crew() = default;
  ~Crew() { join_all(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Runs `work` on a thread of its own. Throws std::system_error when no
  // thread can be made.
  void start(std::function<void()> work) {
    std::list<Member> finished;
    {
      std::lock_guard lock(mu_);
      for (auto it = members_.begin(); it != members_.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), members_, it);
        it = next;
      }
      // The node stays put (lists never move theirs) until its thread is joined.
      Member& m = members_.emplace_back();
      try {
        m.thread = std::thread([this, &m, work = std::move(work)] {
          work();
          std::lock_guard done_lock(mu_);
          m.done = true;  // the last touch: the thread only exits after this
        });
      } catch (...) {
        members_.pop_back();
        throw;
      }
    }
    // Outside the lock: a finished thread needs it no more, but one still
    // running may.
    for (Member& m : finished) m.thread.join();
  }

  // Joins every thread, including those that the crew's own threads start
  // meanwhile. The caller first makes sure that their work comes to an end.
  void join_all() {
    for (;;) {
      std::list<Member> all;
      {
        std::lock_guard lock(mu_);
        all.swap(members_);
      }
      if (all.empty()) return;
      for (Member& m : all) m.thread.join();
    }
  }

 private:
  struct Member {
    std::thread thread;
    bool done = false;  // guarded by mu_
  };
  std::mutex mu_;
  std::list<Member> members_;
};

}  // namespace qx::fakenet
