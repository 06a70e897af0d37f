#include "minecraft/checks/debug_report.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "db/find_profile.h"
#include "minecraft/checks/dir_names.h"
#include "minecraft/checks/preflight.h"
#include "minecraft/checks/redact_secrets.h"
#include "platform/build_info.h"
#include "platform/shown_text.h"
#include "platform/text.h"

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

// The lines of a window as the report shows them, secrets out first (so that
// a cut never leaves half a token that no longer looks like one), joined with "\n".
void append_lines(std::string& out, const std::vector<shown::Line>& lines, std::size_t first,
                  std::size_t end) {
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) out += '\n';
    out += redacted_line_text(lines[i]);
  }
}

// A window's bytes as UTF-8 text, or nothing when it was not read or is not UTF-8.
std::optional<std::vector<shown::Line>> text_lines(const std::optional<shown::Window>& window) {
  if (!window || !text::is_valid_utf8(window->bytes)) return std::nullopt;
  return shown::lines_of(*window);
}

// The entry with the greatest last-write time, whatever its name or kind (the
// entry's own time, links not followed); of equal times the first listed
// stays. A folder or a FIFO is named too, its content shown as not found:
// the read takes regular files only, without waiting on a FIFO.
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
  // Its start, enough for the lines shown whatever the file's size.
  const auto window = shown::read_head(path, shown::window_for(kReportCrashLines));
  if (const auto lines = text_lines(window))
    append_lines(out, *lines, 0, std::min(lines->size(), kReportCrashLines));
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
  // Its end, enough for the lines shown whatever the file's size.
  const auto latest =
      shown::read_tail(game_dir / "logs" / "latest.log", shown::window_for(kReportGameLogLines));
  if (const auto lines = text_lines(latest))
    append_lines(out, *lines, lines->size() - std::min(lines->size(), kReportGameLogLines),
                 lines->size());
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
