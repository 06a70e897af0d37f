/*
 * Tests the three download sets that feed a launch: library and asset sets take jobs of URL,
 * destination and an optional SHA-1 and size, count the files already in place, fetch the rest on
 * the fake network and report through a SetReporter, while the Fabric loader set checks each jar
 * against a published .sha1 file. Reports come only at fixed counts with progress scaled into a
 * band per set, and must arrive in count order though downloads finish on many threads. A library
 * failure is returned only after every job ran, while failed assets are dropped, and an asset
 * index member becomes a job only when its hash is a 40-digit hex digest.
 */
#include "minecraft/launch/launch_download_sets.h"

#include <gtest/gtest.h>

#include <mutex>

#include "minecraft/launch/launcher_state.h"
#include "support/net_fixture.h"

namespace qx::minecraft {
namespace {

using nlohmann::json;
using testing::FakeNetTest;
using testing::read_all;
using testing::write_all;

// Every served job lives on this one host, so request counts taken from the fake network cover all
// of them.
constexpr const char* kHost = "libraries.minecraft.net";

// FakeNetTest supplies net_ (the fake network with its request log), env_ (what the sets download
// with) and dir_ (a temporary folder).
class LaunchSetsTest : public FakeNetTest {
 protected:
  // n served files of distinct content, as jobs with their real digests and sizes.
  std::vector<downloads::LibraryDownloadJob> served_jobs(std::size_t n, const std::string& folder) {
    std::vector<downloads::LibraryDownloadJob> jobs;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string path = "/" + folder + "/f" + std::to_string(i) + ".jar";
      const std::string body = folder + " file " + std::to_string(i);
      // Serving before the job exists means any request for it succeeds, and a test can still
      // replace the reply with net_.route afterwards.
      net_.serve(kHost, path, body);
      jobs.push_back({std::string("https://") + kHost + path, dir_ / (folder + path),
                      sha1_hex(body), body.size()});
    }
    return jobs;
  }

  // Collects each report's message and progress in the order the reporter was called.
  struct Recorder {
    std::mutex mu;
    std::vector<std::pair<std::string, int>> reports;
    SetReporter reporter() {
      return [this](const downloads::SetReport& r) {
        // The lock is needed because downloads finish on several threads and any of them may
        // deliver a report.
        std::lock_guard lock(mu);
        reports.emplace_back(r.message, r.progress);
      };
    }
  };
};

// Ten libraries report at counts 4, 8 and the final 10; progress is 22 plus count times 26 over
// the total, in integers: 22+104/10=32, 22+208/10=42 and 22+26=48.
TEST_F(LaunchSetsTest, LibrarySetReportsInOrder) {
  Recorder rec;
  auto jobs = served_jobs(10, "libs");
  ASSERT_TRUE(run_library_set(env_, jobs, rec.reporter()).ok());
  EXPECT_EQ(rec.reports,
            (std::vector<std::pair<std::string, int>>{{"Downloading libraries (4/10)...", 32},
                                                      {"Downloading libraries (8/10)...", 42},
                                                      {"Downloading libraries (10/10)...", 48}}));
  for (const auto& j : jobs) EXPECT_TRUE(std::filesystem::exists(j.destination));

  // A second launch finds every file in place, makes no request and reports the same steps.
  net_.clear_log();
  // A fresh recorder, so the warm run's reports are compared by themselves and not appended to the
  // cold ones.
  Recorder warm;
  ASSERT_TRUE(run_library_set(env_, jobs, warm.reporter()).ok());
  // Each file matches its expected digest and size, so nothing is requested, yet the files in
  // place are still counted and reported as before.
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(warm.reports, rec.reports);
}

// Even indexes get their exact bodies; odd ones are missing, and job 1 has a body of the wrong
// size, so 50 files need fetching and job 1 is overwritten with its real content.
TEST_F(LaunchSetsTest, FilesInPlaceCountFirstAndOnlyTheOthersAreFetched) {
  auto jobs = served_jobs(100, "mixed");
  for (std::size_t i = 0; i < jobs.size(); i += 2)
    write_all(jobs[i].destination, "mixed file " + std::to_string(i));
  write_all(jobs[1].destination, "short");  // the wrong size: fetched again
  Recorder rec;
  run_asset_set(env_, jobs, rec.reporter());
  // Exactly the 50 odd jobs are requested: files in place never reach the network, and a
  // wrong-sized one is treated like a missing one.
  EXPECT_EQ(net_.request_count(), 50u);
  EXPECT_EQ(read_all(jobs[1].destination), "mixed file 1");
  // Assets report at counts 40, 80 and the last, with progress 60 plus count times 34 over the
  // total: 60+1360/100=73, 60+2720/100=87 and 60+34=94; the 50 files in place count towards the
  // first report.
  EXPECT_EQ(rec.reports,
            (std::vector<std::pair<std::string, int>>{{"Downloading assets (40/100)...", 73},
                                                      {"Downloading assets (80/100)...", 87},
                                                      {"Downloading assets (100/100)...", 94}}));
}

// launcher_status_reporter turns each set report into a "downloading" launcher status for the
// given profile and server, emitted on the event sink and stored in the LauncherState.
TEST_F(LaunchSetsTest, ReportsGoToTheLauncherStatus) {
  LauncherState launcher;
  RecordingEventSink sink;
  ASSERT_TRUE(
      run_library_set(env_, served_jobs(4, "status"),
                      launcher_status_reporter(launcher, sink, "prof-pvp", "mc.example.org"))
          .ok());
  // Four libraries reach only the final count 4/4, which is also the first multiple of four, so a
  // single status is emitted.
  const auto events = sink.payloads_of("launcher:status");
  ASSERT_EQ(events.size(), 1u);
  // The payload keeps this field order and leaves pid, startedAt and exitCode null while
  // downloading.
  EXPECT_EQ(
      events[0].dump(),
      R"({"state":"downloading","profileId":"prof-pvp","message":"Downloading libraries (4/4)...",)"
      R"("progress":48,"pid":null,"startedAt":null,"exitCode":null,"serverAddress":"mc.example.org"})");
  EXPECT_EQ(launcher.status().progress, 48);
}

// Three rounds of 100 assets each, in separate folders so nothing is found in place, check that
// reports stay in count order however the threads finish.
TEST_F(LaunchSetsTest, AssetSetReportsInOrderUnderManyThreads) {
  for (int round = 0; round < 3; ++round) {
    Recorder rec;
    run_asset_set(env_, served_jobs(100, "assets" + std::to_string(round)), rec.reporter());
    EXPECT_EQ(rec.reports,
              (std::vector<std::pair<std::string, int>>{{"Downloading assets (40/100)...", 73},
                                                        {"Downloading assets (80/100)...", 87},
                                                        {"Downloading assets (100/100)...", 94}}));
  }
}

// 41 jobs with no digest or size on paths that are never served, so every download fails after its
// retries.
TEST_F(LaunchSetsTest, AnAssetSetWhoseDownloadsAllFailStillEnds) {
  fast_retries();
  Recorder rec;
  std::vector<downloads::LibraryDownloadJob> jobs;
  // fast_retries shortens the waits between attempts so that four attempts per job keep the test
  // quick.
  for (int i = 0; i < 41; ++i)
    jobs.push_back({std::string("https://") + kHost + "/none/" + std::to_string(i),
                    dir_ / "o" / std::to_string(i), std::nullopt, std::nullopt});
  // The status is ignored: a failed asset is dropped and the set still reaches its last report.
  run_asset_set(env_, jobs, rec.reporter());
  // Two reports: 40/41 at 60+1360/41=93, then the final 41/41 at 94, since failed downloads still
  // count as finished.
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports.back(), (std::pair<std::string, int>{"Downloading assets (41/41)...", 94}));
  // Each of the 41 failing jobs is requested four times.
  EXPECT_EQ(net_.request_count(), 41u * 4u);
}

// Appending copies of jobs 0 and 1 gives five jobs for three objects; the set keeps one job per
// object, fetches three times and reports a total of 3.
TEST_F(LaunchSetsTest, ObjectsSharedByNamesAreFetchedOnce) {
  Recorder rec;
  auto jobs = served_jobs(3, "shared");
  jobs.push_back(jobs[0]);
  jobs.push_back(jobs[1]);
  run_asset_set(env_, jobs, rec.reporter());
  EXPECT_EQ(net_.request_count(), 3u);
  EXPECT_EQ(rec.reports.back().first, "Downloading assets (3/3)...");
}

// Job 2 fails with HTTP 500 after a 150 ms delay on each attempt, and job 6 fails at once with
// 404; the set waits for all ten before returning.
TEST_F(LaunchSetsTest, ALibraryFailureIsTheFirstInCompletionOrderAfterAllRan) {
  fast_retries();
  Recorder rec;
  auto jobs = served_jobs(10, "fail");
  // The 3rd job fails late, the 7th early.
  net_.route(kHost, "/fail/f2.jar", [](const fakenet::Request&) {
    fakenet::Reply r = fakenet::Reply::text(500, "");
    // The delay makes the 500 failure end well after the 404 one, so completion order differs from
    // job order.
    r.delay = std::chrono::milliseconds(150);
    return r;
  });
  net_.route(kHost, "/fail/f6.jar",
             [](const fakenet::Request&) { return fakenet::Reply::text(404, ""); });
  const Status s = run_library_set(env_, jobs, rec.reporter());
  ASSERT_FALSE(s.ok());
  // The returned error is the one that finished first, the 404, and it names the file by its last
  // path part.
  EXPECT_EQ(s.message(), "HTTP 404 downloading f6.jar");
  for (std::size_t i = 0; i < jobs.size(); ++i)
    EXPECT_EQ(std::filesystem::exists(jobs[i].destination), i != 2 && i != 6) << i;
  // Failed files count as finished.
  EXPECT_EQ(rec.reports.back(),
            (std::pair<std::string, int>{"Downloading libraries (10/10)...", 48}));
}

// The Fabric loader set downloads each jar together with its .sha1 file and keeps the jar only
// when the two agree.
TEST_F(LaunchSetsTest, LoaderSetRefusesATamperedJar) {
  fast_retries();
  const std::string good = "loader", other = "intruder";
  net_.serve("maven.fabricmc.net", "/a/a-1.jar", good);
  net_.serve("maven.fabricmc.net", "/a/a-1.jar.sha1", sha1_hex(good));
  net_.serve("maven.fabricmc.net", "/b/b-1.jar", other);
  // The published digest of b does not match the body served for b, so b must be refused.
  net_.serve("maven.fabricmc.net", "/b/b-1.jar.sha1", sha1_hex("what was published"));
  std::vector<downloads::CheckedLibraryJob> jobs = {
      {{"https://maven.fabricmc.net/a/a-1.jar", dir_ / "l/a-1.jar", std::nullopt, std::nullopt},
       "https://maven.fabricmc.net/a/a-1.jar.sha1"},
      {{"https://maven.fabricmc.net/b/b-1.jar", dir_ / "l/b-1.jar", std::nullopt, std::nullopt},
       "https://maven.fabricmc.net/b/b-1.jar.sha1"}};
  // run_fabric_library_set takes no reporter; it returns the first failure.
  const Status s = run_fabric_library_set(env_, jobs);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "SHA-1 mismatch for b-1.jar");
  // The good jar a is kept although the set as a whole failed; the refused jar b is not left on
  // disk.
  EXPECT_EQ(read_all(dir_ / "l/a-1.jar"), good);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "l/b-1.jar"));
}

// asset_jobs_from_index turns each member of the index's "objects" map into a job; nlohmann::json
// keeps object keys sorted, so a.ogg comes before b.ogg.
TEST(AssetJobs, AMemberWhoseHashIsNoDigestIsLeftOutAlone) {
  qx::testing::TempDir root;
  const std::string h = "0123456789abcdef0123456789abcdef01234567";
  const json index = {
      {"objects",
       {{"a.ogg", {{"hash", h}, {"size", 12}}}, {"b.ogg", {{"hash", h}, {"size", 12}}}}}};
  // Two names sharing one hash still give two jobs here; merging shared objects is left to
  // run_asset_set.
  const auto jobs = asset_jobs_from_index(index, root / "objects");
  ASSERT_EQ(jobs.size(), 2u);
  // The URL and the destination both put the object under a folder named by the first two
  // characters of its hash.
  EXPECT_EQ(jobs[0].url, "https://resources.download.minecraft.net/01/" + h);
  EXPECT_EQ(jobs[0].destination, root / ("objects/01/" + h));
  EXPECT_EQ(jobs[0].expected_size, 12u);
  // Each bad hash sits between two good members, which stay.
  const std::string g = "fedcba9876543210fedcba9876543210fedcba98";
  // Each rejected hash: a relative path that climbs out of the objects folder, 39 characters, 41
  // characters, a character that is not hex, and a number instead of a string.
  for (const json& bad : {json("../../../../etc/passwd"), json(h.substr(0, 39)), json(h + "0"),
                          json("g" + h.substr(1)), json(42)}) {
    const json idx = {{"objects",
                       {{"a", {{"hash", h}, {"size", 1}}},
                        {"b", {{"hash", bad}, {"size", 1}}},
                        {"c", {{"hash", g}, {"size", 1}}}}}};
    const auto kept = asset_jobs_from_index(idx, root / "objects");
    // Only the bad member b is dropped; a and c around it remain, in key order.
    ASSERT_EQ(kept.size(), 2u) << bad;
    EXPECT_EQ(kept[0].expected_sha1, h);
    EXPECT_EQ(kept[1].expected_sha1, g);
  }
}

}  // namespace
}  // namespace qx::minecraft
