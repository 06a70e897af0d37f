#include "db/app_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "db/game_root.h"
#include "db/kv_keys.h"
#include "db/seed.h"
#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/json/depth.h"
#include "platform/json/parse.h"

namespace qx::db {

AppDb::AppDb(std::filesystem::path path, StoreData data, StoreEnv env)
    : path_(std::move(path)),
      shared_(std::make_shared<Shared>()),
      env_(std::make_shared<const StoreEnv>(std::move(env))) {
  shared_->data = std::move(data);
}

AppDb::Locked AppDb::lock() const {
  return Locked(*this, std::unique_lock<std::mutex>(shared_->mu), &shared_->data);
}

AppDb::Locked::~Locked() {
  if (!lock_.owns_lock()) return;  // moved from
  lock_.unlock();
  if (db_->env().released) db_->env().released();
}

StoreData& AppDb::Locked::change() {
  if (!before_) before_ = *data_;
  return *data_;
}

Status AppDb::Locked::save() {
  std::optional<StoreData> before = std::exchange(before_, std::nullopt);
  auto text = store_file_text(*data_);
  if (!text.ok()) {
    if (before) *data_ = std::move(*before);
    return text.error();
  }
  return write_store_file(db_->path(), *text, db_->env());
}

namespace {

// An unreadable store is kept aside rather than overwritten by the first save,
// so that a damaged file can still be recovered by hand.
void keep_aside(const std::filesystem::path& path, const StoreEnv& env) {
  (void)fs::set_aside(path, time::unix_millis(env.now()));
}

}  // namespace

Result<std::string> store_file_text(const StoreData& data) {
  std::string text = store_data_to_file_text(data);
  if (!json::within_own_file_bound(text, kStoreFileCap))
    return err("The change is not saved: the store would be larger than it may be read back (" +
               std::to_string(kStoreFileCap >> 20) + " MiB).");
  return text;
}

Status save_store(const std::filesystem::path& path, const StoreData& data, const StoreEnv& env) {
  return write_store_file(path, QX_TRY(store_file_text(data)), env);
}

Status write_store_file(const std::filesystem::path& path, const std::string& text,
                        const StoreEnv& env) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  // A write that fails part-way (a full disk) leaves nothing behind either.
  if (Status written = env.write_temp(tmp, text); !written) {
    (void)fs::remove_file(tmp);
    return err("The change is not saved: could not write " + path_text(tmp) + ": " +
               written.message());
  }
  Status placed = env.move(tmp, path);
  if (!placed) placed = env.copy(tmp, path);
  (void)fs::remove_file(tmp);
  // Both the move and the copy failed: the file still holds the old data.
  if (!placed)
    return err("The change is not saved: could not replace " + path_text(path) + ": " +
               placed.message());
  (void)fs::fsync_dir(path.parent_path());
  return ok();
}

Result<AppDb> open_app_db(StoreEnv env) {
  return open_app_db_at(app_data_dir() / kStoreFileName, std::move(env));
}

Result<AppDb> open_app_db_at(const std::filesystem::path& path, StoreEnv env) {
  // What a save cut short by a kill or a crash left; the store itself is whole.
  // No save makes a folder there, and every save would fail on one: it is
  // kept aside as a damaged store is.
  const std::filesystem::path tmp = path.string() + ".tmp";
  if (::unlink(tmp.c_str()) != 0 && errno == EISDIR) keep_aside(tmp, env);
  StoreData data;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // Past its bound, a store is read no further than the cap.
    const auto text = fs::read_file_capped(path, kStoreFileCap);
    std::optional<StoreData> parsed;
    if (text && json::within_own_file_bound(*text, kStoreFileCap))
      if (auto read = store_data_from_json(*text)) parsed = std::move(*read);
    if (parsed)
      data = std::move(*parsed);
    else
      keep_aside(path, env);
  }
  AppDb db(path, std::move(data), std::move(env));
  QX_TRY(seed_and_migrate(db));
  return db;
}

LauncherSettings get_settings(const AppDb& db) {
  auto locked = db.lock();
  return settings_in(locked.data());
}

Status save_settings(const AppDb& db, const LauncherSettings& settings) {
  return kv_set(db, kv::kSettings, launcher_settings_to_text(settings));
}

LauncherSettings settings_in(const StoreData& data) {
  const auto it = data.kv.find(kv::kSettings);
  if (it == data.kv.end()) return default_settings();
  auto settings = launcher_settings_from_json(it->second);
  if (!settings) return default_settings();
  return std::move(*settings);
}

void set_settings_in(StoreData& data, const LauncherSettings& settings) {
  data.kv[kv::kSettings] = launcher_settings_to_text(settings);
}

std::optional<std::string> kv_get(const AppDb& db, const std::string& key) {
  auto locked = db.lock();
  const auto& kvs = locked.data().kv;
  const auto it = kvs.find(key);
  if (it == kvs.end()) return std::nullopt;
  return it->second;
}

Status kv_set(const AppDb& db, const std::string& key, const std::string& value) {
  return kv_set_all(db, {{key, value}});
}

Status kv_set_all(const AppDb& db,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  auto locked = db.lock();
  KvMap& kvs = locked.change().kv;
  for (const auto& [key, value] : entries) kvs[key] = value;
  return locked.save();
}

std::vector<AccountRecord> list_accounts(const AppDb& db) {
  auto locked = db.lock();
  std::vector<AccountRecord> out = locked.data().accounts;
  std::stable_sort(out.begin(), out.end(), [](const AccountRecord& a, const AccountRecord& b) {
    return a.lastUsedAt > b.lastUsedAt;  // byte order; the shorter of two equal prefixes is smaller
  });
  return out;
}

std::vector<ProfileRecord> list_profiles(const AppDb& db) {
  auto locked = db.lock();
  return locked.data().profiles;
}

namespace {

template <typename Data>
auto first_profile(Data& data, std::string_view id) -> decltype(&data.profiles.front()) {
  const auto it = std::find_if(data.profiles.begin(), data.profiles.end(),
                               [&](const ProfileRecord& p) { return p.id == id; });
  return it == data.profiles.end() ? nullptr : &*it;
}

}  // namespace

ProfileRecord* stored_profile(StoreData& data, std::string_view id) {
  return first_profile(data, id);
}

const ProfileRecord* stored_profile(const StoreData& data, std::string_view id) {
  return first_profile(data, id);
}

namespace {

template <typename T>
void upsert(std::vector<T>& list, const T& record) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const T& r) { return r.id == record.id; });
  if (it != list.end())
    *it = record;
  else
    list.push_back(record);
}

template <typename T>
void remove_with_active(std::vector<T>& list, KvMap& kvs, const char* active_key,
                        const std::string& id) {
  std::erase_if(list, [&](const T& r) { return r.id == id; });
  const auto it = kvs.find(active_key);
  if (it != kvs.end() && it->second == id) it->second = list.empty() ? "" : list.front().id;
}

}  // namespace

Status check_storable(const ProfileRecord& profile) {
  // A profile sits two levels down in the store file (its object, in the
  // "profiles" array); a value the store's reader would refuse must never be
  // written, or the next start sets the whole store aside.
  if (json::value_depth(profile.hudLayout) + 3 > json::kMaxDepth)
    return err("The HUD layout is nested too deeply to be saved.");
  return ok();
}

Status upsert_account(const AppDb& db, const AccountRecord& account) {
  auto locked = db.lock();
  upsert(locked.change().accounts, account);
  return locked.save();
}

Status update_account(const AppDb& db, const std::string& id,
                      const std::function<void(AccountRecord&)>& change, bool& found) {
  auto locked = db.lock();
  const auto& accounts = locked.data().accounts;
  const auto it = std::find_if(accounts.begin(), accounts.end(),
                               [&](const AccountRecord& a) { return a.id == id; });
  found = it != accounts.end();
  if (!found) return ok();
  change(locked.change().accounts[static_cast<std::size_t>(it - accounts.begin())]);
  return locked.save();
}

Status upsert_profile(const AppDb& db, const ProfileRecord& profile) {
  QX_TRY(check_storable(profile));
  auto locked = db.lock();
  if (ProfileRecord* stored = stored_profile(locked.change(), profile.id)) {
    // The play time grows only through add_play_time: a copy read before a
    // game ended must not take back what its end added.
    const std::uint64_t played = stored->playTimeSeconds;
    *stored = profile;
    stored->playTimeSeconds = played;
  } else {
    locked.change().profiles.push_back(profile);
  }
  return locked.save();
}

Status remove_account(const AppDb& db, const std::string& id) {
  auto locked = db.lock();
  StoreData& data = locked.change();
  remove_with_active(data.accounts, data.kv, kv::kActiveAccountId, id);
  return locked.save();
}

Status remove_profile(const AppDb& db, const std::string& id) {
  auto locked = db.lock();
  remove_profile_in(locked.change(), id);
  return locked.save();
}

void remove_profile_in(StoreData& data, const std::string& id) {
  remove_with_active(data.profiles, data.kv, kv::kActiveProfileId, id);
}

}  // namespace qx::db
