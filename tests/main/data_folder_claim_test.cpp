#include "main/startup/data_folder_claim.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::startup {
namespace {

namespace stdfs = std::filesystem;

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
