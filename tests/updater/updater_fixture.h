#pragma once
// What the self-updater's download and install tests share: the fake internet
// serving the product site, an engine routed to it, a download list, events
// that a test may act on as they are emitted, and payload builders.

#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "downloads/download_tracker.h"
#include "fakenet/fakenet.h"
#include "platform/digest.h"
#include "platform/events.h"
#include "platform/fs.h"
#include "platform/site_config.h"
#include "support/temp_dir.h"
#include "updater/updater_state.h"

namespace qx::updater::test {

inline constexpr const char* kHost = "quarrix-client.example";
inline const std::string kSite = "https://quarrix-client.example";

// Records every event; `on_emit` runs after recording, outside any lock.
class ActingSink final : public EventSink {
 public:
  void emit(const std::string& event, nlohmann::ordered_json payload) override {
    recorded.emit(event, payload);
    std::function<void(const std::string&, const nlohmann::ordered_json&)> act;
    {
      std::lock_guard lock(mu_);
      act = on_emit;
    }
    if (act) act(event, payload);
  }
  void set_on_emit(std::function<void(const std::string&, const nlohmann::ordered_json&)> fn) {
    std::lock_guard lock(mu_);
    on_emit = std::move(fn);
  }
  RecordingEventSink recorded;

 private:
  std::mutex mu_;
  std::function<void(const std::string&, const nlohmann::ordered_json&)> on_emit;
};

// The first 64 bytes of this test program: an ELF header of this machine.
inline std::string own_elf_header() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), 64);
  if (in.gcount() != 64) throw std::runtime_error("cannot read /proc/self/exe");
  return head;
}

// An executable-looking payload: this machine's ELF header, then `tag`.
inline std::string elf_payload(const std::string& tag) {
  return own_elf_header() + tag;
}

inline std::string gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

// A body of several MiB that streams its first MiB, then goes silent: a test
// that stops it part-way is never beaten by its end, however slow the machine.
inline fakenet::Fault mid_stream() {
  return fakenet::fault::all({fakenet::fault::trickle(64 * 1024, std::chrono::milliseconds(5)),
                              fakenet::fault::stall_after(1 << 20)});
}

inline std::string file_text(const std::filesystem::path& p) {
  auto r = fs::read_file(p);
  return r.ok() ? *r : std::string("<missing>");
}

// Waits (without a fixed sleep deciding anything) until `ready` holds.
inline bool wait_until(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class UpdaterNetTest : public ::testing::Test {
 protected:
  UpdaterNetTest() { net_.route_engine(engine_); }

  std::optional<downloads::DownloadItem> item(const std::string& id) const {
    for (const auto& i : tracker_.list_downloads())
      if (i.id == id) return i;
    return std::nullopt;
  }
  // Requests for anything under "/downloads/".
  std::size_t download_requests() const {
    std::size_t n = 0;
    for (const auto& r : net_.requests()) n += r.path.starts_with("/downloads/") ? 1 : 0;
    return n;
  }
  // Entries of a folder (temporary files included).
  static std::vector<std::string> entries(const std::filesystem::path& dir) {
    return qx::testing::names_in(dir);
  }

  fakenet::Server net_;
  http::Engine engine_;
  ActingSink events_;
  downloads::DownloadTracker tracker_;
  SiteConfig site_ = SiteConfig::from_url(kSite);
  qx::testing::TempDir dir_;
};

}  // namespace qx::updater::test
