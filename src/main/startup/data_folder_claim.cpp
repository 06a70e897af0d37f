#include "main/startup/data_folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "platform/build_info.h"
#include "platform/error_texts.h"
#include "platform/text.h"

namespace qx::startup {

namespace {

using Clock = std::chrono::steady_clock;

// How often a start looks again at a lock or a socket that is not ready yet.
constexpr std::chrono::milliseconds kClaimPoll{50};

std::string running_for(const std::filesystem::path& folder) {
  return text::concat(
      {build::kProductName, " is already running for the data folder ", path_text(folder)});
}

ClaimOutcome another_runs(std::string sentence, bool handed_over) {
  ClaimOutcome out;
  out.sentence = std::move(sentence);
  out.handed_over = handed_over;
  return out;
}

}  // namespace

Result<ClaimOutcome> claim_data_folder(const std::filesystem::path& folder,
                                       const std::function<void()>& present,
                                       const ClaimOptions& options) {
  const std::filesystem::path lock_path = folder / kClaimLockName;
  const auto refused = [&lock_path](int code) {
    return err(path_text(lock_path) + ": " + os_error_text(code));
  };
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return refused(errno);
  const std::string name = handover_socket_name(folder);
  const auto listening_by = Clock::now() + options.answer_limit;
  std::optional<Clock::time_point> replaced_by;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // The launcher this one replaces may hold the name for a moment after
      // its lock went; without a listener the lock still decides.
      const auto bound_by = Clock::now() + options.answer_limit;
      std::unique_ptr<HandoverListener> listener;
      for (;;) {
        auto started = HandoverListener::start(name, present, options.asker_limit);
        if (started.ok()) {
          listener = std::move(*started);
          break;
        }
        if (Clock::now() >= bound_by) break;
        std::this_thread::sleep_for(kClaimPoll);
      }
      ClaimOutcome out;
      out.claim = std::make_unique<DataFolderClaim>(std::move(lock), std::move(listener));
      return out;
    }
    if (const int e = errno; e != EWOULDBLOCK) {
      if (e == EINTR) continue;
      return refused(e);
    }

    if (replaced_by) {
      if (Clock::now() >= *replaced_by)
        return another_runs(
            running_for(folder) + ", and the launcher this start replaces did not end.", false);
      std::this_thread::sleep_for(kClaimPoll);
      continue;
    }
    auto peer = connect_handover(name, options.answer_limit);
    if (!peer.ok())
      return another_runs(running_for(folder) + ", and it did not answer (" + peer.message() + ").",
                          false);
    if (!*peer) {
      // Between its lock and its listener, or on its way out.
      if (Clock::now() >= listening_by)
        return another_runs(running_for(folder) + ", and it did not answer (it does not listen).",
                            false);
      std::this_thread::sleep_for(kClaimPoll);
      continue;
    }
    if ((*peer)->pid == options.parent) {
      replaced_by = Clock::now() + options.successor_limit;
      continue;
    }
    if (Status asked = ask_to_present(**peer, options.answer_limit); !asked.ok())
      return another_runs(
          running_for(folder) + ", and it did not answer (" + asked.message() + ").", false);
    return another_runs(running_for(folder) + "; it was asked to bring its window to the front.",
                        true);
  }
}

}  // namespace qx::startup
