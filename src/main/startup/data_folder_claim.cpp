#include "main/startup/data_folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "platform/build_info.h"
#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::startup {

namespace {

using Clock = std::chrono::steady_clock;

// How often a start looks again at a lock or a socket that is not ready yet.
constexpr std::chrono::milliseconds kClaimPoll{50};
// How soon a start asks again when its question was dropped: the listener
// makes room in a flood as fast as the connections come.
constexpr std::chrono::milliseconds kAskAgain{5};

std::string running_for(const std::filesystem::path& folder) {
  return text::concat(
      {build::kProductName, " is already running for the data folder ", path_text(folder)});
}

// What is left of the time until `deadline`, rounded up; zero once it passed.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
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
  const auto open_lock = [&lock_path] {
    return UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  };
  UniqueFd lock = open_lock();
  if (!lock && errno == ENOENT) {
    // The folder is missing: it could not be made (a read-only file system,
    // say). Its own reason says more than the lock file's absence.
    Status made = fs::create_dirs(folder.parent_path());
    if (made) made = fs::ensure_private_dir(folder);
    if (!made) return err(path_text(folder) + ": " + made.message());
    lock = open_lock();
  }
  if (!lock) return refused(errno);
  const std::string name = handover_socket_name(folder);
  // One limit for listening, taking the connection and answering, however
  // often the question is dropped and asked again.
  const auto answer_by = Clock::now() + options.answer_limit;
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
    auto peer = connect_handover(name, left_until(answer_by));
    if (!peer.ok())
      return another_runs(running_for(folder) + ", and it did not answer (" + peer.message() + ").",
                          false);
    if (!*peer) {
      // Between its lock and its listener, or on its way out.
      if (Clock::now() >= answer_by)
        return another_runs(running_for(folder) + ", and it did not answer (it does not listen).",
                            false);
      std::this_thread::sleep_for(kClaimPoll);
      continue;
    }
    if ((*peer)->pid == options.parent) {
      replaced_by = Clock::now() + options.successor_limit;
      continue;
    }
    auto asked = ask_to_present(**peer, left_until(answer_by));
    if (!asked.ok())
      return another_runs(
          running_for(folder) + ", and it did not answer (" + asked.message() + ").", false);
    if (*asked == AskOutcome::Dropped) {
      // Dropped to make room in a flood of connections: asked again on a new one.
      if (Clock::now() >= answer_by)
        return another_runs(
            running_for(folder) + ", and it did not answer (it closed the connection).", false);
      std::this_thread::sleep_for(kAskAgain);
      continue;
    }
    return another_runs(running_for(folder) + "; it was asked to bring its window to the front.",
                        true);
  }
}

}  // namespace qx::startup
