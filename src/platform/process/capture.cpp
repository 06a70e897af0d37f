#include "platform/process/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace qx::process {

namespace {

using Clock = std::chrono::steady_clock;

// A child that exits while something it started still holds its pipes would
// keep the reader waiting; after the exit the pipes get this long to close.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(500);

// Writes to a pipe whose reader is gone without letting SIGPIPE end the
// launcher: the signal is blocked for this thread and a pending one consumed.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t w = ::write(fd, data, n);
  const int saved = errno;
  if (w < 0 && saved == EPIPE && !sigismember(&old, SIGPIPE)) {
    timespec zero{};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return w;
}

// Reads what is available; false once the stream has ended or failed.
bool read_some(UniqueFd& fd, std::string& into, std::size_t max_bytes) {
  char buf[16384];
  ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    fd.reset();
    return false;
  }
  const std::size_t room = max_bytes > into.size() ? max_bytes - into.size() : 0;
  into.append(buf, std::min(room, static_cast<std::size_t>(n)));
  return true;
}

int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

}  // namespace

Captured communicate(Child& child, std::string_view input, std::chrono::milliseconds limit,
                     std::size_t max_bytes) {
  Captured result;
  auto deadline = Clock::now() + limit;
  UniqueFd in = child.take_stdin();
  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  if (in) {
    if (input.empty())
      in.reset();
    else
      ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  }
  std::optional<ExitStatus> status;

  for (;;) {
    if (!status && (status = child.try_wait())) {
      deadline = std::min(deadline, Clock::now() + kDrainAfterExit);
    }
    if (status && !in && !out && !err) break;
    if (Clock::now() >= deadline) break;

    pollfd fds[4];
    int n = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    };
    add(in.get(), POLLOUT);
    add(out.get(), POLLIN);
    add(err.get(), POLLIN);
    const bool has_exit_fd = !status && child.exit_fd() >= 0;
    if (has_exit_fd) add(child.exit_fd(), POLLIN);
    // Without a pidfd the exit is noticed by polling in short slices.
    int timeout = millis_until(deadline);
    if (!status && !has_exit_fd) timeout = std::min(timeout, 10);
    if (::poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR) break;

    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.get()) {
        ssize_t w = write_no_sigpipe(in.get(), input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) in.reset();
      } else if (fds[i].fd == out.get()) {
        read_some(out, result.out, max_bytes);
      } else if (fds[i].fd == err.get()) {
        read_some(err, result.err, max_bytes);
      }
    }
  }

  if (!status) status = child.try_wait();
  if (!status) {
    // Out of time: this child alone is killed; whatever it started is left be.
    result.timed_out = true;
    (void)child.kill();
    status = child.wait();
  }
  result.status = *status;
  return result;
}

Result<Captured> run_capture(SpawnOptions options, std::chrono::milliseconds limit,
                             std::size_t max_bytes) {
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  Child child = QX_TRY(Child::spawn(options));
  return communicate(child, {}, limit, max_bytes);
}

}  // namespace qx::process
