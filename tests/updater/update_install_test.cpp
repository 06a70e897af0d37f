/*
 * Runs install_update against a fake site and a fake set of file and process operations. ops_
 * points the running executable at a file in a temporary bin folder, counts renames, can fail a
 * chosen one, and records relaunches, exits and download reports instead of performing them.
 * offer() serves a package and writes its URL, digest and size into the stored status; install()
 * reads that status, downloads, decodes and swaps the file. Tests check the result, the collapsed
 * "updates:change" status sequence, the files left in the bin and updates folders, and the tracker
 * item "update-binary".
 */
#include "updater/update_install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/text.h"
#include "updater/updater_fixture.h"

namespace qx::updater::test {
namespace {

using std::filesystem::path;

class UpdateInstallTest : public UpdaterNetTest {
 protected:
  UpdateInstallTest() {
    EXPECT_TRUE(fs::create_dirs(bin_).ok());
    // The starting executable holds v1_ with mode 0755; later checks compare against both.
    EXPECT_TRUE(fs::write_file(exe_, v1_, 0755).ok());
    ops_.running_exe = [this]() -> Result<path> { return exe_; };
    ops_.update_folder = [this]() -> Result<path> {
      // The folder is created on demand, so tests can list it after an install and expect it
      // empty.
      QX_TRY(fs::create_dirs(updates_));
      return updates_;
    };
    // The previous copy is the executable's full name plus ".exe.old", which yields old_.
    ops_.previous_exe = [](const path& exe) { return path(exe.string() + ".exe.old"); };
    ops_.rename = [this](const path& from, const path& to) -> Status {
      // renames_ counts from 1, so a fail_rename_at_ of 0 never fails, while 1 or 2 fails the
      // first or second rename.
      if (++renames_ == fail_rename_at_) return os_error(EACCES);
      return fs::rename_replace(from, to);
    };
    ops_.relaunch = [this](const path& exe) -> Status {
      relaunched_.push_back(exe);
      return relaunch_fails_ ? err("no such program") : ok();
    };
    ops_.record_download = [this] { ++recorded_; };
    // Records the requested delay instead of ending the test process.
    ops_.exit_after = [this](std::chrono::milliseconds delay) { exits_.push_back(delay); };
  }

  // The stored status names a binary package with `payload` (gzip'd when the
  // URL ends in ".gz") served under `url_path`.
  void offer(const std::string& payload, const std::string& url_path = "/downloads/q-2.exe.gz",
             const std::string& status = "available") {
    // The suffix test ignores case, so ".EXE.GZ" counts as gzip.
    const bool gz = text::to_lower_ascii(url_path).ends_with(".gz");
    const std::string served = gz ? gzip(payload) : payload;
    net_.serve(kHost, url_path, std::make_shared<const std::string>(served));
    db::UpdateStatus s = updater_.status();
    s.status = status;
    s.binary_url = kSite + url_path;
    // Digest and size describe the bytes served, which is the compressed file for .gz rather than
    // the decoded payload.
    s.binary_sha256 = sha256_hex(served);
    s.binary_size_bytes = served.size();
    updater_.set_status(s);
  }
  Result<db::UpdateStatus> install() {
    return install_update({events_, updater_, tracker_, engine_, site_}, ops_);
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& p : events_.recorded.payloads_of("updates:change"))
      if (out.empty() || out.back() != p["status"]) out.push_back(p["status"]);
    return out;
  }

  path bin_ = dir_.path() / "bin";
  path exe_ = bin_ / "quarrix-client";
  path old_ = bin_ / "quarrix-client.exe.old";
  path updates_ = dir_.path() / "updates";
  std::string v1_ = elf_payload("version one");
  std::string v2_ = elf_payload("version two");
  UpdaterState updater_{site_};
  InstallOps ops_;
  int renames_ = 0;
  // 0 means no rename is failed.
  int fail_rename_at_ = 0;
  bool relaunch_fails_ = false;
  std::vector<path> relaunched_;
  int recorded_ = 0;
  std::vector<std::chrono::milliseconds> exits_;
};

TEST_F(UpdateInstallTest, ABinaryPackageReplacesTheRunningFileAndRelaunches) {
  // Status "up-to-date" that still names a package installs it without a check.
  offer(v2_, "/downloads/q-2.EXE.GZ", "up-to-date");
  // A stale previous file must be replaced and must not block the swap.
  ASSERT_TRUE(fs::write_file(old_, "STALE").ok());
  const auto r = install();
  ASSERT_TRUE(r.ok()) << r.message();

  EXPECT_EQ(statuses(), (std::vector<std::string>{"downloading", "applying", "downloaded"}));
  const auto last = events_.recorded.payloads_of("updates:change").back();
  EXPECT_EQ(last["progress"], 100);
  EXPECT_EQ(last["installerPath"], exe_.string());
  EXPECT_EQ(last["error"], nullptr);
  EXPECT_EQ(r->status, "downloaded");

  EXPECT_EQ(file_text(exe_), v2_);
  struct stat st {};
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  // The mask keeps only permission and mode bits; the installed file must end up 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(file_text(old_), v1_) << "the stale previous file was replaced";
  EXPECT_EQ(entries(bin_), (std::vector<std::string>{"quarrix-client", "quarrix-client.exe.old"}));
  EXPECT_TRUE(entries(updates_).empty()) << "the package is deleted";
  EXPECT_EQ(relaunched_, std::vector<path>{exe_});
  // Exit is requested after 400 ms, not immediately.
  EXPECT_EQ(exits_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400)});
  EXPECT_EQ(recorded_, 1);
  EXPECT_EQ(item("update-binary")->status, "completed");
  // An up-to-date status that names a package skips the update check.
  for (const auto& req : net_.requests()) EXPECT_NE(req.path, "/api/client/updates");

  // After a successful swap further installs are refused, and the .old file is left as it was.
  const auto again = install();
  EXPECT_EQ(again.ok() ? "installed" : again.message(), "An update is already being installed.")
      << "the swapped application is about to end";
  EXPECT_EQ(file_text(old_), v1_);
}

TEST_F(UpdateInstallTest, APlainPackageIsCopiedWholeAcrossItsBlocks) {
  std::string big = v2_;
  // Byte values vary by position, so a missing, repeated or reordered block would show; the loop
  // stops once the size passes three 65536-byte blocks plus 7 bytes.
  for (unsigned i = 0; big.size() < 3 * 65536 + 7; ++i) big += static_cast<char>(i * 31 + i / 251);
  // Without a .gz suffix the bytes are used as served.
  offer(big, "/downloads/q-2.exe");
  const auto r = install();
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(file_text(exe_), big);
}

TEST_F(UpdateInstallTest, PayloadsThatAreNotThisMachinesExecutableLeaveItRunning) {
  std::string other_machine = v2_;
  // Flips one header byte past the start, leaving the leading signature intact while, per the case
  // name, naming another machine.
  other_machine[18] = static_cast<char>(other_machine[18] ^ 0x7F);
  std::string corrupt = gzip(v2_);
  // Corrupts a byte in the middle of the gzip stream.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
  } cases[] = {
      {"decodes to nothing", [&] { offer(""); }, "Invalid Linux executable payload."},
      {"decodes to one byte", [&] { offer("\x7F"); }, "Invalid Linux executable payload."},
      {"decodes to a Windows file", [&] { offer("MZ" + std::string(100, 'w')); },
       "Downloaded payload is not a valid Linux executable."},
      {"another machine", [&] { offer(other_machine); },
       "Downloaded payload is not a valid Linux executable."},
      {"plain .exe of another machine", [&] { offer(other_machine, "/downloads/q-2.exe"); },
       "Downloaded payload is not a valid Linux executable."},
      {"an .msi", [&] { offer("\xD0\xCF\x11\xE0 msi body", "/downloads/q-2.msi"); },
       "Downloaded payload is not a valid Linux executable."},
      {"broken gzip",
       [&] {
         offer(v2_);
         // Serves the corrupt bytes and stores their digest, so the download verifies and the
         // failure comes from decoding.
         net_.serve(kHost, "/downloads/q-2.exe.gz", corrupt);
         db::UpdateStatus s = updater_.status();
         s.binary_sha256 = sha256_hex(corrupt);
         updater_.set_status(s);
       },
       "Corrupted update archive: "},
  };
  for (const auto& c : cases) {
    events_.recorded.clear();
    c.arrange();
    const auto r = install();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.message().starts_with(c.sentence)) << c.what << ": " << r.message();
    // Every case downloads, enters applying and then reports an error.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"downloading", "applying", "error"})) << c.what;
    EXPECT_EQ(updater_.status().error, r.message()) << c.what;
    EXPECT_EQ(file_text(exe_), v1_) << c.what;
    // No .old file appears, so nothing was swapped.
    EXPECT_EQ(entries(bin_), std::vector<std::string>{"quarrix-client"}) << c.what;
    EXPECT_TRUE(entries(updates_).empty()) << c.what;
    // The download itself completed; only the payload was rejected.
    EXPECT_EQ(item("update-binary")->status, "completed") << c.what;
  }
  EXPECT_TRUE(relaunched_.empty());
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(recorded_, 0);
}

TEST_F(UpdateInstallTest, AFailedRenameLeavesTheRunningFileInPlace) {
  const struct {
    int fail_at;
    std::string sentence;
  } cases[] = {
      {1, "Could not swap running executable: "},
      {2, "Failed to activate updated executable: "},
  };
  for (const auto& c : cases) {
    // Reset per case so fail_at counts from this install's first rename.
    renames_ = 0;
    fail_rename_at_ = c.fail_at;
    offer(v2_);
    const auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with(c.sentence)) << r.message();
    EXPECT_EQ(updater_.status().status, "error");
    // Both steps must leave v1 in place with no .old beside it, so after a failed second rename
    // the first one must have been undone.
    EXPECT_EQ(file_text(exe_), v1_) << c.fail_at;
    EXPECT_EQ(entries(bin_), std::vector<std::string>{"quarrix-client"}) << c.fail_at;
  }
  EXPECT_TRUE(relaunched_.empty());
}

TEST_F(UpdateInstallTest, FailuresBeforeTheSwap) {
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
    std::vector<std::string> statuses;
  } cases[] = {
      {"setup package only",
       [&] {
         // Only a setup installer is named (binary_url empty), which is refused on Linux before
         // any download.
         db::UpdateStatus s = updater_.status();
         s.binary_url = "";
         s.download_url = kSite + "/downloads/setup.exe";
         s.sha256 = std::string(64, 'a');
         updater_.set_status(s);
       },
       "Setup packages cannot be installed on Linux. Download the update from "
       "https://quarrix-client.example/client/download.",
       {"downloading", "error"}},
      {"no package and a failing check",
       [&] {
         // Going back to the initial status with no package forces a check, which the 500 answer
         // fails, so the install has nothing to download.
         updater_.set_status(initial_update_status(site_));
         net_.script(kHost, "/api/client/updates", {fakenet::fault::status(500)});
       },
       "No update package URL available for this release.",
       {"checking", "error", "downloading", "error"}},
      {"package missing on the site",
       [&] {
         offer(v2_);
         net_.script(kHost, "/downloads/q-2.exe.gz", {fakenet::fault::status(404)});
       },
       "Update download failed with HTTP 404",
       {"downloading", "error"}},
      {"folder of the executable is gone",
       [&] {
         offer(v2_);
         // The executable's folder does not exist, so writing beside it fails with the OS error
         // text.
         ops_.running_exe = [this]() -> Result<path> { return dir_.path() / "gone" / "q"; };
       },
       "Cannot write update next to quarrix-client (No such file or directory",
       {"downloading", "applying", "error"}},
  };
  for (const auto& c : cases) {
    events_.recorded.clear();
    net_.clear_log();
    c.arrange();
    const auto r = install();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.message().starts_with(c.sentence)) << c.what << ": " << r.message();
    EXPECT_EQ(statuses(), c.statuses) << c.what;
    EXPECT_EQ(updater_.status().error, r.message()) << c.what;
    EXPECT_EQ(file_text(exe_), v1_) << c.what;
    EXPECT_EQ(entries(bin_), std::vector<std::string>{"quarrix-client"}) << c.what;
  }
  // The log is cleared at the start of each case, so this count covers only the final case, whose
  // package was fetched.
  EXPECT_EQ(download_requests(), 1u) << "only the last case reached a package";
  EXPECT_EQ(item("update-binary")->status, "completed");
}

TEST_F(UpdateInstallTest, ARelaunchThatCannotStartKeepsTheAppRunning) {
  offer(v2_);
  relaunch_fails_ = true;
  const auto r = install();
  EXPECT_EQ(r.ok() ? "installed" : r.message(),
            "Update applied, please reopen Quarrix Client: no such program");
  // The status stays "downloaded": the swap happened and only the restart failed.
  EXPECT_EQ(updater_.status().status, "downloaded");
  EXPECT_EQ(file_text(exe_), v2_);
  // No exit is scheduled, so the application keeps running.
  EXPECT_TRUE(exits_.empty());

  // The application runs on: the next install is not refused.
  relaunch_fails_ = false;
  const std::string v3 = elf_payload("version three");
  offer(v3, "/downloads/q-3.exe.gz");
  const auto again = install();
  EXPECT_EQ(again.ok() ? "installed" : again.message(), "installed");
  EXPECT_EQ(file_text(exe_), v3);
  EXPECT_EQ(exits_.size(), 1u);
}

TEST_F(UpdateInstallTest, OneInstallAtATimeAndACancelEndsIt) {
  std::string big = v2_;
  // A 4 MiB body held by mid_stream keeps the first install downloading while the second one
  // arrives.
  big.resize(4 << 20, 'b');
  offer(big, "/downloads/q-2.exe");
  net_.script(kHost, "/downloads/q-2.exe", {mid_stream()});
  Result<db::UpdateStatus> first = err("not run");
  std::thread runner([&] { first = install(); });
  ASSERT_TRUE(wait_until([&] {
    const auto it = item("update-binary");
    return it && it->bytes_downloaded > 0;
  }));
  const std::size_t before = events_.recorded.payloads_of("updates:change").size();
  const auto second = install();
  EXPECT_EQ(second.ok() ? "installed" : second.message(), "An update is already being installed.");
  EXPECT_EQ(updater_.status().status, "downloading") << "the refusal publishes nothing";
  // The first install may still broadcast progress, so only a lower bound holds.
  EXPECT_GE(events_.recorded.payloads_of("updates:change").size(), before);

  // Cancelling the tracker item must end the first install with an error status and leave v1 in
  // place.
  tracker_.cancel_download(events_, "update-binary");
  runner.join();
  EXPECT_EQ(first.ok() ? "installed" : first.message(), "Download cancelled.");
  EXPECT_EQ(updater_.status().status, "error");
  EXPECT_EQ(updater_.status().error, "Download cancelled.");
  EXPECT_EQ(item("update-binary")->status, "cancelled");
  EXPECT_EQ(file_text(exe_), v1_);
}

}  // namespace
}  // namespace qx::updater::test
