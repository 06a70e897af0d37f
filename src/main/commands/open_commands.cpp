/*
 * Hands web addresses and folders to the shell's default opener after checking them. Only http and
 * https addresses pass, and only absolute paths that are, or can be made into, folders. Refusals
 * and the opener's own errors come back as sentences.
 */
#include "main/commands/open_commands.h"

#include <filesystem>

#include "platform/fs.h"
#include "platform/text.h"

namespace qx::commands {

Status open_external(Shell& shell, const std::string& url) {
  if (!text::starts_with(url, "https://") && !text::starts_with(url, "http://"))
    return err("Blocked unsafe URL protocol.");
  return shell.open_with_default_handler(url);
}

Status open_folder(Shell& shell, const std::string& dir_path) {
  const std::filesystem::path path(dir_path);
  // A path with an embedded NUL is refused before any filesystem call.
  if (dir_path.find('\0') != std::string::npos) return err("Blocked invalid folder path.");
  if (!path.is_absolute()) return err("Blocked folder path that is not absolute.");
  // The result of the creation is kept only to word the error below.
  const Status created = fs::create_dirs(path);
  if (!fs::is_dir(path)) {
    // The creation succeeded or the path already existed, so something other than a folder, such
    // as a file, is there.
    if (created.ok() || fs::exists(path)) return err("Not a folder: " + dir_path);
    return err("Failed creating folder: " + created.message());
  }
  return show_folder(shell, dir_path);
}

Status show_folder(Shell& shell, const std::string& dir_path) {
  const Status shown = shell.open_with_default_handler(dir_path);
  if (shown.ok()) return {};
  std::string reason = shown.message();
  if (reason.empty()) return err("Could not open " + dir_path + ".");
  // Adds a full stop, so a reason "Access denied" ends the sentence as "...: Access denied.".
  if (!text::ends_with(reason, ".")) reason += ".";
  return err("Could not open " + dir_path + ": " + reason);
}

}  // namespace qx::commands
