#include "main/startup/data_folder_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <future>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "support/eventually.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

namespace qx::startup {
namespace {

namespace stdfs = std::filesystem;

// A listener of the test's own under the hand-over's name.
UniqueFd listen_as(const std::string& name, int backlog) {
  UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!listening || name.size() + 1 >= sizeof(address.sun_path)) return {};
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0 ||
      ::listen(listening.get(), backlog) != 0)
    return {};
  return listening;
}

class DataFolderClaimTest : public ::testing::Test {
 protected:
  DataFolderClaimTest() {
    for (const auto& f : {folder, other}) EXPECT_TRUE(fs::create_dirs(f).ok());
  }
  Result<ClaimOutcome> claim(const stdfs::path& f, const ClaimOptions& options = {}) {
    return claim_data_folder(
        f, [this] { ++presented; }, options);
  }
  std::string handed_over_text() const {
    return "Quarrix Client is already running for the data folder " + folder.string() +
           "; it was asked to bring its window to the front.";
  }

  testing::TempDir home;
  stdfs::path folder = home / "data" / "quarrix-client";
  stdfs::path other = home / "other" / "quarrix-client";
  std::atomic<int> presented{0};
};

// One claim per folder: a second start on it hands over, one on another folder
// runs beside it, and a claim that ends frees its folder whatever the lock
// file still holds.
TEST_F(DataFolderClaimTest, OneRunsPerFolderAndTheNextOneHandsOver) {
  ASSERT_TRUE(fs::write_file(folder / kClaimLockName, "left by a killed run").ok());
  auto first = claim(folder);
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(first->claim);
  auto beside = claim(other);
  ASSERT_TRUE(beside.ok()) << beside.message();
  EXPECT_TRUE(beside->claim) << beside->sentence;

  auto second = claim(folder);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_FALSE(second->claim);
  EXPECT_TRUE(second->handed_over);
  EXPECT_EQ(second->sentence, handed_over_text());
  EXPECT_EQ(presented, 1);

  first->claim.reset();
  auto third = claim(folder);
  ASSERT_TRUE(third.ok()) << third.message();
  EXPECT_TRUE(third->claim) << third->sentence;
  EXPECT_EQ(presented, 1);
}

// A data folder that could not be made is named with its own reason, not with
// the lock file that is missing for want of it.
TEST_F(DataFolderClaimTest, AnEmptyReadOnlyDataHomeIsNamedAsReadOnly) {
  // A read-only file system, mounted in a child's own mount namespace.
  const stdfs::path ro = home / "ro";
  ASSERT_TRUE(fs::create_dirs(ro).ok());
  const auto said = qx::testing::in_forked_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
      return std::string("no mount namespace");
    return "claim: " + claim(ro / "quarrix-client").message();
  });
  ASSERT_TRUE(said);
  if (*said == "no mount namespace")
    GTEST_SKIP() << "this machine lets no test mount a file system";
  EXPECT_EQ(*said,
            "claim: " + (ro / "quarrix-client").string() + ": Read-only file system (os error 30)");
}

// The running launcher presents only for the one question it knows; anything
// else, or nothing, gets no answer, and the next start is answered as before.
TEST_F(DataFolderClaimTest, AnAskerWithAnotherMessageIsNotAnswered) {
  auto first = claim(folder);
  ASSERT_TRUE(first.ok() && first->claim);
  for (const std::string message : {"", "presentation\n", "junk"}) {
    SCOPED_TRACE(message);
    auto peer = connect_handover(handover_socket_name(folder));
    ASSERT_TRUE(peer.ok() && *peer) << (peer.ok() ? "nobody listens" : peer.message());
    EXPECT_EQ((*peer)->pid, ::getpid());
    if (!message.empty()) {
      ASSERT_EQ(::send((*peer)->fd.get(), message.data(), message.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(message.size()));
    }
    ::shutdown((*peer)->fd.get(), SHUT_WR);
    // The listener closes without an answer: the read ends with nothing.
    char c = 0;
    pollfd ready{(*peer)->fd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
    EXPECT_EQ(::recv((*peer)->fd.get(), &c, 1, 0), 0);
  }
  EXPECT_EQ(presented, 0);
  auto second = claim(folder);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->handed_over) << second->sentence;
  EXPECT_EQ(presented, 1);
}

// Askers that send nothing, or drip a few bytes and stall, are served beside
// the next start, not before it: it is answered at once, however long the
// running launcher would wait for them. At most kMaxAskers stay open: the
// oldest make room for the newest, and the listener goes on answering.
TEST_F(DataFolderClaimTest, IdleAndDrippingAskersNeverHoldUpTheNextStart) {
  ClaimOptions running;
  // The idle askers outlast every wait of this test: only serving them apart
  // lets the starts below through.
  running.asker_limit = 10 * testing::kWaitLimit;
  auto first = claim(folder, running);
  ASSERT_TRUE(first.ok() && first->claim);
  ClaimOptions next;
  next.answer_limit = testing::kWaitLimit;
  const std::string name = handover_socket_name(folder);

  std::vector<HandoverPeer> idle;
  for (int i = 0; i < 2; ++i) {
    auto peer = connect_handover(name);
    ASSERT_TRUE(peer.ok() && *peer) << (peer.ok() ? "nobody listens" : peer.message());
    idle.push_back(std::move(**peer));
  }
  auto second = claim(folder, next);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_TRUE(second->handed_over) << second->sentence;
  EXPECT_EQ(presented, 1);

  std::vector<HandoverPeer> dripping;
  for (int i = 0; i < 20; ++i) {
    auto peer = connect_handover(name);
    ASSERT_TRUE(peer.ok() && *peer) << (peer.ok() ? "nobody listens" : peer.message());
    ASSERT_EQ(::send((*peer)->fd.get(), "pre", 3, MSG_NOSIGNAL), 3);
    dripping.push_back(std::move(**peer));
  }
  auto third = claim(folder, next);
  ASSERT_TRUE(third.ok()) << third.message();
  EXPECT_TRUE(third->handed_over) << third->sentence;
  EXPECT_EQ(presented, 2);

  // 22 askers and a start came after the two idle ones; only kMaxAskers of
  // them are held, each closed without an answer when it made room.
  const auto closed = [](const HandoverPeer& p) {
    char c = 0;
    pollfd ready{p.fd.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && ::recv(p.fd.get(), &c, 1, MSG_DONTWAIT) == 0;
  };
  std::size_t open = 0;
  EXPECT_TRUE(testing::eventually([&] {
    open = 0;
    for (const auto* group : {&idle, &dripping})
      for (const HandoverPeer& p : *group) open += closed(p) ? 0 : 1;
    return open <= kMaxAskers;
  })) << open
      << " askers still open";
  for (const HandoverPeer& p : idle) EXPECT_TRUE(closed(p)) << "the oldest stayed open";
  EXPECT_FALSE(closed(dripping.back())) << "the newest was closed";
}

// Each asker has its own time limit from its connection: one that never
// finishes its question is closed once it passes, unanswered.
TEST_F(DataFolderClaimTest, AnAskerIsClosedOnceItsLimitPasses) {
  ClaimOptions running;
  running.asker_limit = std::chrono::milliseconds(50);
  auto first = claim(folder, running);
  ASSERT_TRUE(first.ok() && first->claim);
  auto peer = connect_handover(handover_socket_name(folder));
  ASSERT_TRUE(peer.ok() && *peer) << (peer.ok() ? "nobody listens" : peer.message());
  ASSERT_EQ(::send((*peer)->fd.get(), "pres", 4, MSG_NOSIGNAL), 4);
  char c = 0;
  pollfd ready{(*peer)->fd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, static_cast<int>(testing::kWaitLimit.count() * 1000)), 1);
  EXPECT_EQ(::recv((*peer)->fd.get(), &c, 1, 0), 0);
  EXPECT_EQ(presented, 0);
}

// A start that finds the running launcher's queue of connections full tries
// again until it has room, within its limit, and only then says so.
TEST_F(DataFolderClaimTest, AStartWaitsForRoomInAFullQueue) {
  const std::string name = handover_socket_name(folder);
  const UniqueFd listening = listen_as(name, 0);
  ASSERT_TRUE(listening);

  // Nobody takes the connections: the queue fills.
  std::vector<HandoverPeer> queued;
  Result<std::optional<HandoverPeer>> full = std::optional<HandoverPeer>();
  for (int i = 0; i < 8; ++i) {
    full = connect_handover(name);
    if (!full.ok() || !*full) break;
    queued.push_back(std::move(**full));
  }
  ASSERT_FALSE(full.ok()) << queued.size() << " connections queued";
  EXPECT_EQ(full.message(), "its queue of connections is full");
  const auto limit = std::chrono::milliseconds(200);
  const auto before = std::chrono::steady_clock::now();
  full = connect_handover(name, limit);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(full.ok());
  EXPECT_GE(waited, limit) << "gave up after "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                           << " ms";

  auto waiting =
      std::async(std::launch::async, [&] { return connect_handover(name, testing::kWaitLimit); });
  const UniqueFd taken(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(taken);
  auto connected = waiting.get();
  ASSERT_TRUE(connected.ok()) << connected.message();
  EXPECT_TRUE(connected->has_value());
}

// A start whose question the running launcher drops, closing the connection
// unanswered (with the question unread, or read), asks again on a new one
// until it is answered; one that is dropped every time says so once its own
// limit has passed.
TEST_F(DataFolderClaimTest, AStartAsksAgainWhileItsQuestionIsDropped) {
  const std::string name = handover_socket_name(folder);
  const UniqueFd listening = listen_as(name, 8);
  ASSERT_TRUE(listening);
  // The folder's lock held as a running launcher holds it.
  const UniqueFd lock(
      ::open((folder / kClaimLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(lock);
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  // Answers the `answer_at`th connection (from 1), drops the others; ends
  // with the first connection after `stop` is set.
  std::atomic<bool> stop{false};
  const auto serve = [&](int answer_at) {
    int taken = 0;
    while (!stop) {
      const UniqueFd asker(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!asker || stop) break;
      ++taken;
      if (taken % 2 == 0 || taken == answer_at) {
        char question[16] = {};
        pollfd ready{asker.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(testing::kWaitLimit.count() * 1000)) != 1) break;
        const ssize_t n = ::recv(asker.get(), question, sizeof question, 0);
        if (taken == answer_at && std::string_view(question, n > 0 ? n : 0) == "present\n")
          ::send(asker.get(), "presented\n", 10, MSG_NOSIGNAL);
      }
    }
    return taken;
  };
  ClaimOptions next;
  next.answer_limit = testing::kWaitLimit;
  auto answering = std::async(std::launch::async, serve, 3);
  auto handed = claim(folder, next);
  ASSERT_TRUE(handed.ok()) << handed.message();
  EXPECT_TRUE(handed->handed_over) << handed->sentence;
  // The next start's connection ends the listener's loop.
  stop = true;
  auto nudge = connect_handover(name);
  EXPECT_EQ(answering.get(), 3);

  stop = false;
  auto dropping = std::async(std::launch::async, serve, 0);
  next.answer_limit = std::chrono::milliseconds(200);
  auto refused = claim(folder, next);
  ASSERT_TRUE(refused.ok()) << refused.message();
  EXPECT_FALSE(refused->handed_over);
  // Its last question dropped, or cut short by the limit.
  const std::string gave_up = "Quarrix Client is already running for the data folder " +
                              folder.string() + ", and it did not answer (";
  EXPECT_TRUE(refused->sentence == gave_up + "it closed the connection)." ||
              refused->sentence == gave_up + "no answer).")
      << refused->sentence;
  stop = true;
  nudge = connect_handover(name);
  EXPECT_GE(dropping.get(), 1);
}

// Same-user clients that flood the hand-over with idle connections make the
// running launcher close the oldest ones: every start is answered all the same.
TEST_F(DataFolderClaimTest, AStartIsAnsweredThroughAFloodOfIdleConnections) {
  ClaimOptions running;
  running.asker_limit = 10 * testing::kWaitLimit;
  auto first = claim(folder, running);
  ASSERT_TRUE(first.ok() && first->claim);
  const std::string name = handover_socket_name(folder);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> made{0};
  // Bounded in time and count; each keeps at most 64 of its own ends open.
  const auto flood = [&] {
    std::deque<HandoverPeer> open;
    const auto end = std::chrono::steady_clock::now() + testing::kWaitLimit;
    while (!stop && made < 1'000'000 && std::chrono::steady_clock::now() < end) {
      auto peer = connect_handover(name);
      if (!peer.ok() || !*peer) continue;  // a full queue
      open.push_back(std::move(**peer));
      if (open.size() > 64) open.pop_front();
      ++made;
    }
  };
  std::vector<std::future<void>> flooding;
  for (int i = 0; i < 3; ++i) flooding.push_back(std::async(std::launch::async, flood));
  ASSERT_TRUE(testing::eventually([&] { return made >= 4 * kMaxAskers; }));
  ClaimOptions next;
  next.answer_limit = testing::kWaitLimit;
  std::vector<std::string> outcomes;
  for (int i = 0; i < 5; ++i) {
    auto start = claim(folder, next);
    outcomes.push_back(!start.ok() ? start.message() : start->handed_over ? "" : start->sentence);
  }
  stop = true;
  for (auto& f : flooding) f.get();
  EXPECT_EQ(outcomes, std::vector<std::string>(5, "")) << "sentences of starts not handed over";
  EXPECT_EQ(presented, 5);
}

// The relaunch after an update is a child of the launcher it replaces: it
// waits for that one to end rather than handing over to it.
TEST_F(DataFolderClaimTest, ARelaunchWaitsForTheLauncherItReplaces) {
  auto first = claim(folder);
  ASSERT_TRUE(first.ok() && first->claim);
  ClaimOptions relaunch;
  relaunch.parent = ::getpid();
  auto waiting = std::async(std::launch::async, [&] { return claim(folder, relaunch); });
  // Only a wrong start ends this soon; a right one waits for as long as the first runs.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  first->claim.reset();
  auto replaced = waiting.get();
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_TRUE(replaced->claim) << replaced->sentence;
  EXPECT_EQ(presented, 0);
}

}  // namespace
}  // namespace qx::startup
