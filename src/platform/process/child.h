#pragma once
// Child processes started from an argument vector (never through a shell).
//
// Every descriptor the launcher opens is close-on-exec, and the child closes
// every descriptor above 2 before it runs, so a child never inherits sockets or
// files of other subsystems. Waiting and killing may happen on different
// threads: the child is reaped only under the object's lock, so a kill never
// reaches a recycled process id.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qx::process {

enum class Stdio {
  Null,     // /dev/null
  Pipe,     // a pipe whose other end the parent holds
  Inherit,  // the launcher's own descriptor
};

struct SpawnOptions {
  // argv[0] names the program: a path when it holds a '/', otherwise it is
  // looked up on the launcher's PATH.
  std::vector<std::string> argv;
  // The child's whole environment as "NAME=value" entries; the launcher's own
  // environment when absent.
  std::optional<std::vector<std::string>> env;
  // The child's working folder; the launcher's own when absent.
  std::optional<std::filesystem::path> cwd;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // The child leads a session of its own (setsid): no signal sent to the
  // launcher's process group or terminal reaches it.
  bool new_session = false;
};

struct ExitStatus {
  int code = 0;    // the exit status when the child exited by itself
  int signal = 0;  // the signal that ended it, 0 when it exited by itself
  bool exited() const { return signal == 0; }
  bool success() const { return signal == 0 && code == 0; }
};

// The launcher's environment with `overrides` ("NAME=value") put in place of,
// or added to, the entries of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

class Child {
 public:
  // Fails with the system's message when the program cannot be started
  // (missing, not executable, bad working folder).
  static Result<Child> spawn(const SpawnOptions& options);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running is killed and reaped, unless it was detached.
  ~Child();

  pid_t pid() const;

  // The parent's ends of the pipes; each can be taken once (invalid afterwards
  // or when that stream was not a pipe).
  UniqueFd take_stdin();
  UniqueFd take_stdout();
  UniqueFd take_stderr();

  // Blocks until the child has ended and returns how it ended.
  ExitStatus wait();
  // Waits at most `limit`; nothing when the child is still running.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  // Whether the child has ended (reaps it when it has).
  std::optional<ExitStatus> try_wait();
  // Blocks until the child has ended, or until `wake_fd` becomes readable
  // (nothing then; the child is left as it is). A child that has ended is
  // reaped even when the wake has come too.
  std::optional<ExitStatus> wait_unless(int wake_fd);
  // Sends SIGKILL to this child only. Killing a child that has already ended
  // is not an error.
  Status kill();
  // Gives up ownership: the destructor will neither kill nor reap the child.
  void detach();

  // A descriptor that becomes readable when the child ends (a pidfd), or -1
  // when the kernel offers none.
  int exit_fd() const;

 private:
  struct State;
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qx::process
