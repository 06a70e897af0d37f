#pragma once
// The recorder's shared state: open recordings, the two hotkey texts and the
// hotkey poll thread, which the state owns and ends (at shutdown or with the
// state). The page captures and encodes; the back end only appends the encoded
// bytes it is handed, in call order, to one file per recording.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "platform/thread_set.h"
#include "platform/unique_fd.h"

namespace qx::recorder {

class KeySource;

inline constexpr std::size_t kBufferCapacity = 1048576;  // 1 MiB
inline constexpr const char* kFolderName = "Quarrix Recordings";
// Open recordings at once. A player records one at a time, and a page reloaded
// mid-recording leaves its session open for the rest of the run; each session
// holds a descriptor and up to 1 MiB of buffer, so without a cap the starts
// alone could use up the process's descriptors (1,024 by default) and break
// every download and file operation.
inline constexpr std::size_t kMaxOpenRecordings = 8;
inline constexpr const char* kTooManyRecordings =
    "At most 8 recordings can be open at once. Finish one, or restart Quarrix Client, before "
    "starting another.";

// The system's write(2); a seam so tests can make a disk fill up.
using WriteFn = std::function<ssize_t(int fd, const void* data, std::size_t len)>;

struct RecorderHotkeys {
  std::string toggle_key = "F9";
  std::string pause_key = "F10";
};

class RecordingSession {
 public:
  RecordingSession(std::filesystem::path path, UniqueFd fd, WriteFn write);
  RecordingSession(RecordingSession&&) = default;
  RecordingSession& operator=(RecordingSession&&) = default;
  // Makes one last attempt to write what is still buffered; its failure is ignored.
  ~RecordingSession();

  // Accepts one chunk; on failure the count is unchanged and the session stays usable.
  Status append(const std::uint8_t* data, std::size_t len);
  // Writes every buffered byte to the file.
  Status flush();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t bytes() const { return bytes_; }
  std::size_t buffered() const { return buffer_.size(); }

 private:
  Status write_all(const std::uint8_t* data, std::size_t len, std::size_t* written);

  std::filesystem::path path_;
  UniqueFd fd_;
  WriteFn write_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bytes_ = 0;
};

class RecorderState {
 public:
  RecorderState();
  // Ends and joins the hotkey thread; recordings still open keep what they were handed.
  ~RecorderState();
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;

  // "recorder_start_file": {"id", "path"}; refused while kMaxOpenRecordings are open.
  Result<nlohmann::ordered_json> start_file(const std::string& ext);
  // "recorder_write_chunk": the session's new byte count.
  Result<std::uint64_t> write_chunk(const std::string& id, const std::uint8_t* data,
                                    std::size_t len);
  // "recorder_finish_file": {"bytes", "folder", "path"}.
  Result<nlohmann::ordered_json> finish_file(const std::string& id);
  // The recordings folder, created when missing (a failure to create it is ignored).
  std::filesystem::path recordings_dir() const;
  // Flushes and closes every open recording.
  void close_all();
  std::size_t open_sessions() const;
  // The application ends: ends and joins the hotkey thread, then closes every recording.
  void shutdown();

  // Hotkeys, shared with the poll thread.
  const std::shared_ptr<std::mutex> hotkeys_mu = std::make_shared<std::mutex>();
  const std::shared_ptr<RecorderHotkeys> hotkeys = std::make_shared<RecorderHotkeys>();
  std::atomic<bool> hotkey_thread_started{false};
  // Where the hotkey thread runs; it holds nothing of this state but the two above.
  ThreadSet hotkey_thread;

  // Seams, set before use. The folder the recordings folder goes in.
  std::function<std::filesystem::path()> base_dir;
  // The clock the file names are made from.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  WriteFn write;
  // Makes the key source the hotkey thread reads; the X server of $DISPLAY by default.
  std::function<std::shared_ptr<KeySource>()> key_source;

 private:
  mutable std::mutex sessions_mu_;
  std::unordered_map<std::string, RecordingSession> sessions_;
};

// "webm" unless the text is "mp4" or "mkv" in any ASCII case.
std::string recording_extension(const std::string& ext);
// "Quarrix_%Y-%m-%d_%H-%M-%S" in local time; `n` > 1 adds "_n" for a name already taken.
std::string recording_file_name(std::time_t when, const std::string& ext, int n = 1);
// The Videos folder, else $HOME/Videos, else the application-data folder's "recordings".
std::filesystem::path default_recordings_base();
// `base` joined with "Quarrix Recordings", created when missing (a failure is ignored).
std::filesystem::path recordings_dir_in(const std::filesystem::path& base);
// The recordings folder in the default base.
std::filesystem::path recordings_dir();

}  // namespace qx::recorder
