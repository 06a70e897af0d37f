#include "db/settings_ops.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "db/game_root.h"
#include "db/seed.h"
#include "db/value_bounds.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::db {

Result<LauncherSettings> merge_settings(const AppDb& db, const nlohmann::json& patch) {
  // Merged into the settings as they stand, in one store operation: a patch
  // changes only its own keys, also beside another save.
  auto locked = db.lock();
  const LauncherSettings stored = settings_in(locked.data());
  nlohmann::json merged = launcher_settings_to_value(stored);
  if (patch.is_object())
    for (auto it = patch.begin(); it != patch.end(); ++it) merged[it.key()] = it.value();
  LauncherSettings settings = QX_TRY(launcher_settings_from_value(merged));
  // A relative game folder would resolve against wherever the launcher was
  // started from, and downloads would land there.
  QX_TRY(check_settings_change(stored, settings));
  set_settings_in(locked.change(), settings);
  QX_TRY(locked.save());
  return settings;
}

Status clear_data_when_idle(const AppDb& db, const LauncherStateReader& launcher_state,
                            bool delete_game_files) {
  const std::string state = launcher_state ? launcher_state() : std::string("idle");
  // "downloading" is set only by a launch; clearing then would pull the game
  // folder from under it.
  if (state == "preparing" || state == "launching" || state == "running" || state == "downloading")
    return err("Stop Minecraft first before clearing launcher data.");
  return clear_all_data(db, delete_game_files);
}

namespace {

// Path components as a path comparison sees them: repeated and trailing
// separators and "." after the start do not count.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  if (path.starts_with('/')) out.emplace_back("/");
  std::size_t i = 0;
  while (i <= path.size()) {
    const std::size_t j = std::min(path.find('/', i), path.size());
    const std::string part = path.substr(i, j - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = j + 1;
  }
  return out;
}

// The last normal component, as a name; empty when there is none ("/", "..").
std::string last_name(const std::string& path) {
  const auto parts = components(path);
  if (parts.empty()) return {};
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return {};
  return last;
}

// The root spelled without trailing separators or "." components, so that a
// link named with "/", "/." or "//" after it is seen as the link itself.
std::string normalised_root(const std::string& root) {
  std::string out;
  // "/" can only be the first component.
  for (const auto& part : components(root)) {
    if (part != "/" && !out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// Whether `inner` is `outer` or lies inside it, as the file system resolves both.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  std::error_code ec;
  const auto in = std::filesystem::weakly_canonical(inner, ec);
  if (ec) return false;
  const auto out = std::filesystem::weakly_canonical(outer, ec);
  if (ec) return false;
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

bool is_launcher_game_root(const std::string& root) {
  if (components(root) == components(default_game_root())) return true;
  const std::string name = last_name(root);
  return !name.empty() && text::is_valid_utf8(name) &&
         text::to_lower_ascii(name).find("quarrix") != std::string::npos;
}

}  // namespace

Status clear_all_data(const AppDb& db, bool delete_game_files) {
  const std::string root = normalised_root(get_settings(db).minecraftRootDir);
  struct stat st {};
  const bool root_is_link = ::lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  // Deleting a folder that holds the store would take the store with it and
  // leave every later save failing.
  if (delete_game_files && !root_is_link && !text::trim(root).empty() &&
      is_launcher_game_root(root) && ::stat(root.c_str(), &st) == 0 &&
      is_within(db.path().parent_path(), root))
    return err(
        "The game folder holds the launcher's own data; choose another game folder "
        "before deleting game files.");
  {
    auto locked = db.lock();
    locked.change() = StoreData{};
  }
  (void)fs::remove_file(db.path());
  if (delete_game_files && !text::trim(root).empty() && is_launcher_game_root(root)) {
    // A link named like the root is removed itself; its target is left alone.
    if (root_is_link)
      (void)fs::remove_file(root);
    else if (::stat(root.c_str(), &st) == 0)
      (void)fs::remove_all(root);
  }
  return seed_and_migrate(db);
}

}  // namespace qx::db
