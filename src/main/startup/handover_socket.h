#pragma once
// The hand-over between two starts on one data folder. The running launcher
// listens on an abstract local socket named for the folder and the user; a
// later start connects and asks it, in a few bytes, to present its window.
// Abstract names have no file permissions, so both sides check the other's
// user (SO_PEERCRED), and the listener reads at most a few bytes within a time
// limit before it answers.
//
// Threads: the listener answers on a thread of its own, which `present` runs
// on; it ends with the listener.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qx::startup {

// The socket's abstract name (without its leading NUL) for the data folder,
// as the file system resolves it, and this user.
std::string handover_socket_name(const std::filesystem::path& folder);

class HandoverListener {
 public:
  // Binds the name and answers on its own thread: each asker of this user that
  // asks to present gets `present` called, then its answer.
  static Result<std::unique_ptr<HandoverListener>> start(const std::string& name,
                                                         std::function<void()> present,
                                                         std::chrono::milliseconds answer_limit);
  ~HandoverListener();
  HandoverListener(const HandoverListener&) = delete;
  HandoverListener& operator=(const HandoverListener&) = delete;

 private:
  HandoverListener() = default;
  void run();
  void answer(int fd);

  UniqueFd listening_;
  UniqueFd wake_read_, wake_write_;
  std::function<void()> present_;
  std::chrono::milliseconds answer_limit_{0};
  std::thread thread_;
};

// A connection to the running launcher.
struct HandoverPeer {
  UniqueFd fd;
  pid_t pid = 0;  // the listener's process
};

// Connects to the launcher listening under `name`: nothing when none listens
// (yet, or any more); an error when another user's process listens there.
Result<std::optional<HandoverPeer>> connect_handover(const std::string& name);

// Asks the connected launcher to present its window; ok once it answered that
// it does, within `limit`.
Status ask_to_present(const HandoverPeer& peer, std::chrono::milliseconds limit);

}  // namespace qx::startup
