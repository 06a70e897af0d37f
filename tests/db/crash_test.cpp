#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "db/app_db.h"
#include "store_fixture.h"

namespace qx::db {
namespace {

using testing::StoreTest;

// A process killed in the middle of a save never leaves a store that fails to read.
TEST_F(StoreTest, KillDuringSavesLeavesAReadableStore) {
  (void)open();
  std::mt19937 rng(12345);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto db = open_app_db(StoreEnv::system());
      if (!db) ::_exit(2);
      // Values of changing size, so that a torn write would show.
      for (int i = 0;; ++i)
        (void)kv_set(*db, "burst", std::string(static_cast<std::size_t>(i % 4096), 'x'));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << status;
    const auto text = fs::read_file(store_path());
    ASSERT_TRUE(text.ok()) << text.message();
    const auto data = store_data_from_json(*text);
    ASSERT_TRUE(data.ok()) << "round " << round << ": " << data.message();
    EXPECT_EQ(data->profiles.size(), 3u);
  }
}

}  // namespace
}  // namespace qx::db
