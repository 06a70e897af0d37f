// Recording chunks through the real window: the launcher's start-up in the GTK
// shell with the embedded page, whose own recorder writes 30 chunks of 1 MiB
// into a recording file the way it does when recording (its write queue, one
// chunk after the other, the bytes as an array of numbers in the message text of
// "recorder_write_chunk"); only the capture and the media recorder are
// stand-ins. Prints the page's median round trip and where it goes, chunks per
// second, the main thread's time per chunk in the message handler (from the
// bridge signal's emission to the command's return), beside the same bytes
// written straight to disk (the floor) and a bare JSON parse of one message text.
//
//   page_recorder_bench            needs DISPLAY (an Xvfb screen will do)

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../support/page_window.h"
#include "../support/private_home.h"
#include "main/app_main.h"
#include "platform/shell/gtk/gtk_shell.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kChunks = 30;
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::uint32_t kSeed = 0x9E3779B9u;

// The chunks' bytes, made alike here and in the page: xorshift32 from kSeed.
std::vector<std::uint8_t> chunk_stream() {
  std::vector<std::uint8_t> out(kChunks * kChunkBytes);
  std::uint32_t s = kSeed;
  for (auto& b : out) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<std::uint8_t>(s & 0xff);
  }
  return out;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Main-thread time of each chunk: the bridge signal's emission starts it (the
// hook runs before the shell's handler), the command's return ends it.
Clock::time_point g_emitted;
std::vector<double> g_main_ms;

gboolean on_bridge_emission(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  g_emitted = Clock::now();
  return TRUE;
}

class TimedHandler final : public qx::CommandHandler {
 public:
  explicit TimedHandler(qx::CommandHandler& inner) : inner_(inner) {}
  bool handle(qx::IpcRequest request, qx::IpcReply reply) override {
    const bool chunk = request.cmd == "recorder_write_chunk";
    const bool known = inner_.handle(std::move(request), std::move(reply));
    if (chunk) {
      g_main_ms.push_back(ms(Clock::now() - g_emitted));
    }
    return known;
  }

 private:
  qx::CommandHandler& inner_;
};

// The GTK shell with the timing handler between its bridge and the dispatcher.
class TimedShell final : public qx::Shell {
 public:
  explicit TimedShell(qx::gtk::GtkShell& shell) : s_(shell) {}
  qx::Status prepare_context() override { return s_.prepare_context(); }
  qx::Status run(qx::CommandHandler& handler) override {
    TimedHandler timed(handler);
    return s_.run(timed);
  }
  void exit_app() override { s_.exit_app(); }
  void emit(const std::string& e, nlohmann::ordered_json p) override { s_.emit(e, std::move(p)); }
  void post(std::function<void()> fn) override { s_.post(std::move(fn)); }
  bool is_current() const override { return s_.is_current(); }
  qx::Status open_window(qx::WindowSpec spec) override { return s_.open_window(std::move(spec)); }
  bool window_exists(const std::string& l) override { return s_.window_exists(l); }
  qx::Status show_window(const std::string& l) override { return s_.show_window(l); }
  qx::Status close_window(const std::string& l) override { return s_.close_window(l); }
  std::optional<qx::MonitorInfo> primary_monitor() override { return s_.primary_monitor(); }
  qx::Status open_with_default_handler(const std::string& u) override {
    return s_.open_with_default_handler(u);
  }
  std::optional<std::vector<std::string>> pick_files(const std::string& t,
                                                     const std::vector<qx::FileFilter>& f,
                                                     bool m) override {
    return s_.pick_files(t, f, m);
  }
  std::optional<std::string> pick_folder(const std::string& t) override {
    return s_.pick_folder(t);
  }

 private:
  qx::gtk::GtkShell& s_;
};

// The page's side, through the page's own recorder: the capture and the media
// recorder are stand-ins (the engine's own records nothing here), whose 30
// chunks come out in one burst; the page's write queue then sends them one
// after the other as it does when recording, "recorder_write_chunk" by its own
// transport. The bridge's handler is wrapped to time each chunk's step, from
// the previous answer (the step's start: the queue runs the next write as soon
// as one is answered) to its own answer, and the part before the post (the
// chunk read, the message text made).
std::string page_script() {
  return R"JS(
const handler = window.webkit.messageHandlers.qxIpc;
const original = handler.postMessage;
const kind = (text) => text.slice(0, 40).match(/^\{"cmd":"(recorder_[a-z_]+)"/)?.[1] ?? "";
let s = )JS" +
         std::to_string(kSeed) +
         R"JS(;
const chunks = [];
for (let k = 0; k < )JS" +
         std::to_string(kChunks) +
         R"JS(; k++) {
  const c = new Uint8Array()JS" +
         std::to_string(kChunkBytes) +
         R"JS();
  for (let i = 0; i < c.length; i++) {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    c[i] = s & 0xff;
  }
  chunks.push(new Blob([c]));
}
const trips = [], texts = [], totals = [], answers = [];
let stepStart = 0, failure = null, finished, emitted;
const burst = new Promise((resolve) => (emitted = resolve));
const done = new Promise((resolve) => (finished = resolve));
handler.postMessage = function (text) {
  const cmd = kind(text);
  const posted = performance.now();
  const reply = original.call(this, text);
  if (cmd === "recorder_start_file" || cmd === "recorder_write_chunk" || cmd === "recorder_finish_file") {
    reply.then((answer) => {
      const now = performance.now();
      const r = JSON.parse(answer);
      if (!r.ok) failure ??= cmd + ": " + r.error;
      if (cmd === "recorder_write_chunk") {
        trips.push(now - stepStart);
        texts.push(posted - stepStart);
        answers.push(now - posted);
        totals.push(r.value);
      }
      if (cmd === "recorder_finish_file") finished(r.value);
      stepStart = now;
    }, (e) => {
      failure ??= cmd + ": " + e;
      finished(null);
    });
  }
  return reply;
};
if (handler.postMessage === original) return { error: "the bridge's handler cannot be wrapped" };
class StandInRecorder {
  static isTypeSupported(t) { return t === "video/webm"; }
  constructor() { this.state = "inactive"; this.ondataavailable = null; this.onstop = null; }
  start() {
    this.state = "recording";
    setTimeout(() => {
      for (const data of chunks) this.ondataavailable?.({ data });
      emitted();
    });
  }
  stop() { this.state = "inactive"; setTimeout(() => this.onstop?.()); }
  pause() {}
  resume() {}
  requestData() {}
}
window.MediaRecorder = StandInRecorder;
navigator.mediaDevices.getDisplayMedia = async () => new MediaStream();
navigator.mediaDevices.getUserMedia = async () => { throw new DOMException("none", "NotFoundError"); };
const button = document.querySelector('[data-testid="recorder-button"]');
button.click();
// Stopped once the burst is out: the finish is queued behind the 30 writes.
await burst;
button.click();
const file = await done;
handler.postMessage = original;
if (failure) return { error: failure };
if (!file) return { error: "no recording finished" };
const total = trips.reduce((a, b) => a + b, 0);
return { trips, texts, totals, total, answers, path: file.path, bytes: file.bytes };
)JS";
}

struct Floor {
  std::vector<double> chunk_ms;
  double total_ms = 0;
};

// The same bytes written straight to a new file beside the recording, a chunk per write(2).
Floor write_floor(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  Floor f;
  const auto t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return f;
  for (int k = 0; k < kChunks; ++k) {
    const auto a = Clock::now();
    const std::uint8_t* p = bytes.data() + k * kChunkBytes;
    std::size_t left = kChunkBytes;
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    f.chunk_ms.push_back(ms(Clock::now() - a));
  }
  ::close(fd);
  f.total_ms = ms(Clock::now() - t0);
  return f;
}

bool file_equals(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> got(bytes.size() + 1);
  in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
  return static_cast<std::size_t>(in.gcount()) == bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), got.begin());
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "page_recorder_bench: needs DISPLAY\n");
    return 2;
  }
  const fs::path home = qx::bench::use_private_home("qx-recorder-bench");

  const std::vector<std::uint8_t> bytes = chunk_stream();

  qx::bench::PageWindow window = qx::bench::make_page_window();
  auto* gtk = window.shell;
  // Leaked like the shell: detached threads and tasks may still use them.
  auto* shell = new TimedShell(*gtk);
  auto* app = new qx::Application();

  g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const guint signal =
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  g_signal_add_emission_hook(signal, 0, on_bridge_emission, nullptr, nullptr);

  nlohmann::json result;
  std::string failure;
  std::thread driver([&] {
    if (window.main_loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      failure = "the page did not load";
    } else {
      // The page's own start-up calls are over once its title bar shows.
      const auto start_deadline = Clock::now() + std::chrono::seconds(60);
      for (;;) {
        auto r = gtk->call_in_page(
            "main", "return !!document.querySelector('[data-testid=\"title-bar\"]');");
        if (r.ok() && *r == true) break;
        if (Clock::now() > start_deadline) {
          failure = "the page did not start";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // The recorder's settings are read as the page starts: no microphone, no floating
      // window, then the page once more.
      if (failure.empty()) {
        auto r = gtk->call_in_page("main", R"JS(
localStorage.setItem("qrx_recorder_settings_v1",
  JSON.stringify({ recordMic: false, recordSystemAudio: false, showFloatingHud: false }));
window.benchOldPage = true;
setTimeout(() => location.reload());
return true;)JS");
        if (!r.ok()) failure = r.message();
      }
      for (const auto reload_deadline = Clock::now() + std::chrono::seconds(60); failure.empty();) {
        auto r =
            gtk->call_in_page("main",
                              "return !window.benchOldPage && "
                              "!!document.querySelector('[data-testid=\"recorder-button\"]');");
        if (r.ok() && *r == true) break;
        if (Clock::now() > reload_deadline) failure = "the page did not start again";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (failure.empty()) {
        auto r = gtk->call_in_page("main", page_script());
        if (!r.ok())
          failure = r.message();
        else if (r->contains("error"))
          failure = (*r)["error"].dump();
        else
          result = *r;
      }
    }
    shell->exit_app();
  });
  const int status = qx::run_app(*shell, qx::StartupEnv::system(), *app);
  driver.join();
  if (status != 0 || !failure.empty()) {
    std::fprintf(stderr, "page_recorder_bench: %s (exit %d)\n", failure.c_str(), status);
    return 1;
  }

  const fs::path recording = result["path"].get<std::string>();
  const auto totals = result["totals"].get<std::vector<std::uint64_t>>();
  bool rising = totals.size() == kChunks;
  for (std::size_t k = 0; rising && k < totals.size(); ++k)
    rising = totals[k] == (k + 1) * kChunkBytes;
  const bool same = file_equals(recording, bytes);
  const Floor floor = write_floor(recording.parent_path() / "floor.bin", bytes);

  // The message text of the first chunk as the page writes it (the id is a UUID of the same
  // length).
  const std::vector<int> first(bytes.begin(), bytes.begin() + kChunkBytes);
  const std::string text =
      nlohmann::json{{"cmd", "recorder_write_chunk"},
                     {"args", {{"id", "00000000-0000-4000-8000-000000000000"}, {"bytes", first}}}}
          .dump();
  std::vector<double> parse_ms;
  for (int r = 0; r < 9; ++r) {
    const auto t0 = Clock::now();
    const nlohmann::json parsed = nlohmann::json::parse(text);
    parse_ms.push_back(ms(Clock::now() - t0));
    if (parsed["args"]["bytes"].size() != kChunkBytes) return 1;
  }

  const auto trips = result["trips"].get<std::vector<double>>();
  // The rest of a round trip: from the post to the answer, less the main thread's
  // handling, is WebKit's carrying of the message and its answer between the processes.
  const auto answers = result["answers"].get<std::vector<double>>();
  std::vector<double> carried;
  for (std::size_t k = 0; k < answers.size() && k < g_main_ms.size(); ++k)
    carried.push_back(answers[k] - g_main_ms[k]);
  const double total_ms = result["total"].get<double>();
  const double trip = median(trips), main_ms = median(g_main_ms), parse = median(parse_ms);
  const double floor_chunk = floor.total_ms / kChunks;
  const double per_second = kChunks / (total_ms / 1000.0);
  std::printf("%d chunks of 1 MiB, message text %.1f MB each, through the GTK shell's bridge\n",
              kChunks, text.size() / 1e6);
  std::printf("recording file: %s, %s\n", same ? "every byte as sent" : "CONTENT DIFFERS",
              rising ? "running totals rising by 1 MiB" : "RUNNING TOTALS WRONG");
  std::printf("page round trip (median):            %8.1f ms   (min %.1f, max %.1f)\n", trip,
              *std::min_element(trips.begin(), trips.end()),
              *std::max_element(trips.begin(), trips.end()));
  std::printf("  of which before the post:          %8.1f ms   (chunk read, message text made)\n",
              median(result["texts"].get<std::vector<double>>()));
  std::printf("  post to answer, less the handling: %8.1f ms   (WebKit between the processes)\n",
              median(carried));
  std::printf("chunks per second:                   %8.2f      (target >= 4)\n", per_second);
  std::printf("main thread per chunk (median):      %8.1f ms   (%zu handled)\n", main_ms,
              g_main_ms.size());
  std::printf(
      "bare json::parse of the text:        %8.1f ms   (main thread / parse %.2f, target "
      "<= 1)\n",
      parse, parse > 0 ? main_ms / parse : 0.0);
  std::printf("floor, write(2) per chunk:           %8.2f ms   (%.0f chunks/s)\n", floor_chunk,
              kChunks / (floor.total_ms / 1000.0));
  std::printf("round trip / floor:                  %8.1f\n",
              floor_chunk > 0 ? trip / floor_chunk : 0.0);
  std::error_code ec;
  fs::remove_all(home, ec);
  std::fflush(nullptr);
  // Threads of the start-up may still run: end here, as the product does.
  _exit(same && rising && g_main_ms.size() == kChunks ? 0 : 1);
}
