#pragma once
// Where the launcher keeps its data and, by default, the game.

#include <filesystem>
#include <string>

namespace qx::db {

// "quarrix-client" under the data home; every call creates it (owner-only) and
// ignores a failure, which the following file operation then reports.
std::filesystem::path app_data_dir();
// ".quarrix-client" under the data home, as text; not created here.
std::string default_game_root();

}  // namespace qx::db
