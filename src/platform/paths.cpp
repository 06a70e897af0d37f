#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qx::paths {

namespace {
Path absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return Path(v);
  return {};
}

// Reads XDG_VIDEOS_DIR="..." from user-dirs.dirs; values are "$HOME/..." or absolute.
Path videos_from_user_dirs() {
  Path config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home_dir() / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    static constexpr std::string_view kKey = "XDG_VIDEOS_DIR=\"";
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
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

Path videos_dir() {
  Path v = videos_from_user_dirs();
  // "$HOME/" alone means the home folder, which user-dirs uses for "disabled".
  if (!v.empty() && v != home_dir() && v != home_dir() / "") return v;
  return home_dir() / "Videos";
}

}  // namespace qx::paths
