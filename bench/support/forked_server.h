#pragma once
// A fake-internet server in a process of its own, forked before the benchmark
// starts any thread, so that its copies of the bodies are not counted as the
// benchmark's memory or time. The child builds its server and announces it in
// one line ("PORT CA ..."); it serves until the parent lets go.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace qx::bench {

// Called by the child once its server listens: writes `line` to the parent and
// serves until the parent lets go; it never returns.
using Announce = std::function<void(const std::string& line)>;

struct ForkedServer {
  pid_t pid = -1;
  int hold = -1;     // the parent's end: closing it ends the server
  std::string line;  // what the server announced

  // Ends the server and waits for it.
  void stop() {
    if (hold >= 0) ::close(hold);
    hold = -1;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Forks a child that runs `serve`, which must build its server and call the
// announce it is given; returns once the line has come (empty if the child
// ended without one).
inline ForkedServer fork_server(const std::function<void(const Announce&)>& serve) {
  int ready[2], hold[2];
  if (::pipe(ready) != 0 || ::pipe(hold) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    serve([&](const std::string& line) {
      const std::string out = line + "\n";
      if (::write(ready[1], out.data(), out.size()) < 0) std::_Exit(1);
      ::close(ready[1]);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      std::_Exit(0);
    });
    std::_Exit(1);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  ForkedServer server{pid, hold[1], {}};
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') server.line += c;
  ::close(ready[0]);
  return server;
}

}  // namespace qx::bench
