#pragma once
// Debug checks of the threading rules. A build without NDEBUG (the Debug builds
// the tests use) stops at once with the rule's sentence when code breaks one;
// release builds compile the checks out.
//
//   QX_CHECK_MAIN_THREAD(shell);            // GTK, WebKit and main commands
//   QX_CHECK_NOT_ON_POOL(runtime.blocking(), "a download set's wait");
//
// The second rule: a thread that waits for work queued on a pool must not be one
// of that pool's threads, or the work may never find a free thread to run on.

#include <asio/thread_pool.hpp>

#include "platform/runtime.h"

namespace qx::debug {

[[noreturn]] void check_failed(const char* sentence, const char* file, int line);

inline bool on_pool(asio::thread_pool& pool) {
  return pool.get_executor().running_in_this_thread();
}

}  // namespace qx::debug

#ifdef NDEBUG
#define QX_DEBUG_CHECK(condition, sentence) ((void)0)
#else
#define QX_DEBUG_CHECK(condition, sentence) \
  ((condition) ? (void)0 : ::qx::debug::check_failed(sentence, __FILE__, __LINE__))
#endif

// `main` is a MainThread (a shell, or the runtime's main_thread()).
#define QX_CHECK_MAIN_THREAD(main) \
  QX_DEBUG_CHECK((main).is_current(), "This runs on the main thread only.")

#define QX_CHECK_NOT_ON_POOL(pool, what) \
  QX_DEBUG_CHECK(!::qx::debug::on_pool(pool), what " waits on a thread of the pool it waits for.")
