/*
 * Exercises the application store kept in one JSON file. On first start, opening seeds it with
 * three profiles. Each change is written through a .tmp file that is then moved, or copied, over
 * the store. The StoreTest fixture gives open(), env(), file_text() and write_store(), plus a
 * world_ whose temp_writes counter and now_ms clock the tests read. Swapping StoreEnv hooks such
 * as write_temp, move and copy simulates disk failures. Damaged, oversized or misplaced files are
 * renamed with a .corrupt-<now_ms> suffix and replaced. An unsaved change is either taken back or
 * kept in memory, depending on why the save failed.
 */
#include "db/app_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/accounts_list.h"
#include "db/kv_keys.h"
#include "db/profile_update.h"
#include "db/seed.h"
#include "store_fixture.h"

namespace qx::db {
namespace {

using testing::StoreTest;

// Only the id and the second argument vary. The second argument is what list_accounts orders by,
// as the ordering test below shows; the other fields are fixed filler.
AccountRecord account(const std::string& id, const std::string& last_used) {
  return AccountRecord{id, "offline", "u", "uuid", std::nullopt, false, last_used, "c"};
}

TEST_F(StoreTest, FirstStartWritesOnceAndSecondStartNotAtAll) {
  {
    AppDb db = open();
    // temp_writes counts calls to the temporary-file writer: one for seeding an empty store, and
    // none when a later open finds a valid file.
    EXPECT_EQ(world_->temp_writes, 1);
    const auto profiles = list_profiles(db);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].id, "prof-pvp");
    EXPECT_EQ(profiles[1].id, "prof-pvp-26-3");
    EXPECT_EQ(profiles[2].id, "prof-vanilla");
    EXPECT_EQ(profiles[0].gameDir, game_root() + "/profiles/pvp");
  }
  // Owner-only folder and file.
  struct stat st {};
  // The mode is masked with 0777 so file-type bits do not affect the comparison: 0700 for the
  // folder, 0600 for the file.
  ASSERT_EQ(::stat(store_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(store_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(store_path().string() + ".tmp"));

  // The second open must neither write nor alter a single byte of the file.
  const std::string first = file_text();
  AppDb again = open();
  EXPECT_EQ(world_->temp_writes, 1);
  EXPECT_EQ(file_text(), first);
  EXPECT_EQ(list_profiles(again).size(), 3u);
}

// One input is not JSON at all; the other parses but holds an account with only an id. Both must
// be renamed aside byte for byte and replaced by a freshly seeded store.
TEST_F(StoreTest, CorruptStoreIsKeptAsideAndReplaced) {
  for (const std::string& bad :
       {std::string("{"), std::string(R"({"accounts":[{"id":"x"}],"profiles":[],"kv":{}})")}) {
    write_store(bad);
    AppDb db = open();
    EXPECT_EQ(list_profiles(db).size(), 3u);
    const auto aside = store_path().string() + ".corrupt-" + std::to_string(world_->now_ms);
    EXPECT_EQ(fs::read_file(aside).value_or(""), bad);
    EXPECT_TRUE(store_data_from_json(file_text()).ok());
    // Advancing the clock gives the next iteration's aside file a different name, so the earlier
    // one cannot be mistaken for it.
    ++world_->now_ms;
  }
}

// A store past its bound, by its bytes or by what its values would take, is
// set aside unread as a damaged one is, and a fresh store is used; one within
// it is read whole.
TEST_F(StoreTest, AStorePastItsBoundIsKeptAsideAndReplaced) {
  {
    AppDb seeded = open();
    ASSERT_TRUE(kv_set(seeded, "kept", "yes").ok());
  }
  // The real store holds kept=yes. Its leading brace lets the large case splice content in right
  // after it and still form valid JSON.
  const std::string real = file_text();
  ASSERT_EQ(real.front(), '{');
  // Far under the cap in bytes, far past it in what the values would take.
  std::string empty_objects = R"({"unknown":[{})";
  while (empty_objects.size() < (3u << 20)) empty_objects += ",{}";
  // 3 << 20 is 3145728 bytes of ",{}", which is about a million empty objects. That is under the
  // byte cap but past what the reader accepts building.
  empty_objects += "]," + real.substr(1);
  // Trailing spaces keep the JSON valid while setting an exact size: real plus padding equals
  // kStoreFileCap and must be read, and one more byte must not.
  const struct {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"at its cap", real + std::string(kStoreFileCap - real.size(), ' '), true},
      {"a byte past it", real + std::string(kStoreFileCap - real.size() + 1, ' '), false},
      {"3 MB of empty objects", empty_objects, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_store(c.text);
    AppDb db = open();
    // Computed after open, with the clock unchanged, this is the name open would have used had it
    // set the file aside.
    const auto aside = store_path().string() + ".corrupt-" + std::to_string(world_->now_ms);
    EXPECT_EQ(kv_get(db, "kept"), c.read ? std::optional<std::string>("yes") : std::nullopt);
    EXPECT_EQ(fs::exists(aside), !c.read);
    if (!c.read) {
      EXPECT_TRUE(fs::read_file(aside).value_or("") == c.text);
      EXPECT_EQ(list_profiles(db).size(), 3u);
      EXPECT_TRUE(store_data_from_json(file_text()).ok());
    }
    ++world_->now_ms;
  }
}

// A change that would take the store past its bound is not written, so that
// the next start does not set the store aside, and it is taken back from
// memory, whichever operation made it: it alone is refused, and every change
// after it is saved. A change that a failed write left in memory stays.
TEST_F(StoreTest, AChangePastTheBoundIsTakenBackAndLaterChangesAreSaved) {
  // disk_full is shared by pointer so the test can flip it after opening. While it is true, the
  // wrapper returns ENOSPC without touching the file.
  StoreEnv e = env();
  auto disk_full = std::make_shared<bool>(false);
  e.write_temp = [disk_full, write = e.write_temp](const std::filesystem::path& p,
                                                   std::string_view b) -> Status {
    if (*disk_full) return os_error(ENOSPC);
    return write(p, b);
  };
  AppDb db = open_app_db(e).value();
  ASSERT_TRUE(upsert_account(db, account("a", "2024-05-01T10:00:00Z")).ok());
  *disk_full = true;
  ASSERT_FALSE(kv_set(db, "waiting", "1").ok());
  *disk_full = false;
  const StoreData before = db.lock().data();
  const std::string file_before = file_text();

  // One value of kStoreFileCap bytes pushes the serialized store past the cap whatever else it
  // holds.
  const std::string huge(kStoreFileCap, 'x');
  const ProfileRecord stored = list_profiles(db)[0];
  const struct {
    const char* what;
    std::function<Status()> change;
  } cases[] = {
      {"a key", [&] { return kv_set(db, "big", huge); }},
      {"the settings",
       [&] {
         LauncherSettings s = get_settings(db);
         s.defaultJavaPath = huge;
         return save_settings(db, s);
       }},
      {"a new account", [&] { return upsert_account(db, account("big", huge)); }},
      {"a stored account",
       [&] {
         bool found = false;
         return update_account(
             db, "a", [&](AccountRecord& a) { a.username = huge; }, found);
       }},
      {"a new profile",
       [&] {
         ProfileRecord p = stored;
         p.id = "prof-big";
         p.lastPlayedAt = huge;
         return upsert_profile(db, p);
       }},
      {"a stored profile",
       [&] {
         ProfileRecord p = stored;
         p.hudLayout = huge;
         return upsert_profile(db, p);
       }},
      {"a stored profile's field",
       [&]() -> Status {
         const auto r = update_profile(db, stored.id, [&](ProfileRecord& p) { p.jvmArgs = huge; });
         if (r.ok()) return ok();
         return r.error();
       }},
  };
  // Every kind of change must give the same refusal, leave memory equal to before, and leave the
  // file unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.change().message(),
              "The change is not saved: the store would be larger than it may be read back (15 "
              "MiB).");
    EXPECT_TRUE(db.lock().data() == before) << "taken back from memory";
    EXPECT_EQ(file_text(), file_before);
  }
  // The next successful save carries both the new key and the waiting value left by the failed
  // write, so the refusals did not discard that earlier change.
  ASSERT_TRUE(kv_set(db, "after", "1").ok());
  EXPECT_EQ(kv_get(db, "waiting"), "1");
  const auto saved = store_data_from_json(file_text());
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->kv.at("waiting"), "1");
  EXPECT_EQ(saved->kv.at("after"), "1");
}

TEST_F(StoreTest, AccountsListMostRecentFirstAndStable) {
  AppDb db = open();
  ASSERT_TRUE(upsert_account(db, account("may", "2024-05-01T10:00:00Z")).ok());
  ASSERT_TRUE(upsert_account(db, account("tie1", "2024-05-01T10:00:00Z")).ok());
  ASSERT_TRUE(upsert_account(db, account("june", "2024-06-01T10:00:00Z")).ok());
  ASSERT_TRUE(upsert_account(db, account("prefix", "2024-06-01T10:00:00")).ok());
  std::vector<std::string> ids;
  for (const auto& a : list_accounts(db)) ids.push_back(a.id);
  // Order is by the last-used text, descending, with ties kept in insertion order.
  // "2024-06-01T10:00:00" is a prefix of june's text, so it compares smaller and follows it.
  EXPECT_EQ(ids, (std::vector<std::string>{"june", "prefix", "may", "tie1"}));

  // The key order is pinned: accounts before activeAccountId, and createdAt first in each account.
  // The active id is null until its kv entry exists.
  const nlohmann::json result = accounts_list_value(db);
  EXPECT_EQ(result.begin().key(), "accounts");
  EXPECT_EQ(result["accounts"][0]["id"], "june");
  EXPECT_EQ(result["accounts"][0].begin().key(), "createdAt");
  EXPECT_TRUE(result["activeAccountId"].is_null());
  ASSERT_TRUE(kv_set(db, kv::kActiveAccountId, "may").ok());
  EXPECT_EQ(accounts_list_value(db)["activeAccountId"], "may");
}

// Replacing an existing id keeps its index, an unknown id is appended, and the file written at
// once holds the same list.
TEST_F(StoreTest, UpsertKeepsPositionAndAppendsNewIds) {
  AppDb db = open();
  ProfileRecord p = list_profiles(db)[1];
  p.name = "Renamed";
  ASSERT_TRUE(upsert_profile(db, p).ok());
  p.id = "prof-new";
  ASSERT_TRUE(upsert_profile(db, p).ok());
  const auto profiles = list_profiles(db);
  ASSERT_EQ(profiles.size(), 4u);
  EXPECT_EQ(profiles[1].name, "Renamed");
  EXPECT_EQ(profiles[1].id, "prof-pvp-26-3");
  EXPECT_EQ(profiles[3].id, "prof-new");
  // Written through at once.
  const auto stored = store_data_from_json(file_text());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->profiles, profiles);
}

// Removing the active profile moves the active id to prof-pvp-26-3, which is now the first
// profile. Removing an inactive account leaves the active id alone. Removing the active account
// sets it to an empty string rather than erasing it.
TEST_F(StoreTest, RemovingRepairsTheActiveId) {
  AppDb db = open();
  ASSERT_TRUE(kv_set(db, kv::kActiveProfileId, "prof-pvp").ok());
  ASSERT_TRUE(remove_profile(db, "prof-pvp").ok());
  EXPECT_EQ(kv_get(db, kv::kActiveProfileId), "prof-pvp-26-3");

  ASSERT_TRUE(upsert_account(db, account("a", "1")).ok());
  ASSERT_TRUE(upsert_account(db, account("b", "2")).ok());
  ASSERT_TRUE(kv_set(db, kv::kActiveAccountId, "a").ok());
  ASSERT_TRUE(remove_account(db, "b").ok());
  EXPECT_EQ(kv_get(db, kv::kActiveAccountId), "a");
  ASSERT_TRUE(remove_account(db, "a").ok());
  EXPECT_EQ(kv_get(db, kv::kActiveAccountId), "");
  // An unknown id still rewrites the file.
  const int writes = world_->temp_writes;
  ASSERT_TRUE(remove_account(db, "nobody").ok());
  EXPECT_EQ(world_->temp_writes, writes + 1);
}

// Unparseable settings text reads as the defaults but stays stored as it was until save_settings
// replaces it.
TEST_F(StoreTest, SettingsFallBackToDefaultsWithoutWritingBack) {
  AppDb db = open();
  ASSERT_TRUE(kv_set(db, kv::kSettings, "not json").ok());
  EXPECT_EQ(get_settings(db), default_settings());
  EXPECT_EQ(kv_get(db, kv::kSettings), "not json");
  LauncherSettings s = default_settings();
  s.defaultRamMb = 6144;
  ASSERT_TRUE(save_settings(db, s).ok());
  EXPECT_EQ(get_settings(db), s);
}

TEST_F(StoreTest, FailedTemporaryWriteKeepsTheChangeInMemory) {
  StoreEnv e = env();
  // The store file exists with the working env before db2 opens the same path with the failing
  // writer.
  AppDb db = open_app_db(e).value();
  const std::string before = file_text();
  // Simulates the folder denying writes (the tests may run as root).
  auto blocked = std::make_shared<bool>(true);
  StoreEnv failing = e;
  // The wrapper writes half the bytes before reporting ENOSPC. The store must remove that partial
  // .tmp, leave the real file unchanged, and keep the value in memory for the next successful
  // save.
  failing.write_temp = [blocked, w = e.write_temp](const std::filesystem::path& p,
                                                   std::string_view b) -> Status {
    if (!*blocked) return w(p, b);
    // A disk that fills up part-way through the temporary file.
    (void)w(p, b.substr(0, b.size() / 2));
    return os_error(ENOSPC);
  };
  AppDb db2 = open_app_db(failing).value();
  const auto r = kv_set(db2, "key", "value");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "The change is not saved: could not write " + store_path().string() +
                             ".tmp: No space left on device (os error 28)");
  EXPECT_EQ(kv_get(db2, "key"), "value");
  EXPECT_EQ(file_text(), before);
  EXPECT_FALSE(fs::exists(store_path().string() + ".tmp"));
  *blocked = false;
  ASSERT_TRUE(kv_set(db2, "other", "x").ok());
  EXPECT_NE(file_text().find("\"key\": \"value\""), std::string::npos);
  (void)db;
}

// EXDEV is what a rename across file systems reports, so the save copies the .tmp over the store
// and removes it. If the copy also fails, the message says "could not replace" and the file gets
// none of the change.
TEST_F(StoreTest, MoveFallsBackToCopyAndADoubleFailureIsReported) {
  StoreEnv e = env();
  e.move = [](const std::filesystem::path&, const std::filesystem::path&) -> Status {
    return os_error(EXDEV);
  };
  AppDb db = open_app_db(e).value();
  ASSERT_TRUE(kv_set(db, "copied", "1").ok());
  EXPECT_NE(file_text().find("\"copied\": \"1\""), std::string::npos);
  EXPECT_FALSE(fs::exists(store_path().string() + ".tmp"));

  e.copy = [](const std::filesystem::path&, const std::filesystem::path&) -> Status {
    return os_error(ENOSPC);
  };
  AppDb broken = open_app_db(e).value();
  const auto r = kv_set(broken, "lost", "1");
  EXPECT_EQ(r.message(), "The change is not saved: could not replace " + store_path().string() +
                             ": No space left on device (os error 28)");
  EXPECT_EQ(file_text().find("lost"), std::string::npos);
  EXPECT_FALSE(fs::exists(store_path().string() + ".tmp"));
}

// A save cut short by a kill leaves its temporary file; the next start removes it.
TEST_F(StoreTest, ATemporaryFileAKilledSaveLeftIsRemovedAtOpen) {
  // A half-written .tmp is planted after a good save; reopening must read the real store and
  // delete the leftover.
  AppDb db = open();
  ASSERT_TRUE(kv_set(db, "kept", "1").ok());
  ASSERT_TRUE(fs::write_file(store_path().string() + ".tmp", "{\"half").ok());
  AppDb again = open();
  EXPECT_EQ(kv_get(again, "kept"), "1");
  EXPECT_FALSE(fs::exists(store_path().string() + ".tmp"));
}

// With every temporary write failing, the seed save fails, and open_app_db returns that error
// instead of a store.
TEST_F(StoreTest, FirstStartFailsWithTheSaveError) {
  StoreEnv e = env();
  e.write_temp = [](const std::filesystem::path&, std::string_view) -> Status {
    return os_error(EROFS);
  };
  const auto db = open_app_db(e);
  EXPECT_EQ(db.message(), "The change is not saved: could not write " + store_path().string() +
                              ".tmp: Read-only file system (os error 30)");
}

// No save makes a folder at the temporary name, and every save fails on one,
// naming it: the next start keeps it aside as a damaged store is, and saves
// again. A link there is removed as a leftover file is; what it names stays.
TEST_F(StoreTest, AFolderAtTheTemporaryNameIsSetAsideAtOpen) {
  // A folder at the .tmp path makes writes fail with EISDIR naming that path. Reopening renames
  // the folder aside with its contents intact, and later saves succeed.
  AppDb db = open();
  ASSERT_TRUE(kv_set(db, "kept", "1").ok());
  const std::filesystem::path tmp = store_path().string() + ".tmp";
  ASSERT_TRUE(fs::create_dirs(tmp).ok());
  ASSERT_TRUE(fs::write_file(tmp / "inside", "mine").ok());
  EXPECT_EQ(kv_set(db, "lost", "1").message(), "The change is not saved: could not write " +
                                                   tmp.string() + ": Is a directory (os error 21)");

  AppDb again = open();
  ASSERT_TRUE(kv_set(again, "saved", "1").ok());
  EXPECT_EQ(kv_get(again, "kept"), "1");
  const std::filesystem::path aside = tmp.string() + ".corrupt-" + std::to_string(world_->now_ms);
  EXPECT_EQ(fs::read_file(aside / "inside").value_or(""), "mine");
  EXPECT_FALSE(fs::exists(tmp));

  // A symlink at .tmp is unlinked, not followed. The folder it names survives, and the store
  // folder ends holding just the store and the renamed folder.
  const std::filesystem::path elsewhere = home_.path() / "elsewhere";
  ASSERT_TRUE(fs::create_dirs(elsewhere).ok());
  ASSERT_EQ(::symlink(elsewhere.c_str(), tmp.c_str()), 0);
  AppDb third = open();
  ASSERT_TRUE(kv_set(third, "saved", "2").ok());
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(fs::is_dir(elsewhere));
  EXPECT_EQ(qx::testing::names_in(store_dir()).size(), 2u) << "the store and the one set aside";
}

// Copying an AppDb shares the underlying store, so a write through one handle shows through the
// other.
TEST_F(StoreTest, HandlesShareOneStore) {
  AppDb a = open();
  AppDb b = a;
  ASSERT_TRUE(kv_set(a, "k", "v").ok());
  EXPECT_EQ(kv_get(b, "k"), "v");
}

}  // namespace
}  // namespace qx::db
