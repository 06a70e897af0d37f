// What the download list costs after many downloads have failed: each one
// reported to the tracker as a failing game-version install reports it (its
// item started, one step of progress, the failure's sentence), then the size of
// the "downloads_list" answer and of the "downloads:change" events, as the
// compact JSON the page receives. Figures at 600 and at the last download.
//
//   download_list_bench [--downloads N]   (default 2000)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "downloads/download_tracker.h"

namespace {

// Measures each event as the text that goes to the page.
class MeasuringSink final : public qx::EventSink {
 public:
  void emit(const std::string& event, nlohmann::ordered_json payload) override {
    if (event != qx::downloads::kDownloadsChangeEvent) return;
    last = payload.dump().size();
    if (last > largest) largest = last;
    total += last;
    ++events;
  }
  std::size_t last = 0;
  std::size_t largest = 0;
  unsigned long long total = 0;
  unsigned long long events = 0;
};

void print_figures(unsigned done, const qx::downloads::DownloadTracker& tracker,
                   const MeasuringSink& sink) {
  const auto items = tracker.list_downloads();
  const std::size_t listed = qx::downloads::to_json(items).dump().size();
  std::printf(
      "after %5u failed downloads: list %3zu items, %8.1f KB; last event %8.1f KB, largest "
      "%8.1f KB; %llu events, %10.1f KB in all\n",
      done, items.size(), listed / 1024.0, sink.last / 1024.0, sink.largest / 1024.0, sink.events,
      static_cast<double>(sink.total) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned downloads = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--downloads") == 0 && i + 1 < argc) {
      downloads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--downloads N]\n", argv[0]);
      return 2;
    }
  }
  qx::downloads::DownloadTracker tracker;
  MeasuringSink sink;
  for (unsigned n = 1; n <= downloads; ++n) {
    const std::string version = "1.21." + std::to_string(n);
    const std::string id = "mc-version-" + version;
    tracker.start_download(sink, id, "Minecraft " + version + " (vanilla)", 100);
    tracker.update_download_progress(sink, id, 5, std::nullopt);
    tracker.fail_download(sink, id,
                          "Minecraft version " + version + " not found in Mojang manifest.");
    if (n == 600 || n == downloads) print_figures(n, tracker, sink);
  }
  return 0;
}
