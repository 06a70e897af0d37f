#include "minecraft/checks/debug_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "db/find_profile.h"
#include "minecraft/checks/dir_names.h"
#include "minecraft/checks/preflight.h"
#include "minecraft/checks/redact_secrets.h"
#include "platform/build_info.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace qx::minecraft {
namespace {

// The architecture this program was built for.
constexpr std::string_view kBuildArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
    "unknown";
#endif

constexpr std::string_view kNotFound = "(not found)";

// The whole file as UTF-8 text, or nothing when it is not a regular file, cannot
// be read or is not valid UTF-8. Opened without blocking and checked on the open
// descriptor, so a FIFO or device under the name cannot hold the caller up.
std::optional<std::string> read_regular_text(const fs::Path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);  // grew since fstat
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

// Appends the lines of text[first, end) joined with "\n", each passed through
// `redact_secrets`. Lines end at "\n", with a "\r" right before it dropped;
// `end` is either the end of the text or the position of a line feed.
void append_lines(std::string& out, std::string_view text, std::size_t first, std::size_t end) {
  bool first_line = true;
  std::size_t at = first;
  for (;;) {
    const std::size_t nl = text.find('\n', at);
    const bool terminated = nl != std::string_view::npos && nl <= end;
    const std::size_t stop = terminated ? nl : end;
    std::string_view line = text.substr(at, stop - at);
    if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first_line) out += '\n';
    first_line = false;
    out += redact_secrets(line);
    if (!terminated || nl == end) break;
    at = nl + 1;
  }
}

// The end of the text's last line: a final line feed closes a line and starts none.
std::size_t lines_end(std::string_view text) {
  return !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
}

void append_last_lines(std::string& out, std::string_view text, std::size_t n) {
  if (text.empty() || n == 0) return;
  const std::size_t end = lines_end(text);
  std::size_t line_end = end;
  std::size_t first = 0;
  for (std::size_t count = 1;; ++count) {
    const std::size_t nl = line_end == 0 ? std::string_view::npos : text.rfind('\n', line_end - 1);
    first = nl == std::string_view::npos ? 0 : nl + 1;
    if (nl == std::string_view::npos || count == n) break;
    line_end = nl;
  }
  append_lines(out, text, first, end);
}

void append_first_lines(std::string& out, std::string_view text, std::size_t n) {
  if (text.empty() || n == 0) return;
  const std::size_t end = lines_end(text);
  std::size_t stop = 0;
  for (std::size_t count = 1;; ++count) {
    const std::size_t nl = text.find('\n', stop);
    if (nl == std::string_view::npos || nl >= end) {
      stop = end;
      break;
    }
    stop = nl;
    if (count == n) break;
    ++stop;
  }
  append_lines(out, text, 0, stop);
}

// The entry with the greatest last-write time (the entry's own, links not
// followed); of equal times the first listed stays.
std::optional<std::string> newest_entry(const fs::Path& dir) {
  std::optional<std::string> newest;
  struct timespec newest_time {};
  for_each_dir_entry(dir, [&](int dir_fd, std::string_view name) {
    struct stat st {};
    if (::fstatat(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const struct timespec t = st.st_mtim;
    if (newest && (t.tv_sec < newest_time.tv_sec ||
                   (t.tv_sec == newest_time.tv_sec && t.tv_nsec <= newest_time.tv_nsec)))
      return;
    newest = std::string(name);
    newest_time = t;
  });
  return newest;
}

void append_mod_files(std::string& out, const fs::Path& mods_dir) {
  std::vector<std::string> names;
  for (std::string& name : list_dir_names(mods_dir).value_or(std::vector<std::string>{}))
    if (text::is_valid_utf8(name) &&
        (text::ends_with(name, ".jar") || text::ends_with(name, ".disabled")))
      names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) out += name + "\n";
}

void append_crash_report(std::string& out, const fs::Path& crash_dir) {
  const std::optional<std::string> newest = newest_entry(crash_dir);
  if (!newest) {
    out += "(none)";
    return;
  }
  const fs::Path path = crash_dir / *newest;
  out += text::lossy_utf8(path.native()) + "\n";
  if (const auto content = read_regular_text(path))
    append_first_lines(out, *content, kReportCrashLines);
  else
    out += kNotFound;
}

}  // namespace

std::string build_debug_report(const db::ProfileRecord& profile,
                               const std::vector<std::string>& log_lines,
                               std::string_view client_version) {
  const fs::Path game_dir(profile.gameDir);
  std::string out;
  out += "Quarrix Client " + std::string(client_version) + "\n";
  out += "OS: " + std::string(build::kPlatform) + " (" + std::string(kBuildArch) + ")\n";
  out += "Profile: " + profile.name + " | MC " + profile.mcVersion + " | " + profile.modLoader +
         " " + profile.loaderVersion.value_or("") + " | RAM " + std::to_string(profile.ramMb) +
         " MB | renderer " + profile.renderer.value_or("default") + "\n";
  out += "Game dir: " + profile.gameDir + "\n";

  out += "\n== Detected problems ==\n";
  const auto issues = analyze_preflight(profile);
  for (const db::PreflightIssue& issue : issues)
    out += "[" + issue.severity + "] " + issue.title + ": " + issue.message + "\n";
  if (issues.empty()) out += "none\n";

  out += "\n== Mods ==\n";
  append_mod_files(out, game_dir / "mods");

  out += "\n== Launcher log ==\n";
  const std::size_t from =
      log_lines.size() > kReportLogLines ? log_lines.size() - kReportLogLines : 0;
  for (std::size_t i = from; i < log_lines.size(); ++i) {
    if (i > from) out += '\n';
    out += redact_secrets(log_lines[i]);
  }

  out += "\n\n== logs/latest.log (last 300 lines) ==\n";
  if (const auto latest = read_regular_text(game_dir / "logs" / "latest.log"))
    append_last_lines(out, *latest, kReportGameLogLines);
  else
    out += kNotFound;

  out += "\n\n== Newest crash report (first 150 lines) ==\n";
  append_crash_report(out, game_dir / "crash-reports");
  out += "\n";
  return out;
}

Result<std::string> debug_report(const db::AppDb& db, const LauncherState& launcher,
                                 std::string_view profile_id) {
  db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  const std::vector<std::string> lines = launcher.log_tail(kReportLogLines);
  return build_debug_report(profile, lines, build::kAppVersion);
}

}  // namespace qx::minecraft
