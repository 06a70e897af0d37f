#pragma once
// The hand-over between two starts on one data folder. The running launcher
// listens on an abstract local socket named for the folder and the user; a
// later start connects and asks it, in a few bytes, to present its window.
// Abstract names have no file permissions, so both sides check the other's
// user (SO_PEERCRED), and the listener reads at most a few bytes within a time
// limit before it answers.
//
// The listener serves its askers side by side, each with its own time limit,
// so an asker that sends nothing, or drips its bytes, never holds up the next
// start. At most kMaxAskers are open at once: the oldest makes room for a new
// one, so a flood of connections can take neither descriptors nor time, and a
// start whose question was dropped so asks again.
//
// Threads: the listener answers on a thread of its own, which `present` runs
// on; it ends with the listener.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qx::startup {

// The socket's abstract name (without its leading NUL) for the data folder,
// as the file system resolves it, and this user.
std::string handover_socket_name(const std::filesystem::path& folder);

// How many askers the listener keeps open at once.
inline constexpr std::size_t kMaxAskers = 16;

class HandoverListener {
 public:
  // Binds the name and answers on its own thread: each asker of this user that
  // asks to present within `asker_limit` of its connection gets `present`
  // called, then its answer; any other is closed without one.
  static Result<std::unique_ptr<HandoverListener>> start(const std::string& name,
                                                         std::function<void()> present,
                                                         std::chrono::milliseconds asker_limit);
  ~HandoverListener();
  HandoverListener(const HandoverListener&) = delete;
  HandoverListener& operator=(const HandoverListener&) = delete;

 private:
  struct Asker {
    UniqueFd fd;
    std::chrono::steady_clock::time_point deadline;
    std::string got;
  };

  HandoverListener() = default;
  void run();
  // Takes every queued connection; false when it could not take one (the
  // process is out of descriptors).
  bool accept_askers(std::vector<Asker>& askers);
  // Reads what `asker` sent; true once it is done with (answered or refused).
  bool read_from(Asker& asker);

  UniqueFd listening_;
  UniqueFd wake_read_, wake_write_;
  std::function<void()> present_;
  std::chrono::milliseconds asker_limit_{0};
  std::thread thread_;
};

// A connection to the running launcher.
struct HandoverPeer {
  UniqueFd fd;
  pid_t pid = 0;  // the listener's process
};

// Connects to the launcher listening under `name`: nothing when none listens
// (yet, or any more); an error when another user's process listens there, or
// when its queue of connections stays full for `busy_limit`.
Result<std::optional<HandoverPeer>> connect_handover(
    const std::string& name, std::chrono::milliseconds busy_limit = std::chrono::milliseconds(0));

// What the running launcher did with the question.
enum class AskOutcome {
  Presented,
  // It closed the connection unanswered, as it closes the oldest of a flood
  // of connections: asking again on a new one may be answered.
  Dropped,
};

// Asks the connected launcher to present its window, within `limit`; an error
// when no answer came in time or another one did.
Result<AskOutcome> ask_to_present(const HandoverPeer& peer, std::chrono::milliseconds limit);

}  // namespace qx::startup
