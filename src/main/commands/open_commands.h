#pragma once
// "open_external" and "open_folder": hand an address or a folder to the desktop's
// default handler.

#include <string>

#include "platform/result.h"
#include "platform/shell/shell.h"

namespace qx::commands {

// Only addresses that begin with "https://" or "http://" exactly (lower case, no
// leading blanks) reach the opener; anything else could start another handler.
Status open_external(Shell& shell, const std::string& url);

// Creates the folder with its parents, then shows it. Only an absolute path that is
// a folder reaches the opener: a file would be run by its default handler.
Status open_folder(Shell& shell, const std::string& dir_path);

// Shows a folder in the file manager. Where none could, the sentence names the
// folder and gives the opener's reason: the opener's own words name neither.
Status show_folder(Shell& shell, const std::string& dir_path);

}  // namespace qx::commands
