/*
 * Starts child processes with posix_spawn and owns them until they are reaped or detached. spawn
 * plans each standard stream as null, inherited or a fresh pipe, hands the child ends over through
 * file actions, and keeps the parent ends in a heap-held State that Child moves around by pointer.
 * try_wait is the only place that reaps, and both it and kill check the recorded status under the
 * State's mutex, so a signal is sent only while the pid still names an unreaped child. wait,
 * wait_for and wait_unless loop over try_wait, sleeping on the pidfd when the kernel gives one,
 * else in short slices.
 */
#include "platform/process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace qx::process {

// Kept on the heap so the mutex keeps one address while Child objects are moved.
struct Child::State {
  pid_t pid = -1;
  UniqueFd pidfd;
  UniqueFd in, out, err;
  std::mutex mu;  // guards `status` and `detached`; reaping happens only under it
  std::optional<ExitStatus> status;
  bool detached = false;
};

namespace {

// Descriptors 0-2 may be closed in the launcher; a pipe end that landed there
// would be clobbered by the child's own dup2 calls, so lift it above 2.
Result<UniqueFd> above_stdio(int fd) {
  // Owning the descriptor first means the low original is closed once a copy is made, or on
  // failure. Example: with 0 and 1 closed, pipe2 may return 0 and 1; each is duplicated to the
  // lowest free number from 3 up.
  UniqueFd owned(fd);
  if (fd > 2) return owned;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return os_error();
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error();
  UniqueFd r(fds[0]), w(fds[1]);
  Pipe p;
  // Both ends are released into above_stdio, which owns them from there, so a failure on the
  // second still closes the first through p.
  p.read = QX_TRY(above_stdio(r.release()));
  p.write = QX_TRY(above_stdio(w.release()));
  return p;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

ExitStatus decode(int wstatus) {
  ExitStatus s;
  if (WIFEXITED(wstatus)) {
    s.code = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    s.signal = WTERMSIG(wstatus);
    // A killed child reports 128 plus the signal, as shells do: SIGKILL (9) gives 137.
    s.code = 128 + s.signal;
  }
  return s;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The syscall returns -1 on failure, which every caller reads as having no pidfd.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

std::string_view name_of(const std::string& entry) {
  std::string_view v(entry);
  // An entry without '=' counts as a name in full.
  return v.substr(0, v.find('='));
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    bool replaced = false;
    // Names compare up to the first '='. Example: with PATH=/usr/bin set and the override
    // PATH=/opt, the old entry is dropped and the override appended after all kept entries. Every
    // override is appended, so duplicates among them all appear.
    for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

Result<Child> Child::spawn(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return err("No program to start.");

  auto state = std::make_unique<State>();
  FileActions fa;
  // Child ends of the pipes; closed in the parent once the child holds them.
  std::vector<UniqueFd> child_ends;

  auto plan = [&](Stdio mode, int target, bool child_reads, UniqueFd& parent_end) -> Status {
    switch (mode) {
      case Stdio::Inherit:
        return ok();
      case Stdio::Null:
        if (int rc = ::posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null", O_RDWR, 0))
          return os_error(rc);
        return ok();
      case Stdio::Pipe: {
        Pipe p = QX_TRY(make_pipe());
        // The child reads stdin from a pipe's read end and writes stdout and stderr to write ends;
        // the other end goes to the parent.
        UniqueFd& child_end = child_reads ? p.read : p.write;
        if (int rc = ::posix_spawn_file_actions_adddup2(fa.get(), child_end.get(), target))
          return os_error(rc);
        parent_end = std::move(child_reads ? p.write : p.read);
        // Held open until spawn returns, because the dup2 action refers to it by number when the
        // child starts.
        child_ends.push_back(std::move(child_end));
        return ok();
      }
    }
    return ok();
  };
  QX_TRY(plan(options.stdin_mode, 0, true, state->in));
  QX_TRY(plan(options.stdout_mode, 1, false, state->out));
  QX_TRY(plan(options.stderr_mode, 2, false, state->err));

  // Belt and braces: whatever a library opened without O_CLOEXEC stays behind.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(fa.get(), 3)) return os_error(rc);
  if (options.cwd) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(fa.get(), options.cwd->c_str()))
      return os_error(rc);
  }

  // Ignored signals and blocked masks survive exec; the child starts clean.
  SpawnAttr attr;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attr.get(), &none);
  ::posix_spawnattr_setsigdefault(attr.get(), &all);
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setflags(attr.get(), static_cast<short>(flags));

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.env) {
    for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
    // posix_spawn wants a null-terminated array; the pointers borrow from options, which outlives
    // the call.
    envp.push_back(nullptr);
  }
  char** env = options.env ? envp.data() : environ;

  pid_t pid = -1;
  // Only a name without '/' is looked up on PATH, matching SpawnOptions.
  const bool search = options.argv[0].find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, argv[0], fa.get(), attr.get(), argv.data(), env)
                  : ::posix_spawn(&pid, argv[0], fa.get(), attr.get(), argv.data(), env);
  if (rc != 0) return os_error(rc);

  state->pid = pid;
  // When pidfd_open fails the pidfd stays invalid and every waiter falls back to polling in
  // slices.
  state->pidfd.reset(open_pidfd(pid));
  return Child(std::move(state));
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The old state moves into a temporary whose destructor kills and reaps the child this object
    // held, before the other's state is taken.
    Child doomed(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    // A reaped or detached child needs nothing more; the lock is dropped first because kill and
    // wait take it again.
    if (state_->detached || state_->status) return;
  }
  (void)kill();
  (void)wait();
}

pid_t Child::pid() const {
  return state_->pid;
}
UniqueFd Child::take_stdin() {
  return std::move(state_->in);
}
UniqueFd Child::take_stdout() {
  return std::move(state_->out);
}
UniqueFd Child::take_stderr() {
  return std::move(state_->err);
}
int Child::exit_fd() const {
  return state_->pidfd.get();
}

std::optional<ExitStatus> Child::try_wait() {
  std::lock_guard lock(state_->mu);
  if (state_->status || state_->detached) return state_->status;
  int wstatus = 0;
  pid_t r;
  do {
    r = ::waitpid(state_->pid, &wstatus, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // A result of 0 means the child is still running, so the status stays empty.
  if (r == state_->pid) {
    state_->status = decode(wstatus);
  } else if (r < 0 && errno == ECHILD) {
    // Someone else reaped it (SIGCHLD ignored process-wide); its status is lost.
    state_->status = ExitStatus{-1, 0};
  }
  return state_->status;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (auto s = try_wait()) return s;
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (state_->pidfd) {
      pollfd p{state_->pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

std::optional<ExitStatus> Child::wait_unless(int wake_fd) {
  for (;;) {
    if (auto s = try_wait()) return s;
    pollfd p[2] = {{wake_fd, POLLIN, 0}, {state_->pidfd.get(), POLLIN, 0}};
    // Without a pidfd the end is noticed by polling, as wait_for does.
    const int n = ::poll(p, state_->pidfd ? 2 : 1, state_->pidfd ? -1 : 5);
    // Even when the wake fires, try_wait runs once more so a child that ended at the same moment
    // is still reaped.
    if (n > 0 && p[0].revents != 0) return try_wait();
  }
}

ExitStatus Child::wait() {
  for (;;) {
    // Repeated one-hour slices, so wait only returns with a status.
    if (auto s = wait_for(std::chrono::hours(1))) return *s;
  }
}

Status Child::kill() {
  std::lock_guard lock(state_->mu);
  if (state_->status || state_->detached) return ok();
  // Not yet reaped, so the pid still names our child (a zombie at worst).
  int rc;
#ifdef SYS_pidfd_send_signal
  // Signalling through the pidfd names the process itself rather than a number that could be
  // reused.
  if (state_->pidfd)
    rc = static_cast<int>(
        ::syscall(SYS_pidfd_send_signal, state_->pidfd.get(), SIGKILL, nullptr, 0));
  else
#endif
    rc = ::kill(state_->pid, SIGKILL);
  // ESRCH means the process is gone but not yet reaped, which counts as success.
  if (rc != 0 && errno != ESRCH) return os_error();
  return ok();
}

void Child::detach() {
  std::lock_guard lock(state_->mu);
  // From here try_wait and kill do nothing, and try_wait returns only a status already recorded.
  state_->detached = true;
}

}  // namespace qx::process
