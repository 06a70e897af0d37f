/*
 * Tests the Java commands through the app harness's real table, with fake network routes and fake
 * java scripts. serve_runtime makes the fake release service and download host offer a given
 * archive as the latest build of a major release. The tests cover detection, install through the
 * download tracker, refusal to replace a working runtime with any build that fails a check, and
 * that detections waiting on their probe processes leave task threads free. The tree helper
 * snapshots java_root so tests can prove that nothing from a failed install remains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "downloads/download_tracker.h"
#include "minecraft/java/fake_java.h"
#include "minecraft/java/java_probe.h"
#include "minecraft/java/java_probe_memo.h"
#include "minecraft/java/tar_builder.h"
#include "platform/digest.h"
#include "platform/runtime.h"
#include "support/app_harness.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace stdfs = std::filesystem;

class JavaCommands : public testing::AppHarness {
 protected:
  // Installs land here as jre<major> folders, and each major also has an .install-<major>.lock
  // file.
  stdfs::path java_root() const { return home() / "data" / "quarrix-client" / "java"; }

  // The runtime service offers `archive` as the latest build of `major`.
  void serve_runtime(int major, const std::string& archive) {
    const std::string m = std::to_string(major);
    const std::string path = "/adoptium/temurin" + m + "-binaries/jre.tar.gz";
    const std::string link = "https://github.com" + path;
    // The checksum is taken from the archive itself, so the served bytes always match the
    // advertised sum.
    const std::string sum = sha256_hex(archive);
    // The release service answers with a one-element asset array whose package link points at the
    // path served by the download host below.
    net.route("api.adoptium.net", "/v3/assets/latest/" + m + "/hotspot",
              [link, sum](const fakenet::Request&) {
                return fakenet::Reply::json(nlohmann::json::array(
                    {{{"binary", {{"package", {{"link", link}, {"checksum", sum}}}}}}}));
              });
    net.serve("github.com", path, archive);
  }

  // Every path below `dir`, relative to it.
  static std::set<std::string> tree(const stdfs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(dir))
      out.insert(e.path().lexically_relative(dir).string());
    return out;
  }
};

// Writes a shell script that prints the version line to stderr, as java -version does.
std::string java_answering(const std::string& version) {
  return "#!/bin/sh\necho 'openjdk version \"" + version + "\" 2024-10-15' >&2\n";
}

TEST_F(JavaCommands, DetectAnswersTheRuntimesAsRecordsFromATask) {
  // PATH is pointed at a folder that does not exist and JAVA_HOME is unset, so neither leads to
  // the fake runtime; it is found only under java_root.
  ScopedEnv path("PATH", (home() / "no-bin").string());
  ScopedEnv java_home("JAVA_HOME", std::nullopt);
  const auto java =
      testing::write_fake_java(java_root() / "jre21", "openjdk version \"21.0.5\"\nTemurin");

  const auto reply = call("system_detect_java");
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  ASSERT_TRUE(reply["value"].is_array());
  // The machine's own runtimes may be listed as well; ours must be there, whole.
  const std::string ours =
      R"({"path":")" + java.string() +
      R"(","version":"21.0.5","major":21,"vendor":"Eclipse Temurin","isDefault":false})";
  bool found = false;
  for (const auto& item : reply["value"]) found = found || item.dump() == ours;
  EXPECT_TRUE(found) << reply.dump();
}

TEST_F(JavaCommands, InstallRunsThroughTheTableWithTheTrackerAndEngine) {
  // The archive's top folder, jdk-25+36-jre, is unpacked as jre25, so the returned path has no
  // trace of the archive's name.
  serve_runtime(25, testing::make_tar_gz(
                        {testing::folder("jdk-25+36-jre/"),
                         testing::file("jdk-25+36-jre/bin/java", java_answering("25"), 0755)}));

  const auto java = java_root() / "jre25" / "bin" / "java";
  EXPECT_EQ(call("system_install_java", {{"major", 25}}).dump(),
            R"({"ok":true,"value":")" + java.string() + R"("})");
  // The install goes through the download tracker, and its first entry ends completed.
  EXPECT_EQ(state<downloads::DownloadTracker>()->list_downloads().at(0).status, "completed");
  // Releases other than 21 and 25 are refused with the sentence shown.
  EXPECT_EQ(
      call("system_install_java", {{"major", 17}}).dump(),
      R"({"ok":false,"error":"Automatic Java install supports releases 21 and 25, got 17."})");
}

// The runtime in place goes only for one that answered as the release asked
// for, where it was unpacked: whatever fails, the old one stays and answers as
// before, and nothing of the new one is left.
TEST_F(JavaCommands, AWorkingRuntimeIsReplacedOnlyByOneProvenToWork) {
  const auto old_java =
      testing::write_fake_java(java_root() / "jre21", "openjdk version \"21.0.1\"");
  const std::string top = "jdk-21.0.5+11-jre";
  // Three failures: the installed java reports the wrong release, the java file is mode 0644 and
  // cannot run, and the top entry is a symlink to another folder.
  const struct {
    const char* what;
    std::vector<testing::TarEntry> entries;
    std::string error;
  } cases[] = {
      {"it answers as another release",
       {testing::folder(top + "/"),
        testing::file(top + "/bin/java", java_answering("22.0.1"), 0755)},
       "Installed Java 22 but expected Java 21."},
      {"its java cannot be run",
       {testing::folder(top + "/"),
        testing::file(top + "/bin/java", java_answering("21.0.5"), 0644)},
       "Installed Java could not be verified."},
      {"its top entry is a link",
       {testing::symlink(top, "payload"), testing::folder("payload/"),
        testing::file("payload/bin/java", java_answering("21.0.5"), 0755)},
       "Unsafe path in Java archive: " + top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve_runtime(21, testing::make_tar_gz(c.entries));
    EXPECT_EQ(call("system_install_java", {{"major", 21}}).dump(),
              R"({"ok":false,"error":")" + c.error + R"("})");
    // After each failure the old runtime still runs and reports 21.0.1.
    const auto still = minecraft::probe_java(old_java.string(), false);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->version, "21.0.1");
    // Only the lock file and the old runtime remain; nothing unpacked from the failed archive is
    // left under java_root.
    EXPECT_EQ(tree(java_root()),
              (std::set<std::string>{".install-21.lock", "jre21", "jre21/bin", "jre21/bin/java"}));
  }

  // One that works takes its place whole, and the launch's remembered answer
  // for the path follows it.
  auto& memo = *state<minecraft::JavaProbeMemo>();
  // Priming the memo with the old answer first lets the check after the install prove that the
  // cached entry for this path is replaced.
  ASSERT_EQ(memo.probe(old_java.string())->version, "21.0.1");
  serve_runtime(
      21, testing::make_tar_gz({testing::folder(top + "/"),
                                testing::file(top + "/bin/java", java_answering("21.0.5"), 0755),
                                testing::file(top + "/release", "JAVA_VERSION=\"21.0.5\"")}));
  // A successful replacement keeps the same path, jre21/bin/java, and adds the archive's release
  // file beside it.
  EXPECT_EQ(call("system_install_java", {{"major", 21}}).dump(),
            R"({"ok":true,"value":")" + old_java.string() + R"("})");
  EXPECT_EQ(memo.probe(old_java.string())->version, "21.0.5");
  EXPECT_EQ(tree(java_root()), (std::set<std::string>{".install-21.lock", "jre21", "jre21/bin",
                                                      "jre21/bin/java", "jre21/release"}));
}

// Each probe waits for a child process; detections waiting on theirs hold no
// task thread, so a task command answers meanwhile.
TEST_F(JavaCommands, DetectionHoldsNoTaskThreadWhileItsProbesRun) {
  // `java` on the search path answers once the test lets it.
  const auto bin = home() / "held-bin";
  const auto started = home() / "started";
  const auto release = home() / "release";
  stdfs::create_directories(bin);
  stdfs::create_directories(started);
  // The script creates a file named probe-<pid> under started, then polls every 0.05 s until the
  // release file exists. It resets PATH so that sleep is found, since the test's PATH holds only
  // held-bin.
  testing::write_all(bin / "java",
                     "#!/bin/sh\nPATH=/usr/bin:/bin\n: > '" + (started / "probe-").string() +
                         "'$$\nwhile [ ! -e '" + release.string() +
                         "' ]; do sleep 0.05; done\necho 'openjdk version \"21.0.5\"' >&2\n");
  ::chmod((bin / "java").c_str(), 0755);
  ScopedEnv path("PATH", bin.string());
  ScopedEnv java_home("JAVA_HOME", std::nullopt);
  // Held probes end whatever the test's outcome.
  struct Release {
    stdfs::path file;
    ~Release() { testing::write_all(file, ""); }
  } let_go{release};
  const auto probes_started = [&] {
    return static_cast<std::size_t>(
        std::distance(stdfs::directory_iterator(started), stdfs::directory_iterator()));
  };

  // As many detections as there are task threads, each held in its probe.
  const auto& runtime = *state<Runtime>();
  // One detection per task thread: if each held a task thread while waiting, no task thread would
  // be left for another command.
  const std::size_t detections = runtime.task_threads();
  std::mutex mu;
  std::vector<nlohmann::ordered_json> lists;
  for (std::size_t i = 0; i < detections; ++i)
    shell.submit({"main", "system_detect_java", nlohmann::json::object()},
                 [&](const nlohmann::ordered_json& envelope) {
                   std::lock_guard lock(mu);
                   lists.push_back(envelope);
                 });
  // Only as many probes can be running at once as there are blocking threads, so the test waits
  // for that many.
  const std::size_t held = std::min(detections, runtime.blocking_threads());
  ASSERT_TRUE(testing::eventually([&] {
    // drain runs the work the shell has queued for the main thread, letting submitted requests and
    // their replies progress.
    shell.drain();
    return probes_started() >= held;
  })) << probes_started()
      << " of " << held << " probes started";

  std::atomic<bool> answered{false};
  std::size_t lists_before = 0;
  // A task command that fails at once on an unknown profile, used to check that a task thread is
  // still free.
  shell.submit({"main", "mods_install", {{"profileId", "nope"}, {"slug", "x"}}},
               [&](const nlohmann::ordered_json& envelope) {
                 std::lock_guard lock(mu);
                 // Records how many detections had replied when this answer arrived; zero means it
                 // did not wait for any of them.
                 lists_before = lists.size();
                 EXPECT_EQ(envelope.dump(), R"({"ok":false,"error":"Profile not found"})");
                 answered = true;
               });
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    return answered.load();
  }));
  EXPECT_EQ(lists_before, 0u) << "the task command waited for a detection to end";

  // Releasing the probes lets every detection finish, and each must list the held runtime.
  testing::write_all(release, "");
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    std::lock_guard lock(mu);
    return lists.size() == detections;
  }));
  const std::string ours =
      R"({"path":"java","version":"21.0.5","major":21,"vendor":"OpenJDK","isDefault":true})";
  for (const auto& list : lists) {
    ASSERT_EQ(list["ok"], true) << list.dump();
    EXPECT_TRUE(std::any_of(list["value"].begin(), list["value"].end(), [&](const auto& item) {
      return item.dump() == ours;
    })) << list.dump();
  }
}

}  // namespace
}  // namespace qx
