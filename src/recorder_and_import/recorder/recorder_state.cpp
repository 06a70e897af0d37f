/*
 * Turns the page's encoded chunks into files. start_file creates a new uniquely named file and
 * registers a RecordingSession under a random id. write_chunk appends through a 1 MiB buffer, and
 * finish_file removes the session, flushes it and reports. One mutex guards the session map, so
 * these calls run one at a time. The state also owns the hotkey thread, which shutdown and the
 * destructor join.
 */
#include "recorder_and_import/recorder/recorder_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/error_texts.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uuid.h"
#include "recorder_and_import/recorder/hotkeys.h"

namespace qx::recorder {

namespace fs = std::filesystem;

// Example: "MP4" gives "mp4"; "avi" or "" gives "webm". Only these three extensions ever reach a
// file name.
std::string recording_extension(const std::string& ext) {
  std::string lower = text::to_lower_ascii(ext);
  if (lower == "mp4" || lower == "mkv") return lower;
  return "webm";
}

// The stamp is 19 characters, well within the 64-byte buffer. Example: n = 3 with "webm" gives
// "Quarrix_<stamp>_3.webm"; n = 1 adds no suffix.
std::string recording_file_name(std::time_t when, const std::string& ext, int n) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  const std::size_t len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  std::string name = "Quarrix_" + std::string(stamp, len);
  if (n > 1) name += "_" + std::to_string(n);
  return name + "." + ext;
}

// An empty home directory selects the application-data fallback.
fs::path default_recordings_base() {
  if (!paths::home_dir().empty()) return paths::videos_dir();
  return paths::app_data_dir() / "recordings";
}

// ---- RecordingSession ----

RecordingSession::RecordingSession(fs::path path, UniqueFd fd, WriteFn write)
    : path_(std::move(path)), fd_(std::move(fd)), write_(std::move(write)) {}

// Runs only when there is an open descriptor and buffered bytes.
RecordingSession::~RecordingSession() {
  if (fd_.valid() && !buffer_.empty()) (void)flush();
}

// Repeats partial writes until all of len is written, retrying on EINTR. A zero-byte write counts
// as an error, so the loop cannot spin. *written reports progress even on failure, which lets
// flush drop exactly the bytes that reached the file. The write_ seam is used when set, otherwise
// ::write.
Status RecordingSession::write_all(const std::uint8_t* data, std::size_t len,
                                   std::size_t* written) {
  *written = 0;
  while (*written < len) {
    const ssize_t n = write_ ? write_(fd_.get(), data + *written, len - *written)
                             : ::write(fd_.get(), data + *written, len - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(io_error_to_string(IoError::last_os()));
    }
    if (n == 0) return err(io_error_to_string(IoError::of_kind(IoKind::WriteZero)));
    *written += static_cast<std::size_t>(n);
  }
  return ok();
}

Status RecordingSession::flush() {
  if (buffer_.empty()) return ok();
  std::size_t written = 0;
  Status s = write_all(buffer_.data(), buffer_.size(), &written);
  // What reached the file leaves the buffer, also when the rest failed.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(written));
  return s;
}

// The buffer never exceeds kBufferCapacity. If the chunk does not fit in the free space, the
// buffer is flushed first, which also keeps file order. Example: with 900 KiB buffered, a 200 KiB
// chunk exceeds the 124 KiB left, so the buffer is flushed and the chunk then buffered. A chunk of
// 1 MiB or more is written straight through after that flush.
Status RecordingSession::append(const std::uint8_t* data, std::size_t len) {
  if (len > kBufferCapacity - buffer_.size())
    if (Status s = flush(); !s.ok()) return s;
  if (len < kBufferCapacity) {
    // Reserved once at full size so later inserts never reallocate.
    if (buffer_.capacity() < kBufferCapacity) buffer_.reserve(kBufferCapacity);
    buffer_.insert(buffer_.end(), data, data + len);
  } else {
    std::size_t written = 0;
    if (Status s = write_all(data, len, &written); !s.ok()) return s;
  }
  bytes_ += len;
  return ok();
}

// ---- RecorderState ----

RecorderState::RecorderState() : base_dir(default_recordings_base) {}

RecorderState::~RecorderState() {
  hotkey_thread.stop_and_join();
}

// The thread is joined before the sessions are flushed.
void RecorderState::shutdown() {
  hotkey_thread.stop_and_join();
  close_all();
}

// The path is returned even when creating the folder failed.
fs::path recordings_dir_in(const fs::path& base) {
  fs::path dir = base / kFolderName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path recordings_dir() {
  return recordings_dir_in(default_recordings_base());
}

fs::path RecorderState::recordings_dir() const {
  return recordings_dir_in(base_dir());
}

Result<nlohmann::ordered_json> RecorderState::start_file(const std::string& ext) {
  // Held to the end, so that the count checked is the count inserted into.
  std::lock_guard lock(sessions_mu_);
  if (sessions_.size() >= kMaxOpenRecordings) return err(kTooManyRecordings);
  const std::string extension = recording_extension(ext);
  const fs::path dir = base_dir() / kFolderName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err("Cannot create Videos folder: " + io_error_to_string(IoError::from(ec)));

  // A start never replaces an existing file: a name already taken in the same
  // second gets "_2", "_3", ... instead.
  const std::time_t when = now();
  fs::path path;
  UniqueFd fd;
  // O_EXCL makes a taken name fail with EEXIST, which moves on to the next n. O_NOFOLLOW refuses a
  // symbolic link as the final component. Any other error, or reaching n = 1000, ends the start.
  for (int n = 1;; ++n) {
    path = dir / recording_file_name(when, extension, n);
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.valid()) break;
    if (errno != EEXIST || n >= 1000)
      return err("Cannot create recording file: " + io_error_to_string(IoError::last_os()));
  }

  std::string id = uuid::random_v4();
  // The session receives the state's write seam; when it is empty, sessions use ::write.
  sessions_.emplace(id, RecordingSession(path, std::move(fd), write));
  nlohmann::ordered_json out;
  out["id"] = id;
  out["path"] = path_text(path);
  return out;
}

// The lock is held while append may flush to disk, so a slow write delays every other recorder
// call. The result is the running total of the session.
Result<std::uint64_t> RecorderState::write_chunk(const std::string& id, const std::uint8_t* data,
                                                 std::size_t len) {
  std::lock_guard lock(sessions_mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return err("Recording session not found.");
  if (Status s = it->second.append(data, len); !s.ok())
    return err("Write chunk failed: " + s.message());
  return it->second.bytes();
}

Result<nlohmann::ordered_json> RecorderState::finish_file(const std::string& id) {
  std::lock_guard lock(sessions_mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return err("Recording session not found.");
  // Out of the map first: a finish whose flush fails still ends the session.
  RecordingSession session = std::move(it->second);
  sessions_.erase(it);
  // On failure the session is already gone; its destructor makes one more attempt on whatever is
  // still buffered.
  if (Status s = session.flush(); !s.ok()) return err(s.message());
  nlohmann::ordered_json out;
  out["bytes"] = session.bytes();
  // Goes through recordings_dir(), which also recreates the folder if it is missing.
  out["folder"] = path_text(recordings_dir());
  out["path"] = path_text(session.path());
  return out;
}

void RecorderState::close_all() {
  std::lock_guard lock(sessions_mu_);
  // Flush failures are ignored; clearing the map destroys each session.
  for (auto& [id, session] : sessions_) (void)session.flush();
  sessions_.clear();
}

std::size_t RecorderState::open_sessions() const {
  std::lock_guard lock(sessions_mu_);
  return sessions_.size();
}

}  // namespace qx::recorder
