#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace qx::paths {

namespace {
Path absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return Path(v);
  return {};
}

// Reads a folder such as XDG_VIDEOS_DIR="..." from user-dirs.dirs; values are
// "$HOME/..." or absolute.
Path from_user_dirs(std::string_view name) {
  Path config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home_dir() / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  const std::string key = std::string(name) + "=\"";
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) return home_dir() / value.substr(value.size() > 5 ? 6 : 5);
    if (!value.empty() && value[0] == '/') return Path(value);
  }
  return {};
}
}  // namespace

Path home_dir() {
  if (Path h = absolute_env("HOME"); !h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return Path(pw->pw_dir);
  return Path("/");
}

Path data_home() {
  if (Path d = absolute_env("XDG_DATA_HOME"); !d.empty()) return d;
  return home_dir() / ".local" / "share";
}

Path app_data_dir() {
  return data_home() / "quarrix-client";
}

Path default_game_root() {
  return data_home() / ".quarrix-client";
}

namespace {
// The user-dirs folder `name`, else `fallback` in the home folder.
Path user_dir(std::string_view name, std::string_view fallback) {
  Path v = from_user_dirs(name);
  // "$HOME/" alone means the home folder, which user-dirs uses for "disabled".
  if (!v.empty() && v != home_dir() && v != home_dir() / "") return v;
  return home_dir() / fallback;
}
}  // namespace

Path videos_dir() {
  return user_dir("XDG_VIDEOS_DIR", "Videos");
}

Path downloads_dir() {
  return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

}  // namespace qx::paths
