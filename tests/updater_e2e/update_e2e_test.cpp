// The self-update as a player meets it: the test bridge, copied into a
// temporary folder, runs as the old version with the fake internet as its
// proxy; the site offers a gzip'd new version (a small program that records
// how it was started). The check, then the install; the old process must end
// by itself with status 0 and the new one must have started without arguments.

#include <poll.h>
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/http/http.h"
#include "platform/process/child.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using nlohmann::json;
using std::filesystem::path;
using namespace std::chrono_literals;

// Writes a gzip stream, since window bits 15 + 16 add the gzip wrapper. The output buffer is
// deflateBound plus 32 bytes of slack, so one Z_FINISH call is expected to finish. Any other
// result returns an empty string, which SetUp rejects.
std::string gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  out.resize(z.total_out);
  return out;
}

// The first line a child prints, as JSON (null when none comes in time).
json first_line(int fd, std::chrono::milliseconds limit = 60s) {
  // Keeps reading until the buffer holds a newline. Any bytes read past that first newline are
  // dropped.
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos) {
    // The poll timeout is recomputed from the fixed deadline on every pass, so repeated wakeups
    // never stretch the total wait past `limit`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll just loops again. The deadline check above is what ends the
    // wait.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file (the child closed stdout or exited) or a read error gives null.
    if (n <= 0) return nullptr;
    line.append(buf, static_cast<std::size_t>(n));
  }
  // With exceptions off, text that is not JSON parses to a discarded value. The callers' is_object
  // checks then fail instead of throwing.
  return json::parse(line.substr(0, line.find('\n')), nullptr, false);
}

bool wait_for_file(const path& p, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The probe writes to "<record>.part" and renames it into place. So once the record path exists,
  // its contents are complete.
  while (!fs::exists(p)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake server serves files from root/net/<host>/..., so this folder is the site
    // quarrix-client.example.
    site_ = root_ / "net" / "quarrix-client.example";
    ASSERT_TRUE(fs::create_dirs(site_ / "api" / "client").ok());
    ASSERT_TRUE(fs::create_dirs(site_ / "downloads").ok());
    for (const char* d : {"home", "data", "config", "cache", "tmp", "app"})
      ASSERT_TRUE(fs::create_dirs(root_ / d).ok());

    v1_ = *fs::read_file(QX_TESTBRIDGE);
    v2_ = *fs::read_file(QX_UPDATE_PROBE);
    package_ = gzip(v2_);
    ASSERT_FALSE(package_.empty());
    // The digest and size come from the untampered package. A test that rewrites package_file()
    // after SetUp therefore serves bytes that no longer match.
    const json manifest = {
        {"latestVersion", "1.0.65"},
        {"latest",
         {{"version", "1.0.65"},
          {"binaryUrl", "https://quarrix-client.example/downloads/quarrix-client-1.0.65.exe.gz"},
          {"binarySha256", sha256_hex(package_)},
          {"binarySizeBytes", package_.size()}}}};
    ASSERT_TRUE(fs::write_file(site_ / "api" / "client" / "updates", manifest.dump()).ok());
    ASSERT_TRUE(fs::write_file(package_file(), package_).ok());

    process::SpawnOptions net;
    net.argv = {QX_FAKENET_SERVER, "--fixtures", (root_ / "net").string()};
    net.stderr_mode = process::Stdio::Null;
    auto started = process::Child::spawn(net);
    ASSERT_TRUE(started.ok()) << started.message();
    net_.emplace(std::move(*started));
    net_out_ = net_->take_stdout();
    // The fake server's first stdout line is a JSON object giving its proxy address and the CA
    // file that the bridge must trust.
    const json ready = first_line(net_out_.get());
    ASSERT_TRUE(ready.is_object()) << "fakenet-server did not start";
    proxy_ = ready["proxy"];
    ca_ = ready["ca"];
  }

  path package_file() const { return site_ / "downloads" / "quarrix-client-1.0.65.exe.gz"; }

  // Starts the copy of the bridge as the running version.
  void start_v1() {
    // The file is written fresh with mode 0755 before each start, so the test begins with a
    // runnable old version at exe_.
    ASSERT_TRUE(fs::write_file(exe_, v1_, 0755).ok());
    process::SpawnOptions app;
    app.argv = {exe_.string()};
    // HOME, the XDG folders and TMPDIR all point inside the temporary root. The proxy is set in
    // both letter cases.
    app.env = process::environment_with({
        "HOME=" + (root_ / "home").string(),
        "XDG_DATA_HOME=" + (root_ / "data").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "TMPDIR=" + (root_ / "tmp").string(),
        "HTTPS_PROXY=" + proxy_,
        "https_proxy=" + proxy_,
        "SSL_CERT_FILE=" + ca_,
        // The site served above, whatever this build was configured with.
        "QX_BRIDGE_SITE=https://quarrix-client.example",
        "QX_UPDATE_PROBE_RECORD=" + record_.string(),
    });
    app.stderr_mode = process::Stdio::Null;
    auto started = process::Child::spawn(app);
    ASSERT_TRUE(started.ok()) << started.message();
    app_.emplace(std::move(*started));
    app_out_ = app_->take_stdout();
    const json ready = first_line(app_out_.get());
    ASSERT_TRUE(ready.is_object()) << "the bridge did not start";
    const std::string url = ready["url"];
    const auto q = url.find("/?token=");
    invoke_url_ = url.substr(0, q) + "/invoke?token=" + url.substr(q + 8);
  }

  json invoke(const std::string& cmd) {
    http::Request r = http::Request::post(invoke_url_).with_json({{"cmd", cmd}, {"args", {}}});
    // The bridge answers on a plain http URL.
    r.allow_plain_http = true;
    r.total_timeout = 60s;
    auto answer = engine_.fetch(std::move(r)).get();
    // A transport failure becomes {"transport": message}. An assertion on ["value"] then fails and
    // prints that message.
    if (!answer.ok()) return {{"transport", answer.message()}};
    return json::parse(answer->body, nullptr, false);
  }

  qx::testing::TempDir root_;
  path site_;
  path exe_ = root_.path() / "app" / "quarrix-client";
  path record_ = root_.path() / "probe-record.txt";
  std::string v1_, v2_, package_;
  std::optional<process::Child> net_, app_;
  UniqueFd net_out_, app_out_;
  std::string proxy_, ca_, invoke_url_;
  http::Engine engine_;
};

TEST_F(UpdateEndToEnd, TheOldVersionReplacesItselfAndStartsTheNewOne) {
  ASSERT_NO_FATAL_FAILURE(start_v1());
  const json checked = invoke("updates_check");
  ASSERT_EQ(checked["value"]["status"], "available") << checked;

  // Timing starts before the install request, so `after` covers the request, the download and the
  // old process's exit.
  const auto sent = std::chrono::steady_clock::now();
  const json installed = invoke("updates_install");
  ASSERT_EQ(installed["ok"], true) << installed;
  EXPECT_EQ(installed["value"]["status"], "downloaded");
  EXPECT_EQ(installed["value"]["installerPath"], exe_.string());

  const auto ended = app_->wait_for(30s);
  ASSERT_TRUE(ended.has_value()) << "the old version did not exit";
  const auto after = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(ended->success()) << "code " << ended->code << " signal " << ended->signal;
  // At least 400 ms must pass between the install request and the old process ending.
  EXPECT_GE(after, 400ms) << "it waits before it ends";

  ASSERT_TRUE(wait_for_file(record_)) << "the new version never ran";
  const std::string record = *fs::read_file(record_);
  // Exactly one argv entry (the program path) and no "arg" lines mean the new version started
  // without arguments.
  EXPECT_TRUE(record.find("argc 1\n") != std::string::npos) << record;
  EXPECT_EQ(record.find("arg "), std::string::npos) << "no arguments: " << record;

  EXPECT_TRUE(*fs::read_file(exe_) == v2_) << "the running path holds the new version";
  struct stat st {};
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The old binary is kept beside it as quarrix-client.exe.old. The staging file .exe.new must be
  // gone.
  EXPECT_TRUE(*fs::read_file(root_.path() / "app" / "quarrix-client.exe.old") == v1_);
  EXPECT_FALSE(fs::exists(root_.path() / "app" / "quarrix-client.exe.new"));
}

TEST_F(UpdateEndToEnd, ATamperedPackageLeavesTheOldVersionRunning) {
  // The package is gzip of v2_ + "extra". Its size and SHA-256 differ from what the manifest
  // written in SetUp declares, while the check still reports an update.
  std::string tampered = gzip(v2_ + "extra");
  ASSERT_TRUE(fs::write_file(package_file(), tampered).ok());
  ASSERT_NO_FATAL_FAILURE(start_v1());
  ASSERT_EQ(invoke("updates_check")["value"]["status"], "available");
  const json installed = invoke("updates_install");
  EXPECT_EQ(installed["ok"], false) << installed;
  EXPECT_EQ(installed["error"],
            "Security block: downloaded update failed SHA-256 integrity verification and was "
            "deleted.");

  // After the rejected install, the bridge still answers, and its update state reads "error".
  EXPECT_EQ(invoke("updates_state")["value"]["status"], "error") << "still answering";
  // An empty try_wait means the old process has not exited.
  EXPECT_FALSE(app_->try_wait().has_value()) << "still running";
  EXPECT_TRUE(*fs::read_file(exe_) == v1_);
  EXPECT_FALSE(fs::exists(root_.path() / "app" / "quarrix-client.exe.old"));
  EXPECT_FALSE(fs::exists(root_.path() / "app" / "quarrix-client.exe.new"));
  // No record file means the probe never ran, so nothing was started from the rejected package.
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace qx
