#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "auth/ms_tokens.h"
#include "auth/token_schema.h"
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

// The keyring's items of the launcher: each one's "item" attribute and secret.
std::map<std::string, std::string> keyring_items() {
  const SecretSchema* schema = token_schema();
  std::map<std::string, std::string> out;
  GList* found = secret_password_search_sync(
      schema, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
      nullptr, "application", "quarrix-client", nullptr);
  for (GList* l = found; l != nullptr; l = l->next) {
    auto* item = SECRET_RETRIEVABLE(l->data);
    GHashTable* attributes = secret_retrievable_get_attributes(item);
    const auto* name = static_cast<const char*>(g_hash_table_lookup(attributes, "item"));
    gchar* secret = secret_password_lookup_sync(schema, nullptr, nullptr, "application",
                                                "quarrix-client", "item", name, nullptr);
    if (name != nullptr && secret != nullptr) out[name] = secret;
    secret_password_free(secret);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(found, g_object_unref);
  return out;
}

// Stored tokens that cannot be read stay in the keyring, under an item of their
// own, when a sign-in saves its tokens.
TEST(SecretService, UnreadableTokensAreSetAsideInTheKeyring) {
  auto vault = make_secret_service_vault();
  if (!vault) {
    if (std::getenv("QX_REQUIRE_SECRET_SERVICE")) FAIL() << "no Secret Service answered";
    GTEST_SKIP() << "no Secret Service on this session bus";
  }
  ASSERT_TRUE(vault->write(R"({"ms_old":{"damaged")").ok());
  MsTokenStore store(std::move(vault));
  const StoredMsTokens t{"ms", "refresh", "mc", 42};
  ASSERT_TRUE(store.save_ms_tokens("ms_new", t).ok());
  EXPECT_EQ(store.load_ms_tokens("ms_new"), t);
  const auto items = keyring_items();
  std::vector<std::string> aside;
  for (const auto& [name, secret] : items)
    if (name.starts_with("ms_tokens.corrupt-")) aside.push_back(secret);
  EXPECT_EQ(aside, std::vector<std::string>{R"({"ms_old":{"damaged")"});
  store.remove_ms_tokens("ms_new");
}

}  // namespace
}  // namespace qx::auth
