/*
 * Runs one callable on a new thread with a stack size the caller picks, and blocks until it
 * finishes. A thread that cannot be created comes back as an error Status.
 */
#include "main/startup/big_stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace qx::startup {

namespace {
void* trampoline(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

Status creation_error(int code) {
  return err("unable to create thread with 8MiB stack: " + std::string(std::strerror(code)));
}
}  // namespace

Status run_on_big_stack(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return creation_error(rc);
  int rc = ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The thread gets the address of the local `fn`. `fn` stays alive for the thread's whole run
  // because the join below waits for the thread before returning.
  if (rc == 0) rc = ::pthread_create(&thread, &attr, &trampoline, &fn);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return creation_error(rc);
  ::pthread_join(thread, nullptr);
  return ok();
}

}  // namespace qx::startup
