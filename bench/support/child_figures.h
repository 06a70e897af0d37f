#pragma once
// What the benchmarks measure of a piece of work run in a child process: its
// time and its peak resident set growth (reset first, so the figure is the
// work's own), and the time of a command run beside it.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qx::bench {

struct Figures {
  double seconds = 0;
  unsigned long long rss_kib = 0;
};

inline unsigned long long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  return 0;
}

// Runs `setup` in a child, then the work it returns, whose figures alone are
// measured (what `setup` made, a warmed engine say, is not counted). The work
// returns an empty text on success, else what went wrong (printed, and the
// benchmark ends).
inline Figures measure_in_child_after(const std::function<std::function<std::string()>()>& setup) {
  using Clock = std::chrono::steady_clock;
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::function<std::string()> work = setup();
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const unsigned long long before = status_kib("VmRSS:");
    const auto t = Clock::now();
    const std::string failed = work();
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    if (!failed.empty()) {
      std::fprintf(stderr, "failed: %s\n", failed.c_str());
      ::_exit(1);
    }
    const unsigned long long peak = status_kib("VmHWM:");
    const Figures f{s, peak > before ? peak - before : 0};
    (void)!::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figures f;
  const bool got = ::read(fds[0], &f, sizeof f) == sizeof f;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return f;
}

// Runs `work` in a child and measures it (as above, with nothing to set up).
inline Figures measure_in_child(const std::function<std::string()>& work) {
  return measure_in_child_after([&] { return work; });
}

inline double time_command(const std::string& cmd) {
  const auto t = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace qx::bench
