/*
 * Runs the Discord IPC client against a fake Discord listening on Unix sockets in a temporary
 * folder, and checks the frames it writes and how it handles the replies. Each test starts a
 * FakeDiscord on a discord-ipc-N socket before calling connect, then inspects the frames the fake
 * recorded. Covered here are the handshake, activity frames with counting nonces, the closing
 * frame, reply size limits, peers that go away or stay silent, and a socket owned by another user.
 */
#include "discord_rpc/discord_ipc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "discord_rpc/fake_discord.h"
#include "support/loopback_limit.h"
#include "support/temp_dir.h"

namespace qx::discord_rpc {
namespace {

using testing::FakeDiscord;
using testing::frame_bytes;
using testing::RawFrame;

constexpr const char* kId = "1234567890123456";

class DiscordIpcTest : public ::testing::Test {
 protected:
  DiscordIpcTest() {
    // The first folder does not exist, so finding a socket means going on to the temporary folder.
    settings_.folders = {dir_.path() / "none", dir_.path()};
    // The fake answers from a thread of this process, late on a loaded machine.
    settings_.exchange_limit = qx::testing::kLoopbackLimit;
    settings_.site = SiteConfig::from_url("https://quarrix-client.example");
  }
  // Socket paths are named discord-ipc-<n> inside the temporary folder.
  std::filesystem::path socket(int n) const {
    return dir_.path() / ("discord-ipc-" + std::to_string(n));
  }

  qx::testing::TempDir dir_;
  IpcSettings settings_;
};

TEST_F(DiscordIpcTest, ConnectsOnTheFirstSocketThatAnswersWithTheHandshake) {
  // Only number 3 is served, so the client must find a socket that is not the first number.
  FakeDiscord discord(socket(3));
  auto connection = connect_discord_ipc(kId, settings_);
  ASSERT_TRUE(connection.has_value());
  EXPECT_EQ(connection->app_id, kId);
  ASSERT_TRUE(discord.wait_for_frames(1));
  EXPECT_EQ(frame_bytes(discord.frames()[0].opcode, discord.frames()[0].body),
            frame_bytes(0, R"({"client_id":"1234567890123456","v":1})"));

  // Two sends make frames 1 and 2, whose nonces go on from qrx-2 to qrx-3.
  ASSERT_TRUE(send_discord_activity(*connection, DiscordActivity::launcher(), settings_).ok());
  ASSERT_TRUE(send_discord_activity(*connection, DiscordActivity::launcher(), settings_).ok());
  close_discord_ipc(std::move(*connection));
  ASSERT_TRUE(discord.wait_for_frames(4));
  const auto frames = discord.frames();
  EXPECT_EQ(frames[1].opcode, 1u);
  EXPECT_NE(frames[1].body.find(R"("nonce":"qrx-2")"), std::string::npos);
  EXPECT_NE(frames[2].body.find(R"("nonce":"qrx-3")"), std::string::npos);
  // Opcode 2 and length 2 as four-byte little-endian words, then the body {}, ten bytes in all;
  // the explicit length keeps the embedded zero bytes.
  EXPECT_EQ(frame_bytes(frames[3].opcode, frames[3].body),
            std::string("\x02\0\0\0\x02\0\0\0{}", 10));
}

TEST_F(DiscordIpcTest, NoSocketMeansNoConnection) {
  EXPECT_FALSE(connect_discord_ipc(kId, settings_).has_value());
}

TEST_F(DiscordIpcTest, ReplySizesAndBytes) {
  const struct {
    const char* name;
    std::string reply;
    bool ok;
  } cases[] = {
      {"1 MiB body", frame_bytes(1, std::string(1048576, 'x')), true},
      {"1 MiB + 1 announced", frame_bytes(1, "", 1048577), false},
      {"invalid UTF-8", frame_bytes(1, "{\"x\":\"\xFF\xFE\"}"), true},
  };
  // Each case makes a fresh fake on socket 0: a body of exactly 1048576 bytes passes, one
  // announcing 1048577 fails with "RPC frame too large", and bytes that are not UTF-8 still count
  // as success.
  for (const auto& c : cases) {
    // The handshake is answered normally; the activity gets the case's reply.
    FakeDiscord discord(socket(0), [&](const RawFrame& f) -> std::optional<std::string> {
      return f.opcode == 0 ? FakeDiscord::ready(f) : std::optional<std::string>(c.reply);
    });
    auto connection = connect_discord_ipc(kId, settings_);
    ASSERT_TRUE(connection.has_value()) << c.name;
    const Status sent = send_discord_activity(*connection, DiscordActivity::launcher(), settings_);
    EXPECT_EQ(sent.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(sent.message(), "RPC frame too large");
    }
    close_discord_ipc(std::move(*connection));
  }
}

TEST_F(DiscordIpcTest, AGonePeerOrASilentOneIsAFailureNotAHang) {
  {
    // The peer closes after the handshake: the send fails without SIGPIPE.
    FakeDiscord discord(socket(1), [](const RawFrame& f) -> std::optional<std::string> {
      if (f.opcode == 0) return FakeDiscord::ready(f);
      return std::nullopt;
    });
    auto connection = connect_discord_ipc(kId, settings_);
    ASSERT_TRUE(connection.has_value());
    EXPECT_FALSE(send_discord_activity(*connection, DiscordActivity::launcher(), settings_).ok());
    EXPECT_FALSE(send_discord_activity(*connection, DiscordActivity::launcher(), settings_).ok());
  }
  {
    // It takes the handshake and keeps the connection open without a word: only
    // the exchange limit ends the wait for its answer.
    FakeDiscord silent(socket(2), [](const RawFrame&) { return std::optional<std::string>(""); });
    // Shortened so the silent peer fails the connect after 300 ms.
    settings_.exchange_limit = std::chrono::milliseconds(300);
    EXPECT_FALSE(connect_discord_ipc(kId, settings_).has_value());
    ASSERT_TRUE(silent.wait_for_frames(1));
    EXPECT_EQ(silent.frames()[0].opcode, 0u);
  }
}

TEST_F(DiscordIpcTest, ASocketServedByAnotherUserIsSkipped) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
  // Opens the folder so the child running as user 65534 can create its socket there.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    FakeDiscord other(socket(0));
    (void)::write(ready[1], "r", 1);
    for (;;) ::pause();  // until the parent kills it
    ::_exit(0);
  }
  ::close(ready[1]);  // a child that failed to listen ends the read
  char c;
  // Blocks until the child listens; if the child exits first, the read returns 0 and the assertion
  // fails.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // A socket that another user serves must be refused, so no connection is made.
  EXPECT_FALSE(connect_discord_ipc(kId, settings_).has_value());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
}

}  // namespace
}  // namespace qx::discord_rpc
