#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/ms_tokens.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::auth {
namespace {

// Runs for real under the keyring wrapper registered in CMake, which sets
// QX_REQUIRE_SECRET_SERVICE; elsewhere there may be no session bus.
TEST(SecretService, TokensLiveInTheKeyringNotInAFile) {
  auto vault = make_secret_service_vault();
  if (!vault) {
    if (std::getenv("QX_REQUIRE_SECRET_SERVICE")) FAIL() << "no Secret Service answered";
    GTEST_SKIP() << "no Secret Service on this session bus";
  }
  testing::TempDir dir;
  auto store = open_ms_token_store(dir.path());
  EXPECT_EQ(store->vault().describe(), "Secret Service");
  const StoredMsTokens t{"ms", "refresh", "mc", 42};
  ASSERT_TRUE(store->save_ms_tokens("ms_keyring", t).ok());
  EXPECT_EQ(store->load_ms_tokens("ms_keyring"), t);
  EXPECT_FALSE(fs::exists(dir / "ms_tokens.json"));
  store->remove_ms_tokens("ms_keyring");
  EXPECT_FALSE(store->load_ms_tokens("ms_keyring"));
}

}  // namespace
}  // namespace qx::auth
