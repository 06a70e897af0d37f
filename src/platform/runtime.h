#pragma once
// The asynchronous runtime: a task pool for command bodies, a blocking pool for
// work that waits (pickers, probes, imports), timers, and the seam to the main
// (GUI) thread.
//
// Threads started outside it, each because it would hold a pool thread for
// longer than a command or must exist before the runtime does:
// - the HTTP engine's thread (platform/http/engine.cpp): runs the transfer loop
//   for the engine's whole life;
// - Discord presence (discord_rpc/discord_rpc_manager.cpp): the worker that
//   keeps the IPC socket and waits for changes, and the short-lived fetch of
//   the application id at start; both joined when the manager goes;
// - the recorder's hotkey poller (recorder_and_import/recorder/hotkeys.cpp):
//   reads the X key state every 65 ms for the life of the process;
// - a running game (minecraft/launch/game_start.cpp): two readers of its
//   output and the watcher, which live as long as the game, and the delayed
//   auto-close; the reaper of a replaced game process (launcher_state.cpp);
// - start-up (main/startup/): the retried removal of a self-update's previous
//   executable, started before the runtime exists, and the application
//   context's construction on a thread with an 8 MiB stack, waited for;
// - the optimisation pack's install workers (mods/optimization_pack.cpp), at
//   most six, joined before it returns: its callers already run on a pool
//   thread, and pool work that waits for more pool work can starve the pool.

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qx {

// The main thread's queue. The GTK shell implements it on its main loop; tests
// use QueueMainThread and drain it themselves.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> fn) = 0;
  // Whether the calling thread is the main thread now; the debug checks ask it.
  // A queue that cannot tell answers yes.
  virtual bool is_current() const { return true; }
};

class QueueMainThread final : public MainThread {
 public:
  void post(std::function<void()> fn) override;
  // The thread that drains (or runs) the queue is the main thread while it does.
  bool is_current() const override;
  // Makes the calling thread the main thread until the returned object goes,
  // for a caller that runs main-thread work itself (a test delivering a call).
  class Playing {
   public:
    explicit Playing(const QueueMainThread* queue);
    ~Playing();
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

   private:
    const QueueMainThread* previous_;
  };
  Playing play_here() const { return Playing(this); }
  // Runs every queued function (including ones queued while draining); returns how many ran.
  std::size_t drain();
  // Waits up to `timeout` for at least one function, then drains.
  std::size_t wait_and_drain(std::chrono::milliseconds timeout);
  // Runs functions as they are posted until quit(), then returns once none is left.
  void run();
  // Ends run(), or the next run() when none is looping; any thread.
  void quit();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

class Runtime {
 public:
  Runtime(MainThread& main, std::size_t task_threads = 0, std::size_t blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> fn);
  void spawn_blocking(std::function<void()> fn);
  void post_to_main(std::function<void()> fn) { main_.post(std::move(fn)); }
  // Runs `fn` on the task pool after `delay`. A runtime that ends cancels the
  // timers still pending (their functions never run) instead of waiting them out.
  void run_after(std::chrono::milliseconds delay, std::function<void()> fn);

  asio::thread_pool& tasks() { return tasks_; }
  std::size_t task_threads() const { return task_threads_; }
  asio::thread_pool& blocking() { return blocking_; }
  std::size_t blocking_threads() const { return blocking_threads_; }
  MainThread& main_thread() { return main_; }
  // A new id for a job of this runtime (1, 2, ...), named in its failure text.
  std::uint64_t next_job_id() { return job_ids_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  MainThread& main_;
  std::size_t task_threads_;
  std::size_t blocking_threads_;
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
  std::mutex timers_mu_;
  bool stopping_ = false;
  std::vector<std::weak_ptr<asio::steady_timer>> timers_;
  std::atomic<std::uint64_t> job_ids_{0};
};

}  // namespace qx
