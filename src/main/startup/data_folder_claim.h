#pragma once
// One launcher per data folder. The first start holds an flock'ed lock file in
// the data folder for as long as its claim lives (the kernel drops the lock
// with the process: no lock outlives its owner) and answers later starts on
// the hand-over socket (handover_socket.h). A later start asks the running one
// to present its window and ends. A start made by the running launcher itself
// (the relaunch after an update, whose parent it is) waits for it to end.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "main/startup/handover_socket.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qx::startup {

inline constexpr const char* kClaimLockName = "instance.lock";

struct ClaimOptions {
  // The process whose own relaunch this start would be.
  pid_t parent = ::getppid();
  // How long a start waits for the running launcher to listen, take its
  // connection and answer.
  std::chrono::milliseconds answer_limit{std::chrono::seconds(5)};
  // How long the running launcher waits for one asker's few bytes: as long as
  // the asker waits for its answer, so none is dropped while it still waits.
  std::chrono::milliseconds asker_limit{std::chrono::seconds(5)};
  // How long a relaunch waits for the launcher it replaces to end.
  std::chrono::milliseconds successor_limit{std::chrono::seconds(30)};
};

// Held while this process runs on the data folder.
class DataFolderClaim {
 public:
  DataFolderClaim(UniqueFd lock, std::unique_ptr<HandoverListener> listener)
      : lock_(std::move(lock)), listener_(std::move(listener)) {}

 private:
  // Declared first, released last: the listener goes before the lock.
  UniqueFd lock_;
  std::unique_ptr<HandoverListener> listener_;
};

struct ClaimOutcome {
  // Set when this process is the one running on the folder.
  std::unique_ptr<DataFolderClaim> claim;
  // Otherwise the one sentence for standard error, and whether the running
  // launcher was asked to present its window.
  std::string sentence;
  bool handed_over = false;
};

// `present` runs on the listener's thread for each later start of this user.
// Fails only when the lock file cannot be opened or locked, or the folder
// cannot be made (naming the folder and why).
Result<ClaimOutcome> claim_data_folder(const std::filesystem::path& folder,
                                       const std::function<void()>& present,
                                       const ClaimOptions& options = {});

}  // namespace qx::startup
