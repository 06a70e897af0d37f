/*
 * Writes launch arguments into a quoted one-per-line file inside a fresh launch-<pid>-XXXXXX
 * folder under a private root; LaunchArgfile lets whichever thread releases first delete that
 * folder and wake waiters, and a later launcher sweeps folders whose pid no longer runs.
 */
#include "minecraft/launch/argfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "platform/fs.h"
#include "platform/unique_fd.h"

namespace qx::minecraft {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kFolderPrefix = "launch-";

// The launcher process that made an argument folder, from "launch-<pid>-XXXXXX".
std::optional<pid_t> owner_of(const std::string& name) {
  if (name.rfind(kFolderPrefix, 0) != 0) return std::nullopt;
  const char* first = name.data() + kFolderPrefix.size();
  const char* last = name.data() + name.size();
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(first, last, pid);
  // The pid must be followed by "-": "launch-123-aB3xYz" gives 123, while "launch-123" or
  // "launch--x" give nothing.
  if (ec != std::errc() || end == first || end == last || *end != '-') return std::nullopt;
  return pid;
}

}  // namespace

std::string argfile_quote(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

Result<stdfs::path> argfile_root() {
  const stdfs::path base = QX_TRY(fs::private_temp_dir());
  const stdfs::path root = base / "quarrix-game-args";
  QX_TRY(fs::ensure_private_dir(root));
  return root;
}

Result<stdfs::path> write_game_argfile(const std::vector<std::string>& args) {
  const stdfs::path root = QX_TRY(argfile_root());
  // The pid in the name is what remove_leftover_argfiles reads back to tell whether the folder's
  // launcher is still alive.
  std::string tmpl =
      (root / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).native();
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(tmpl.data()) == nullptr) return os_error();
  const stdfs::path file = stdfs::path(tmpl) / "args";
  std::string body;
  for (const auto& a : args) body += argfile_quote(a) + "\n";
  // O_EXCL and O_NOFOLLOW refuse an existing file or link at the path, so the body lands only in a
  // file made here.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    const int saved = errno;
    (void)fs::remove_all(tmpl);
    return os_error(saved);
  }
  if (auto s = fs::write_all(fd.get(), body); !s) {
    (void)fs::remove_all(tmpl);
    return s.error();
  }
  return file;
}

void remove_game_argfile(const stdfs::path& file) {
  (void)fs::remove_all(file.parent_path());
}

LaunchArgfile::LaunchArgfile(std::optional<stdfs::path> file) : file_(std::move(file)) {}

void LaunchArgfile::release() {
  {
    // Removed before anyone waiting is woken: auto-close exits right after.
    // Each caller releases once, so holding the lock over the removal costs nothing.
    std::lock_guard lock(mu_);
    // A second release finds file_ empty and returns without removing or notifying again.
    if (!file_) return;
    remove_game_argfile(*file_);
    file_.reset();
  }
  cv_.notify_all();
}

bool LaunchArgfile::wait_released(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  // Returns the predicate's value: false only when stop was requested while file_ was still set.
  return cv_.wait(lock, stop, [&] { return !file_; });
}

void remove_leftover_argfiles() {
  auto root = argfile_root();
  if (!root) return;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (stdfs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = owner_of(it->path().filename().native());
    // This process's own folders are skipped, since they may belong to launches still running.
    if (!owner || *owner == self) continue;
    // A live owner may still be starting a game that has yet to read its file.
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    (void)fs::remove_all(it->path());
  }
}

}  // namespace qx::minecraft
