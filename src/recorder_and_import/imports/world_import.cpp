/*
 * Imports a Minecraft world from a folder or a ZIP archive into a profile's saves. import_world
 * chooses the path by whether the source is a directory. import_folder finds the folder holding
 * level.dat and copies its regular files, while import_archive finds the world root inside the
 * archive and extracts below it. Both sum the sizes and refuse when the total exceeds the room in
 * saves, before anything is made. They then fill a WorldBuild, name it through place_world under
 * the optional placement guard and return a result record. Each import owns a WorldImportReporter,
 * which turns begin, per-file and finish calls into throttled progress events.
 */
#include "recorder_and_import/imports/world_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error_texts.h"
#include "platform/file_copy.h"
#include "platform/text.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/archive.h"
#include "platform/zip/extract_path.h"

namespace qx::imports {

namespace stdfs = std::filesystem;
using std::chrono::steady_clock;

namespace {

// Least time between two per-file progress events, 120 ms; report_begin and report_finish ignore
// it.
constexpr auto kReportGap = std::chrono::nanoseconds(120000000);
// Copy buffer size handed to the archive plan for extraction.
constexpr std::size_t kWorldCopyBuffer = 4194304;
constexpr std::string_view kMarker = "level.dat";
constexpr std::string_view kMacFolder = "__MACOSX/";
constexpr const char* kNoWorldInFolder =
    "Selected folder does not contain a Minecraft world (missing level.dat).";
constexpr const char* kNoWorldInArchive =
    "This archive does not contain a Minecraft world (missing level.dat).";

// A folder name or stem as text; the default when it is empty or not UTF-8.
std::string name_or_default(const std::string& raw) {
  // Both callers pass names taken from paths, which may hold any bytes; those that are not valid
  // UTF-8 become "Imported World".
  if (raw.empty() || !text::is_valid_utf8(raw)) return kDefaultWorldName;
  return raw;
}

// The files by which the game knows a world folder, at the world's top.
bool is_world_marker(const stdfs::path& rel) {
  // Compared case-insensitively on the whole relative path, so only level.dat or level.dat_old at
  // the world's top count; "region/level.dat" does not.
  const std::string s = rel.generic_string();
  return text::equals_ignore_ascii_case(s, kMarker) ||
         text::equals_ignore_ascii_case(s, "level.dat_old");
}

// The world name the progress events carry: the one the world is to get.
// Another import may take it first; the result names the folder it got.
std::string planned_name(const stdfs::path& saves, const std::string& name) {
  // The name is chosen at report time and may be taken before placing, so the event's name and the
  // result's folder can differ.
  return path_text(unique_world_dir(saves, name).filename());
}

std::string rel_text(const stdfs::path& rel) {
  return path_text(rel.generic_string());
}

// The build's world name, given while `placement` allows; on a refusal the
// build stays unplaced, to be removed with it.
Result<stdfs::path> place_world(WorldBuild& build, const std::string& name,
                                const db::PlacementGuard& placement) {
  // Without a guard the folder is named at once.
  if (!placement) return build.place(name);
  stdfs::path dest;
  // The placing runs inside the guard's callback, so naming happens while the guard holds; dest is
  // set only when place succeeds.
  const Status placed = placement([&]() -> Status {
    dest = QX_TRY(build.place(name));
    return ok();
  });
  // A refusal or a failed place returns the guard's message, and the unplaced build is removed
  // when it goes out of scope.
  if (!placed.ok()) return err(placed.message());
  return dest;
}

std::uint64_t elapsed_ms(steady_clock::time_point start) {
  // Measured on the steady clock from import_world's start, truncated to whole milliseconds.
  const auto d = steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// ---- folder source ----

struct WorldFileEntry {
  // Path in the source, path below the world root, and the lstat size in bytes.
  stdfs::path source;
  stdfs::path relative;
  std::uint64_t size = 0;
};

// Accepts `source` itself when it holds a regular level.dat, else the first subfolder in listing
// order that does; only one level down is searched. An error opening the folder, or a listing
// error midway, ends the search with no root.
std::optional<stdfs::path> find_folder_root(const stdfs::path& source) {
  std::error_code ec;
  if (stdfs::is_regular_file(source / kMarker, ec)) return source;
  stdfs::directory_iterator it(source, ec);
  if (ec) return std::nullopt;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path child = it->path();
    std::error_code cec;
    if (stdfs::is_directory(child, cec) && stdfs::is_regular_file(child / kMarker, cec))
      return child;
  }
  return std::nullopt;
}

// Depth-first in listing order. Links are neither followed nor copied; FIFOs,
// sockets and devices are skipped the same way (a FIFO would block the copy).
IoResult<void> list_world_files(const stdfs::path& dir, const stdfs::path& rel,
                                std::vector<WorldFileEntry>& out) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return unexpected(IoError::from(ec));
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return unexpected(IoError::from(ec));
    const stdfs::path path = it->path();
    struct stat st {};
    // lstat rather than stat, so a link is seen as a link and falls through both branches below.
    if (::lstat(path.c_str(), &st) != 0) return unexpected(IoError::last_os());
    const stdfs::path child_rel = rel / path.filename();
    // Recursion goes as deep as the folders do; any error below stops the whole listing.
    if (S_ISDIR(st.st_mode)) {
      auto r = list_world_files(path, child_rel, out);
      if (!r) return r;
    } else if (S_ISREG(st.st_mode)) {
      // Only regular files are listed, so empty folders are not recreated in the build.
      out.push_back({path, child_rel, static_cast<std::uint64_t>(st.st_size)});
    }
  }
  if (ec) return unexpected(IoError::from(ec));
  return {};
}

Result<db::WorldImportResult> import_folder(const stdfs::path& source, const stdfs::path& saves,
                                            WorldImportReporter& reporter,
                                            const unpack::FreeSpaceProbe& free_space,
                                            const db::PlacementGuard& placement,
                                            steady_clock::time_point start) {
  auto root = find_folder_root(source);
  if (!root) return err(kNoWorldInFolder);
  stdfs::path named = *root;
  // A root given with a trailing slash, as "/x/World/", has an empty filename; its parent
  // "/x/World" gives the name "World".
  if (named.filename().empty()) named = named.parent_path();
  std::string name = named.filename().string();
  // "." and ".." name no new folder; once cleared they become the default name.
  if (name == "." || name == "..") name.clear();
  name = name_or_default(name);

  std::vector<WorldFileEntry> files;
  if (auto listed = list_world_files(*root, {}, files); !listed)
    return err("Failed scanning world folder: " + io_error_to_string(std::move(listed).error()));
  // Keeps the listing order otherwise but moves level.dat and level.dat_old to the end, so the
  // copy writes them last.
  std::stable_partition(files.begin(), files.end(),
                        [](const WorldFileEntry& f) { return !is_world_marker(f.relative); });
  std::uint64_t total = 0;
  // Saturating sum: should the sizes pass the uint64 maximum, total stays at the maximum and the
  // budget check below refuses.
  for (const auto& f : files)
    total = f.size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + f.size;
  // Judged before the build folder is made, as an archive is: a sparse file
  // takes its whole size once copied.
  const unpack::UnpackRoom room =
      unpack::room_in(saves, unpack::kWorldArchive.free_space_margin, free_space);
  // Refused before WorldBuild::make, so a world too large for the room leaves nothing in saves.
  if (total > room.budget)
    return err("Refused " + name + ": its files take " + std::to_string(total) + " bytes, " +
               unpack::past_room_text(room) + ".");

  WorldBuild build = QX_TRY(WorldBuild::make(saves));
  // The begin event goes out only once the build folder exists, so a failure to make it sends no
  // progress.
  reporter.report_begin(planned_name(saves, name), WorldSourceKind::Folder, total);

  std::uint64_t done = 0;
  for (const auto& f : files) {
    const stdfs::path target = build.path() / f.relative;
    std::error_code ec;
    // Each file's parent folders are made on demand, since only files were listed.
    stdfs::create_directories(target.parent_path(), ec);
    if (ec) return err(fmt_failed_creating(f.relative, IoError::from(ec)));
    auto copied = fs::copy_file(f.source, target, fs::SourceLinks::DoNotFollow);
    if (!copied)
      return err("Failed copying " + rel_text(f.relative) + ": " +
                 io_error_to_string(std::move(copied).error()));
    // done adds the listed sizes, not the bytes actually written, so a file that changed since
    // listing still moves the bar by its listed size.
    done += f.size;
    reporter.report_file(done);
  }
  // Any return before here drops `build`, which removes the build folder with its partial copy.
  const stdfs::path dest = QX_TRY(place_world(build, name, placement));
  // Reports total as copied, since every listed file was copied.
  reporter.report_finish(total, total);
  return db::WorldImportResult{path_text(dest.filename()), path_text(dest), files.size(), total,
                               elapsed_ms(start)};
}

// ---- archive source ----

std::string slashed(std::string_view name) {
  // Turns backslash separators into slashes so names from archives made on Windows match the '/'
  // tests below.
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// "//a/level.dat" gives "a/level.dat"; a name of only slashes gives an empty view.
std::string_view without_leading_slashes(std::string_view s) {
  const std::size_t first = s.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

// Gives the world root implied by a name ending in level.dat: "" for a top-level "level.dat", else
// the prefix through its last slash, e.g. "World/LEVEL.DAT" gives "World/". Other names give none.
std::optional<std::string> root_of(std::string_view t) {
  if (text::equals_ignore_ascii_case(t, kMarker)) return std::string();
  // n counts the slash before "level.dat", so "xlevel.dat" is not taken as a marker.
  constexpr std::size_t n = kMarker.size() + 1;
  if (t.size() >= n && t[t.size() - n] == '/' &&
      text::equals_ignore_ascii_case(t.substr(t.size() - kMarker.size()), kMarker))
    return std::string(t.substr(0, t.size() - kMarker.size()));
  return std::nullopt;
}

std::string archive_world_name(const std::string& root, const stdfs::path& source) {
  std::string_view r = root;
  while (!r.empty() && r.back() == '/') r.remove_suffix(1);
  // The root's last folder names the world: "saves/Castle/" becomes "Castle".
  const std::size_t slash = r.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? r : r.substr(slash + 1);
  if (!last.empty()) return std::string(last);
  // With the root at the archive's top, the archive's stem names the world, e.g. "Castle.mcworld"
  // gives "Castle".
  return name_or_default(source.filename().stem().string());
}

// Where an archive entry goes below the world's folder: none when it lies
// outside the world root or its name is unsafe ("..", roots, drive and share
// prefixes, NUL skip the entry); a link entry becomes a plain file.
std::optional<unpack::EntryPlace> world_place(const zip::Entry& entry, const std::string& root) {
  const std::string name = slashed(entry.name);
  const std::string_view t = without_leading_slashes(name);
  // Any entry with "__MACOSX/" anywhere in its name is skipped, as in the size pass.
  if (t.find(kMacFolder) != std::string_view::npos) return std::nullopt;
  std::string_view rel = t;
  if (!root.empty()) {
    // root ends in '/', so "World2/x" does not match root "World/", and the strip leaves a name
    // relative to the root.
    if (!text::starts_with(t, root)) return std::nullopt;
    rel = t.substr(root.size());
  }
  // The root folder's own entry, such as "World/", leaves nothing and is skipped.
  if (rel.empty()) return std::nullopt;
  auto safe = zip::entry_target(stdfs::path(), rel);
  if (!safe) return std::nullopt;
  // Flags level.dat and level.dat_old at the root's top.
  const bool marker = is_world_marker(*safe);
  return unpack::EntryPlace{std::move(*safe), entry.is_dir(), marker};
}

Result<db::WorldImportResult> import_archive(const stdfs::path& source, const stdfs::path& saves,
                                             WorldImportReporter& reporter,
                                             const unpack::FreeSpaceProbe& free_space,
                                             const db::PlacementGuard& placement,
                                             steady_clock::time_point start) {
  // Not blocking: a FIFO picked as the archive fails to read instead of hanging.
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return err("Cannot open world archive: " + io_error_to_string(IoError::last_os()));
  auto src = zip::FileSource::adopt(std::move(fd));
  if (!src) return err("Cannot open world archive: " + io_error_to_string(std::move(src).error()));
  const std::string archive_name = path_text(source.filename());
  auto archive = unpack::open_zip(std::move(*src), archive_name, unpack::kWorldArchive);
  if (!archive)
    return err(unpack::open_failure_text(archive.error(),
                                         "Cannot open world archive: ", "Invalid .zip archive: "));

  std::uint64_t total = 0;
  std::optional<std::string> root;
  // One pass over all entries. Opening any entry can fail the import with its zip error, and file
  // entries outside __MACOSX add their declared sizes to total, with the same saturation as the
  // folder path.
  for (std::size_t i = 0; i < archive->size(); ++i) {
    if (auto opened = archive->open_entry(i); !opened)
      return err(zip_error_to_string(opened.error()));
    const zip::Entry entry = archive->entry(i);
    const std::string name = slashed(entry.name);
    if (name.find(kMacFolder) != std::string::npos) continue;
    if (!entry.is_dir()) {
      const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
      total = entry.uncompressed_size > room ? std::numeric_limits<std::uint64_t>::max()
                                             : total + entry.uncompressed_size;
    }
    // The first entry in archive order that names a level.dat fixes the root; entries of any other
    // world in the archive then fall outside it and are skipped.
    if (!root) root = root_of(without_leading_slashes(name));
  }
  // An archive without any level.dat entry fails before anything is made.
  if (!root) return err(kNoWorldInArchive);

  // Judged whole before the world's folder is made.
  unpack::ZipPlan plan;
  plan.archive_name = archive_name;
  plan.bounds = unpack::kWorldArchive;
  plan.room = unpack::room_in(saves, plan.bounds.free_space_margin, free_space);
  plan.buffer_bytes = kWorldCopyBuffer;
  // root is captured by reference and outlives both judge_zip and extract_zip, which call place
  // for each entry.
  plan.place = [&root](std::size_t, const zip::Entry& entry) { return world_place(entry, *root); };
  if (auto judged = unpack::judge_zip(*archive, plan); !judged)
    return err(unpack::failure_text(judged.error()));

  const std::string world = archive_world_name(*root, source);
  // The build is made only after judging passes.
  WorldBuild build = QX_TRY(WorldBuild::make(saves));
  reporter.report_begin(planned_name(saves, world), WorldSourceKind::Archive, total);

  // Every other entry first, then the world's markers.
  std::uint64_t done = 0;
  // Set after judge_zip, so only the extraction moves the bar; done sums the byte counts
  // extraction passes here.
  plan.written = [&](const zip::Entry&, const unpack::EntryPlace&, std::uint64_t bytes) {
    done += bytes;
    reporter.report_file(done);
  };
  auto extracted = unpack::extract_zip(*archive, plan, build.path());
  if (!extracted) return err(unpack::failure_text(extracted.error()));
  const stdfs::path dest = QX_TRY(place_world(build, world, placement));
  // Bytes written can differ from the declared sizes; std::max keeps the reported total at least
  // the bytes written.
  reporter.report_finish(done, std::max(total, done));
  return db::WorldImportResult{path_text(dest.filename()), path_text(dest), extracted->files, done,
                               elapsed_ms(start)};
}

}  // namespace

// ---- reporter ----

WorldImportReporter::WorldImportReporter(EventSink& events, Clock now)
    : events_(events), now_(std::move(now)) {}

// Fields go out in the order they are set here, since ordered_json keeps insertion order.
void WorldImportReporter::publish(std::uint64_t copied, std::uint64_t percent,
                                  const std::string& stage, std::uint64_t total) {
  nlohmann::ordered_json payload;
  payload["bytesCopied"] = copied;
  payload["percent"] = percent;
  payload["stage"] = stage;
  payload["totalBytes"] = total;
  payload["worldName"] = world_name_;
  try {
    events_.emit(kWorldProgressEvent, std::move(payload));
  } catch (...) {
    // A lost progress event does not fail the import.
  }
}

void WorldImportReporter::report_begin(std::string world_name, WorldSourceKind kind,
                                       std::uint64_t total) {
  // Kept for every later event of this import.
  world_name_ = std::move(world_name);
  stage_ =
      kind == WorldSourceKind::Folder ? "Copying world files..." : "Extracting world archive...";
  total_ = total;
  // The first event always carries percent 1 and zero bytes.
  publish(0, 1, stage_, total_);
  // Starts the gap, so the first per-file event comes at least kReportGap after the begin event.
  last_ = now_();
}

void WorldImportReporter::report_file(std::uint64_t done) {
  const auto now = now_();
  // Calls inside the gap publish nothing; the next call past it carries the running total, so
  // nothing is lost from the count.
  if (now - last_ < kReportGap) return;
  // With total 0, as for a world of empty files, the bar shows 50.
  std::uint64_t percent = 50;
  if (total_ != 0) {
    // The 128-bit product keeps done*100 from overflowing; e.g. 3e9 bytes of 4e9 gives 75. The cap
    // at 99 leaves 100 to report_finish.
    const unsigned __int128 p = static_cast<unsigned __int128>(done) * 100 / total_;
    percent = p > 99 ? 99 : static_cast<std::uint64_t>(p);
  }
  publish(done, percent, stage_, total_);
  last_ = now_();
}

void WorldImportReporter::report_finish(std::uint64_t copied, std::uint64_t total) {
  // Ignores the gap and always publishes, with the caller's byte counts.
  publish(copied, 100, "Done", total);
}

// ---- the import ----

Result<db::WorldImportResult> import_world(const stdfs::path& source, const stdfs::path& saves,
                                           WorldImportReporter& reporter,
                                           const unpack::FreeSpaceProbe& free_space,
                                           const db::PlacementGuard& placement) {
  const auto start = steady_clock::now();
  std::error_code ec;
  // A failed check counts as not a directory, so a missing source takes the archive path and fails
  // at open with the system's error text.
  if (stdfs::is_directory(source, ec))
    return import_folder(source, saves, reporter, free_space, placement, start);
  return import_archive(source, saves, reporter, free_space, placement, start);
}

}  // namespace qx::imports
