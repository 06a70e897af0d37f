/*
 * Applies a downloaded binary update on Linux in place of the running executable. install_update
 * takes the single-install mark from UpdaterState, publishes each stage through
 * publish_update_status and gets the package through download_update_package. write_new_executable
 * then decodes or copies it into "quarrix-client.exe.new" beside the running file, checking its
 * ELF head against the running file's. Two renames through InstallOps move the running file aside
 * and the new one into its place, after which relaunch starts it and exit_after ends this process.
 * InstallOps::system supplies the real file and process operations, and exit_after_update defers
 * the shell's exit.
 */
#include "updater/update_install.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <climits>

#include "platform/error_texts.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/process/child.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "updater/update_check.h"

namespace qx::updater {

namespace {

using std::filesystem::path;

// Copy block size and zlib's internal buffer size, in bytes. kElfHeadBytes reaches up to and
// including the two-byte machine field at offsets 18 and 19.
constexpr std::size_t kBlock = 65536;
constexpr unsigned kGzipBuffer = 32768;
constexpr std::size_t kElfHeadBytes = 20;

// The bytes of an ELF header that must match the running executable: the
// magic, the class (32/64 bit), the byte order and the machine.
bool same_elf_kind(std::string_view payload, std::string_view running) {
  if (payload.size() < kElfHeadBytes || running.size() < kElfHeadBytes) return false;
  if (!payload.starts_with("\x7F"
                           "ELF"))
    return false;
  // Byte 4 holds the class, byte 5 the byte order, and bytes 18 and 19 the machine. The magic is
  // tested only on the payload.
  return payload[4] == running[4] && payload[5] == running[5] && payload[18] == running[18] &&
         payload[19] == running[19];
}

// Up to `n` bytes from the descriptor's position; fewer only at the end of the file.
Result<std::string> read_up_to(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out.data() + got, n - got);
    // An interrupted read is retried. Any other error fails the whole read, and a zero count ends
    // it early, so the string is shrunk to what arrived.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return err(os_error_text(errno));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

Result<std::string> read_head(const path& file, std::size_t n) {
  // O_CLOEXEC keeps the descriptor from being inherited by any program started while it is open.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  return read_up_to(fd.get(), n);
}

struct GzCloser {
  void operator()(gzFile f) const { gzclose(f); }
};

// gzerror may give no text or an empty one, so a fixed sentence stands in then.
std::string gz_error_text(gzFile f) {
  int code = Z_OK;
  const char* text = gzerror(f, &code);
  return text != nullptr && *text != '\0' ? std::string(text) : "invalid gzip data";
}

// Decodes the package into `out` in blocks; the first block must be an ELF
// file of the running kind.
Status fill_from_gzip(const path& package, int out, std::string_view running) {
  const UniqueFd in(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return err(os_error_text(errno));
  // gzclose closes the descriptor it is given, and UniqueFd closes `in` as well, so zlib gets its
  // own duplicate. If gzdopen fails, that duplicate is closed here because nothing else owns it.
  const int dup = ::fcntl(in.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return err(os_error_text(errno));
  std::unique_ptr<gzFile_s, GzCloser> gz(gzdopen(dup, "rb"));
  if (!gz) {
    ::close(dup);
    return err(os_error_text(ENOMEM));
  }
  gzbuffer(gz.get(), kGzipBuffer);
  std::string block(kBlock, '\0');
  bool first = true;
  for (;;) {
    const int n = gzread(gz.get(), block.data(), static_cast<unsigned>(block.size()));
    // The stream's error state is also checked after every read, not only a negative count.
    if (n < 0) return err("Corrupted update archive: " + gz_error_text(gz.get()));
    int code = Z_OK;
    gzerror(gz.get(), &code);
    if (code != Z_OK) return err("Corrupted update archive: " + gz_error_text(gz.get()));
    const std::string_view piece(block.data(), static_cast<std::size_t>(n));
    // The first piece is checked before the end-of-data test, so an empty archive fails as an
    // invalid payload. The piece must also hold at least 20 bytes to pass the ELF comparison.
    if (first) {
      if (piece.size() < 2) return err("Invalid Linux executable payload.");
      if (!same_elf_kind(piece, running))
        return err("Downloaded payload is not a valid Linux executable.");
      first = false;
    }
    // A zero count means the stream is done and every piece before it has been written.
    if (n == 0) return ok();
    if (Status w = fs::write_all(out, piece); !w.ok()) return w;
  }
}

// Copies the package into `out` in blocks once its head shows an ELF file of
// the running kind.
Status fill_from_plain(const path& package, int out, std::string_view running) {
  const UniqueFd in(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return err(os_error_text(errno));
  // A file shorter than 20 bytes gives a short head and fails the ELF comparison.
  const std::string head = QX_TRY(read_up_to(in.get(), kElfHeadBytes));
  if (!same_elf_kind(head, running))
    return err("Downloaded payload is not a valid Linux executable.");
  // The head already read is written first. The copy then continues from the descriptor's
  // position, just past it.
  QX_TRY(fs::write_all(out, head));
  if (auto copied = fs::copy_fd_data(in.get(), out); !copied)
    return err(io_error_to_string(copied.error()));
  return ok();
}

// Writes the executable payload of `package` to `target` (mode 0755) and
// flushes it and its folder to disk.
Status write_new_executable(const path& package, const path& target, const path& running_exe) {
  (void)::unlink(target.c_str());
  // The name was unlinked just before, so O_EXCL with O_NOFOLLOW fails the open rather than
  // writing through a file or link found at that name.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755));
  if (!out)
    return err("Cannot write update next to quarrix-client (" + os_error_text(errno) + ").");
  auto filled = [&]() -> Status {
    // The open's mode is reduced by the process umask, so the mode is set again on the open file.
    if (::fchmod(out.get(), 0755) != 0) return err(os_error_text(errno));
    const std::string running = QX_TRY(read_head(running_exe, kElfHeadBytes));
    // The package's own name, which install_update picks from the URL, decides between
    // decompressing and copying.
    const bool gz = text::to_lower_ascii(package.filename().string()).ends_with(".gz");
    QX_TRY(gz ? fill_from_gzip(package, out.get(), running)
              : fill_from_plain(package, out.get(), running));
    if (::fsync(out.get()) != 0) return err(os_error_text(errno));
    // release() before close hands the descriptor over, so the reset below finds nothing and the
    // file is closed once. The folder is then flushed so the new name reaches disk.
    if (::close(out.release()) != 0) return err(os_error_text(errno));
    return fs::fsync_dir(target.parent_path());
  }();
  // Closes the file when a step failed before its own close.
  out.reset();
  return filled;
}

// Released when the install ends, unless the swap took place and the new
// version was started: the application is then about to end.
struct InstallingGuard {
  // Refers to the updater, which must outlive the install call.
  UpdaterState& updater;
  // Cleared only after the new version started; every earlier return, including a failed relaunch,
  // frees the mark.
  bool release = true;
  ~InstallingGuard() {
    if (release) updater.end_install();
  }
};

}  // namespace

Result<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  // The link's target is the running program's file as the kernel records it.
  path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(os_error_text(ec.value()));
  return exe;
}

InstallOps InstallOps::system() {
  InstallOps ops;
  ops.running_exe = running_executable_path;
  // Created when missing and reused by later installs.
  ops.update_folder = []() -> Result<path> {
    const path temp = QX_TRY(fs::private_temp_dir());
    const path folder = temp / "quarrix-updates";
    QX_TRY(fs::ensure_private_dir(folder));
    return folder;
  };
  ops.rename = [](const path& from, const path& to) { return fs::rename_replace(from, to); };
  // The child gets no standard streams and a session of its own. It is detached so this process
  // does not wait for it.
  ops.relaunch = [](const path& exe) -> Status {
    process::SpawnOptions spawn;
    spawn.argv = {exe.string()};
    spawn.stdin_mode = process::Stdio::Null;
    spawn.stdout_mode = process::Stdio::Null;
    spawn.stderr_mode = process::Stdio::Null;
    spawn.new_session = true;
    auto child = process::Child::spawn(spawn);
    if (!child.ok()) return child.error();
    child->detach();
    return ok();
  };
  return ops;
}

Result<db::UpdateStatus> install_update(const UpdateEnv& env, const InstallOps& ops) {
  // A concurrent second install fails here without touching the status. From here the guard frees
  // the mark on every return until release is cleared.
  if (!env.updater.try_begin_install()) return err("An update is already being installed.");
  InstallingGuard guard{env.updater};

  db::UpdateStatus status = env.updater.status();
  // Every failure that goes through this lambda publishes "error" with its sentence and returns
  // the same sentence as the error.
  const auto fail = [&](std::string sentence) -> Error {
    status.status = "error";
    status.error = sentence;
    publish_update_status(env.app, env.updater, status);
    return err(std::move(sentence));
  };
  const auto named = [](const std::optional<std::string>& url) { return url && !url->empty(); };
  if (!env.site.is_set()) return fail(std::string(kNoSiteText));
  // With no package named, the update check runs and its result replaces the status. If it still
  // names none, the branch below fails with the no-URL sentence.
  if (!named(status.binary_url) && !named(status.download_url))
    status = check_for_updates(env.app, env.updater, env.engine, env.site);

  const auto exe = ops.running_exe();
  if (!exe.ok()) return err("Could not resolve launcher executable path: " + exe.message());
  // The new file is written in this folder, beside the running executable, which the renames below
  // rely on.
  const path folder = exe->parent_path();
  if (folder.empty()) return err("Invalid executable directory");

  // Progress, byte count and any earlier error are reset before the download starts.
  status.status = "downloading";
  status.progress = 0;
  status.downloaded_bytes = 0;
  status.error.reset();
  publish_update_status(env.app, env.updater, status);

  const auto updates = ops.update_folder();
  if (!updates.ok()) return fail("Failed to create temp update folder: " + updates.message());

  PackageRequest package;
  // A binary URL wins over a setup URL when both are set. A URL ending in ".gz", in any case, is
  // saved as "quarrix-update.exe.gz", so write_new_executable decompresses it.
  if (named(status.binary_url)) {
    package.url = *status.binary_url;
    package.path =
        *updates / (text::to_lower_ascii(package.url).ends_with(".gz") ? "quarrix-update.exe.gz"
                                                                       : "quarrix-update.exe");
    package.id = "update-binary";
    package.label = "Quarrix Client binary update";
    package.expected_size = status.binary_size_bytes;
    package.sha256 = status.binary_sha256;
  } else if (named(status.download_url)) {
    // A setup package is a Windows installer: nothing here can run it, so it
    // is not downloaded at all.
    return fail("Setup packages cannot be installed on Linux. Download the update from " +
                status.download_page_url + ".");
  } else {
    return fail("No update package URL available for this release.");
  }

  const auto received = download_update_package(env, status, package);
  if (!received.ok()) {
    // A failed download is reported to the download tracker under "update-binary" as well as in
    // the update status.
    env.tracker.fail_download(env.app, package.id, received.message());
    return fail(received.message());
  }
  const std::uint64_t n = *received;
  env.tracker.set_download_status(env.app, package.id, "completed", std::nullopt);

  status.status = "applying";
  // 98 marks the download as done but the executable not yet in place; 100 follows only after the
  // swap.
  status.progress = 98;
  status.downloaded_bytes = n;
  status.total_bytes = n;
  publish_update_status(env.app, env.updater, status);

  const path fresh = folder / "quarrix-client.exe.new";
  const Status written = write_new_executable(package.path, fresh, *exe);
  (void)fs::remove_file(package.path);
  // The package is already removed whichever way the write went, and a failed write also removes
  // its partial file.
  if (!written.ok()) {
    (void)::unlink(fresh.c_str());
    return fail(written.message());
  }

  // Any older set-aside file is removed first, so the rename below has a free name.
  const path previous = ops.previous_exe(*exe);
  (void)::unlink(previous.c_str());
  // When moving the running file aside fails, it is still in place and only the new file is
  // discarded.
  if (Status aside = ops.rename(*exe, previous); !aside.ok()) {
    (void)::unlink(fresh.c_str());
    return fail("Could not swap running executable: " + aside.message());
  }
  // When the new file cannot take the running name, the set-aside file is renamed back, so that
  // path again holds the old program.
  if (Status active = ops.rename(fresh, *exe); !active.ok()) {
    (void)ops.rename(previous, *exe);
    (void)::unlink(fresh.c_str());
    return fail("Failed to activate updated executable: " + active.message());
  }
  (void)fs::fsync_dir(folder);

  status.status = "downloaded";
  status.progress = 100;
  // Names the running path, which now holds the new executable.
  status.installer_path = exe->string();
  publish_update_status(env.app, env.updater, status);
  // Runs only when the caller supplied it; system() leaves it empty.
  if (ops.record_download) ops.record_download();

  // Without the new version started the application keeps running, and a later
  // install must not be refused.
  if (Status started = ops.relaunch(*exe); !started.ok())
    return err("Update applied, please reopen Quarrix Client: " + started.message());
  guard.release = false;
  // system() does not set exit_after, so it runs only when the caller supplied one. The status is
  // returned either way.
  if (ops.exit_after) ops.exit_after(kExitAfterUpdate);
  return status;
}

void exit_after_update(Runtime& runtime, Shell& shell, std::chrono::milliseconds delay) {
  // The delay is spent on the runtime, and the exit is handed to the shell through post rather
  // than called from the runtime's callback. `shell` is captured by reference and must outlive the
  // delay.
  runtime.run_after(delay, [&shell] { shell.post([&shell] { shell.exit_app(); }); });
}

}  // namespace qx::updater
