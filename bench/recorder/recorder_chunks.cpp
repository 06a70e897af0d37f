// One 1 MiB "recorder_write_chunk" as the page sends it (the message text, read
// into a call, dispatched, appended to the recording file) beside a bare
// nlohmann::json::parse of the same text plus a write(2) of its bytes. Prints
// both medians, their ratio and the peak resident-set growth of the run.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/commands/command_table.h"
#include "main/ipc/dispatcher.h"
#include "platform/runtime.h"
#include "platform/shell/bridge.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/state_registry.h"
#include "recorder_and_import/recorder/recorder_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// ru_maxrss is the peak resident set so far, in KiB on Linux; it never falls, so growth is found
// as a difference of two peaks.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Takes a copy so the caller's order is kept; with the 9 rounds used here it returns index 4, the
// fifth smallest time.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("qx-bench-recorder-" + std::to_string(getpid()));
  fs::create_directories(dir);

  qx::HeadlessShell shell;
  qx::StateRegistry states;
  auto rec = std::make_shared<qx::recorder::RecorderState>();
  // Recordings from this run land in the per-process temporary directory that is removed at the
  // end.
  rec->base_dir = [dir] { return dir; };
  (void)states.manage(rec);
  qx::Runtime runtime(shell);
  qx::ipc::Dispatcher dispatcher(qx::command_table(), shell, states, runtime);

  // The recording is opened on the state directly, so only the chunk writes are timed through the
  // dispatcher.
  auto started = rec->start_file("webm");
  if (!started.ok()) {
    std::fprintf(stderr, "start failed: %s\n", started.message().c_str());
    return 1;
  }
  const std::string id = (*started)["id"];

  // Each byte is held as an int so the JSON text carries an array of numbers; (i * 31) & 0xff
  // keeps every value in 0..255, e.g. i = 9 gives 279 & 255 = 23, so get<std::uint8_t> on the bare
  // path reads them back unchanged.
  std::vector<int> chunk(1048576);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<int>((i * 31) & 0xff);
  const std::string text =
      nlohmann::json{{"cmd", "recorder_write_chunk"}, {"args", {{"id", id}, {"bytes", chunk}}}}
          .dump();
  chunk.clear();
  chunk.shrink_to_fit();

  // The peak taken here already includes building the chunk and its text, so the growth counts
  // only what the rounds need beyond that.
  const long rss_before = peak_rss_kib();
  const int rounds = 9;
  std::vector<double> ours, bare;
  const int bare_fd = ::open((dir / "bare.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    // The timed path starts from the raw message text, as the shell receives it, so parsing is
    // part of its cost.
    auto request = qx::parse_ipc_message(text, "main");
    if (!request.ok()) return 1;
    std::promise<bool> done;
    // The row runs on the main thread, which is whoever drains the shell's queue.
    shell.post([&] {
      dispatcher.handle(std::move(*request), [&done](qx::Result<nlohmann::ordered_json> out) {
        done.set_value(out.ok());
      });
    });
    // Drain runs the posted task on this thread; get() then waits for the reply callback before
    // the time is taken.
    shell.drain();
    if (!done.get_future().get()) return 1;
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

    t0 = Clock::now();
    const nlohmann::json parsed = nlohmann::json::parse(text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(parsed["args"]["bytes"].size());
    for (const auto& b : parsed["args"]["bytes"]) bytes.push_back(b.get<std::uint8_t>());
    if (::write(bare_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return 1;
    bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  ::close(bare_fd);
  (void)rec->finish_file(id);
  const long growth_kib = peak_rss_kib() - rss_before;

  const double a = median(ours), b = median(bare);
  std::printf("message text: %zu bytes, %d rounds (medians)\n", text.size(), rounds);
  std::printf("recorder_write_chunk (text -> dispatcher -> file): %.1f ms\n", a);
  std::printf("json::parse + write(2):                            %.1f ms\n", b);
  // A ratio above 1 means the dispatcher path is slower than the bare parse and write.
  std::printf("ratio: %.2f\n", a / b);
  std::printf("peak RSS growth: %.1f MB\n", growth_kib / 1024.0);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
