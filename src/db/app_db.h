#pragma once
// The store: one JSON document read at start-up, kept in memory behind one
// lock, and written whole on every change before the lock is released. A
// command changes a record in one operation under that lock, on the record as
// it stands then: a copy read before its work is never written back, so it
// takes back no one else's change and brings back no removed record.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/launcher_settings.h"
#include "db/store_data.h"
#include "db/store_env.h"
#include "platform/result.h"

namespace qx::db {

inline constexpr const char* kStoreFileName = "quarrix-client-db.json";
// The store file's bound (json::within_own_file_bound), chosen against what
// the bounds of value_bounds.h let a store reach, in the file form:
//   a profile whose texts all stand at their bounds with the most escapes
//   they allow (a control character takes six bytes): about 100 KiB;
//   its HUD layout at its bounds (256 KiB as compact text), shaped so that
//   nearly each of its 8192 values is a line of its own, deeply indented:
//   about 525 KiB more, so under 640 KiB a profile. One the page makes, its
//   own layout included, takes about 15 KiB;
//   accounts, settings, the active ids, the ignore flags and a full telemetry
//   queue at their bounds: under 1 MiB together.
// So 20 profiles at every bound at once, or some 850 ordinary ones, take
// under 14 MiB (tests/db/store_cap_test.cpp). Reading the cap's worth takes
// at most 241 MiB for its tree, within the 256 MiB any one input may take
// (16 MiB would not be). A file past it is set aside at start as a damaged one
// is; a change that would take the store past it is refused and taken back
// (AppDb::Locked::save), so that it can lock nothing else.
inline constexpr std::uint64_t kStoreFileCap = 15ull << 20;

class AppDb {
 public:
  AppDb(std::filesystem::path path, StoreData data, StoreEnv env);

  const std::filesystem::path& path() const { return path_; }
  const StoreEnv& env() const { return *env_; }

  // Exclusive access to the data for one operation, until the handle goes.
  // (Copies of an AppDb share the data and its lock.)
  class Locked {
   public:
    Locked(Locked&&) = default;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;
    ~Locked();

    const StoreData& data() const { return *data_; }
    // The data to change. The first call of an operation keeps a copy of the
    // data as it stood, for save() to take the change back.
    StoreData& change();
    // Writes the data as it stands now (the lock is still held). A change
    // that would take the store past kStoreFileCap is refused and taken back
    // from memory: left there, it would go with every later save and have
    // each refused too. A write that fails (a full disk) keeps the change in
    // memory, for a later save that may succeed.
    Status save();

   private:
    friend class AppDb;
    Locked(const AppDb& db, std::unique_lock<std::mutex> lock, StoreData* data)
        : db_(&db), lock_(std::move(lock)), data_(data) {}
    const AppDb* db_;
    std::unique_lock<std::mutex> lock_;
    StoreData* data_;
    std::optional<StoreData> before_;  // the data before change(), until save()
  };
  Locked lock() const;

 private:
  struct Shared {
    std::mutex mu;
    StoreData data;
  };
  std::filesystem::path path_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const StoreEnv> env_;
};

// Opens the store under `app_data_dir` and brings it into shape (`seed_and_migrate`).
Result<AppDb> open_app_db(StoreEnv env = StoreEnv::system());
// The same at an explicit path (the folder must exist).
Result<AppDb> open_app_db_at(const std::filesystem::path& path, StoreEnv env);

// The file form of `data`; refused past kStoreFileCap's bound, since the next
// start would set such a store aside.
Result<std::string> store_file_text(const StoreData& data);
// Writes a file form: the temporary file "<path>.tmp", then moved over `path`
// (copied over it when the move fails). A failure names the file it failed on.
Status write_store_file(const std::filesystem::path& path, const std::string& text,
                        const StoreEnv& env);
// Both in one.
Status save_store(const std::filesystem::path& path, const StoreData& data, const StoreEnv& env);

LauncherSettings get_settings(const AppDb& db);
Status save_settings(const AppDb& db, const LauncherSettings& settings);
std::optional<std::string> kv_get(const AppDb& db, const std::string& key);
Status kv_set(const AppDb& db, const std::string& key, const std::string& value);
// Every pair in order, in one operation with one save.
Status kv_set_all(const AppDb& db, const std::vector<std::pair<std::string, std::string>>& entries);
// Most recently used first; ties keep store order.
std::vector<AccountRecord> list_accounts(const AppDb& db);
std::vector<ProfileRecord> list_profiles(const AppDb& db);
// The stored profile with this id in data held under the store's lock, else null.
ProfileRecord* stored_profile(StoreData& data, std::string_view id);
const ProfileRecord* stored_profile(const StoreData& data, std::string_view id);
// The settings in data held under the store's lock (the defaults when none
// can be read), and their replacement there.
LauncherSettings settings_in(const StoreData& data);
void set_settings_in(StoreData& data, const LauncherSettings& settings);
// Whether the store file can hold the profile: its HUD layout must not be
// nested deeper than the store's reader takes.
Status check_storable(const ProfileRecord& profile);
Status upsert_account(const AppDb& db, const AccountRecord& account);
// Changes the stored account with this id in place, under the store's lock,
// and saves; nothing when no such account is stored (a removed account stays
// removed). `found` tells which.
Status update_account(const AppDb& db, const std::string& id,
                      const std::function<void(AccountRecord&)>& change, bool& found);
// A stored profile keeps its play time (db/play_time.h); a new one starts with
// the given one. For records that are new: a command that changes a stored
// profile goes through update_profile (db/profile_update.h).
Status upsert_profile(const AppDb& db, const ProfileRecord& profile);
Status remove_account(const AppDb& db, const std::string& id);
Status remove_profile(const AppDb& db, const std::string& id);
// The same in data held under the store's lock: the profile goes, and the
// active profile becomes the first one left when it was this one.
void remove_profile_in(StoreData& data, const std::string& id);

}  // namespace qx::db
