#pragma once
// A benchmark's launcher runs in a home of its own: a fresh folder for its data,
// configuration and caches, nothing reachable on the network (every request
// fails at once on a closed port) and no session bus (a keyring lookup would
// wait on a bare display).

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qx::bench {

// Makes the folder under /tmp (named from `name`) and points the environment at
// it; the caller removes it.
inline std::filesystem::path use_private_home(const std::string& name) {
  std::string tmpl = "/tmp/" + name + "-XXXXXX";
  const std::filesystem::path home = mkdtemp(tmpl.data());
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return home;
}

}  // namespace qx::bench
