#pragma once
// Where the launcher keeps its files (the XDG base folders).

#include <filesystem>

namespace qx::paths {

using Path = std::filesystem::path;

// $HOME, else the password database's home folder.
Path home_dir();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
Path data_home();
// The application-data folder: <data home>/quarrix-client.
Path app_data_dir();
// The default game folder: <data home>/.quarrix-client.
Path default_game_root();
// The XDG videos folder from user-dirs.dirs, else ~/Videos.
Path videos_dir();
// The XDG download folder from user-dirs.dirs, else ~/Downloads.
Path downloads_dir();

}  // namespace qx::paths
