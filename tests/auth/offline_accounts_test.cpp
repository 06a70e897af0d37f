/*
 * Checks offline sign-in against a database that the StoreTest fixture opens for each test.
 * add_offline_account trims and validates the name, derives a uuid and an id, reuses an existing
 * offline row whose name matches ignoring letter case, and makes the account active, stamping the
 * row with the clock's text. The last test reads the list through accounts_list_value and removes
 * accounts with accounts_remove, which also takes the token store.
 */
#include "auth/offline_accounts.h"

#include <gtest/gtest.h>

#include "db/accounts_list.h"
#include "db/kv_keys.h"
#include "db/store_fixture.h"

namespace qx::auth {
namespace {

class OfflineAccounts : public db::testing::StoreTest {
 protected:
  // Every call returns the same text, so createdAt and lastUsedAt can be compared with exact
  // strings.
  std::function<std::string()> clock(std::string text) {
    return [text] { return text; };
  }
};

// Length is checked before characters: "éé" is four bytes, so it passes the length rule and fails
// the character one, while nine é make eighteen bytes and fail on length.
TEST_F(OfflineAccounts, NameRulesLengthInBytesBeforeCharacters) {
  auto db = open();
  struct Case {
    std::string name;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"  abc  ", nullptr},
      {"Ab_9", nullptr},
      {"ab", "Minecraft usernames must be between 3 and 16 characters."},
      {"abcdefghijklmnopq", "Minecraft usernames must be between 3 and 16 characters."},
      {" \u3000 ", "Minecraft usernames must be between 3 and 16 characters."},
      {"a b", "Usernames may only contain letters (A-Z), numbers (0-9), and underscores (_)."},
      {"éé", "Usernames may only contain letters (A-Z), numbers (0-9), and underscores (_)."},
      {"ééééééééé", "Minecraft usernames must be between 3 and 16 characters."},
  };
  for (const auto& c : cases) {
    // Every case runs on the same database, so the accepted names accumulate.
    const auto r = add_offline_account(db, c.name, clock("2024-06-01T10:00:00+00:00"));
    if (c.error)
      EXPECT_EQ(r.message(), c.error) << c.name;
    else
      EXPECT_TRUE(r.ok()) << c.name;
  }
  EXPECT_EQ(db::list_accounts(db).size(), 2u);  // abc and Ab_9; failures changed nothing
}

TEST_F(OfflineAccounts, OfflineIdentityAndReuseAcrossLetterCase) {
  auto db = open();
  const auto first = add_offline_account(db, "  abc ", clock("2024-06-01T10:00:00+00:00"));
  ASSERT_TRUE(first.ok());
  // The id is "offline_" followed by the uuid's first sixteen hex digits with the dashes dropped:
  // 3d5cec06-bd15-31fa gives 3d5cec06bd1531fa.
  EXPECT_EQ(first->id, "offline_3d5cec06bd1531fa");
  EXPECT_EQ(first->uuid, "3d5cec06-bd15-31fa-982f-5dac8c06f1c7");
  EXPECT_EQ(first->username, "abc");
  EXPECT_FALSE(first->hasMinecraftEntitlement);
  EXPECT_FALSE(first->skinUrl);

  // A Microsoft account with the same name is never reused.
  db::AccountRecord ms = *first;
  ms.id = "ms_x";
  ms.type = "microsoft";
  ms.username = "ABC";
  // Even a later lastUsedAt than the offline row's does not make this row the one reused.
  ms.lastUsedAt = "2030-01-01T00:00:00+00:00";
  ASSERT_TRUE(db::upsert_account(db, ms).ok());

  const auto again = add_offline_account(db, "ABC", clock("2024-06-02T10:00:00+00:00"));
  ASSERT_TRUE(again.ok());
  // The offline row of "abc" is reused: its id, uuid and createdAt stay, while username takes the
  // new letter case and lastUsedAt the new clock.
  EXPECT_EQ(again->id, "offline_3d5cec06bd1531fa");
  EXPECT_EQ(again->uuid, first->uuid);
  EXPECT_EQ(again->username, "ABC");
  EXPECT_EQ(again->createdAt, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(again->lastUsedAt, "2024-06-02T10:00:00+00:00");
  EXPECT_EQ(db::list_accounts(db).size(), 2u);
  EXPECT_EQ(db::kv_get(db, db::kv::kActiveAccountId), "offline_3d5cec06bd1531fa");

  // A fresh ABC elsewhere would get its own identity.
  EXPECT_EQ(offline_account_id("87742d79-bbe2-30f8-880d-af21d84145ec"), "offline_87742d79bbe230f8");
}

TEST_F(OfflineAccounts, ListSetActiveAndRemove) {
  auto db = open();
  EXPECT_EQ(db::accounts_list_value(db).dump(), R"({"accounts":[],"activeAccountId":null})");
  // An active id that names no account is listed unchanged.
  ASSERT_TRUE(db::kv_set(db, db::kv::kActiveAccountId, "nobody").ok());
  EXPECT_EQ(db::accounts_list_value(db)["activeAccountId"], "nobody");

  const auto a = add_offline_account(db, "abc", clock("2024-06-01T10:00:00+00:00"));
  ASSERT_TRUE(a.ok());
  const auto listed = db::accounts_list_value(db);
  ASSERT_EQ(listed["accounts"].size(), 1u);
  // Value form: keys in byte order.
  EXPECT_EQ(listed["accounts"][0].begin().key(), "createdAt");
  EXPECT_EQ(listed["activeAccountId"], a->id);

  qx::testing::TempDir tokens_dir;
  MsTokenStore tokens(make_file_vault(tokens_dir.path()));
  ASSERT_TRUE(tokens.save_ms_tokens("ms_other", {"a", "r", "m", 1}).ok());
  // An unknown id is not an error.
  ASSERT_TRUE(accounts_remove(db, tokens, "no-such-id").ok());
  EXPECT_TRUE(tokens.load_ms_tokens("ms_other"));  // untouched
  ASSERT_TRUE(accounts_remove(db, tokens, a->id).ok());
  // Removing the active account leaves activeAccountId as an empty string, not the null of a
  // database that never had one.
  EXPECT_EQ(db::accounts_list_value(db).dump(), R"({"accounts":[],"activeAccountId":""})");
}

}  // namespace
}  // namespace qx::auth
