/*
 * Drives install_java_runtime against fakenet::Server, which answers the metadata query at the API
 * host, redirects the release link on the site to the asset host and trickles the archive body.
 * Each test changes one of those three steps through serve_runtime, answer_metadata or net.script,
 * calls install, and checks the returned Result, the files left under settings.java_root, the
 * requests the server logged and the tracker item "java-21" as TimedSink saw it. SetUp routes the
 * engine through the server, points the install at a temporary java root and serves a good archive
 * that later calls may replace.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "downloads/download_tracker.h"
#include "fakenet/fakenet.h"
#include "minecraft/java/fake_java.h"
#include "minecraft/java/java_detect.h"
#include "minecraft/java/java_runtime_install.h"
#include "minecraft/java/tar_builder.h"
#include "platform/digest.h"
#include "platform/http/http.h"
#include "platform/text.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using namespace std::chrono_literals;
using fakenet::Reply;
using testing::file;
using testing::folder;
using testing::TarEntry;
using testing::TempDir;
namespace fault = fakenet::fault;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kApi[] = "api.adoptium.net";
constexpr char kSite[] = "github.com";
constexpr char kRuntimeObjects[] = "objects.githubusercontent.com";
// The release link the metadata answer names; the site answers it only with a redirect to
// kAssetPath on the asset host, so every good install takes one hop.
constexpr char kLinkPath[] = "/adoptium/temurin21-binaries/releases/download/jdk-21.0.5/jre.tar.gz";
constexpr char kAssetPath[] = "/release/jre-21.tar.gz";

// Events with the time they arrived, to check how often progress is reported.
class TimedSink final : public EventSink {
 public:
  // One downloads-change event: when it arrived and the java-21 entry of its payload.
  struct Seen {
    Clock::time_point at;
    nlohmann::ordered_json item;  // the java-21 item, null when absent
  };
  // Ignores every other event, picks the java-21 entry out of the payload array (the last match
  // wins, null when none), and records it with the arrival time.
  void emit(const std::string& event, nlohmann::ordered_json payload) override {
    if (event != downloads::kDownloadsChangeEvent) return;
    nlohmann::ordered_json item;
    for (const auto& i : payload)
      if (i["id"] == "java-21") item = i;
    std::function<void()> started;
    {
      std::lock_guard lock(mu_);
      seen_.push_back({Clock::now(), item});
      // std::exchange empties on_start under the lock, so the hook runs at most once even if
      // several events carry the item at the same time.
      if (!item.is_null()) started = std::exchange(on_start, nullptr);
    }
    // The hook is called after the lock is released, so it never runs while mu_ is held.
    if (started) started();
  }
  // Run once when the item appears: at the answer's head, before the archive
  // file is made (on the engine's thread).
  void at_start(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    on_start = std::move(fn);
  }
  // Returns a copy under the lock, so a test may read while the engine's thread still emits.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  std::function<void()> on_start;
};

// A shell runtime that prints a version banner on stderr; for major 21 the version reads "21.0.5",
// and passing 22 gives a runtime claiming a release other than the one asked for.
std::string java_script(std::uint32_t major) {
  return "#!/bin/sh\necho 'openjdk version \"" + std::to_string(major) +
         ".0.5\" 2024-10-15' >&2\necho 'OpenJDK Runtime Environment Temurin-" +
         std::to_string(major) + ".0.5+11 (build " + std::to_string(major) + ".0.5+11)' >&2\n";
}

// A runtime archive like the service's: one top folder, bin/java and bulk.
std::string runtime_archive(std::uint32_t reports_major, std::vector<TarEntry> extra = {}) {
  // 300000 bytes taken from the top byte of a running recurrence; gzip cannot shrink such bytes
  // much, so the archive stays near that size and its body lasts many trickle intervals.
  std::string bulk;
  std::uint32_t x = 7;
  for (int i = 0; i < 300000; ++i)
    bulk.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  std::vector<TarEntry> entries = {
      folder("jdk-21.0.5+11-jre/"),
      file("jdk-21.0.5+11-jre/bin/java", java_script(reports_major), 0755),
      file("jdk-21.0.5+11-jre/lib/modules", bulk)};
  // Extra entries go after the runtime, for example a link that points out of the top folder.
  entries.insert(entries.end(), extra.begin(), extra.end());
  return testing::make_tar_gz(entries);
}

// The metadata shape the install reads: an array whose first element holds binary.package.link and
// binary.package.checksum.
nlohmann::json build_answer(const std::string& link, const std::string& checksum) {
  return nlohmann::json::array(
      {{{"binary", {{"package", {{"link", link}, {"checksum", checksum}}}}}}});
}

class JavaInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every request the engine makes goes to the scripted server rather than the network.
    net.route_engine(engine);
    settings = default_java_install_settings();
    settings.java_root = dir / "java";
    settings.architecture = "x64";
    // A good release-21 archive by default; tests that need another body or checksum call
    // serve_runtime again.
    serve_runtime(runtime_archive(21));
  }

  // The usual chain: metadata -> link on the site -> redirect to the asset host.
  void serve_runtime(const std::string& archive, std::optional<std::string> checksum = std::nullopt,
                     std::size_t trickle_bytes = 32 * 1024) {
    auto body = std::make_shared<const std::string>(archive);
    net.route(kApi, "/v3/assets/latest/21/hotspot",
              [sum = checksum.value_or(text::to_upper_ascii(sha256_hex(archive)))](const auto&) {
                return Reply::json(build_answer(std::string("https://") + kSite + kLinkPath, sum));
              });
    net.route(kSite, kLinkPath, [](const auto&) {
      return Reply::redirect(std::string("https://") + kRuntimeObjects + kAssetPath);
    });
    // The asset answer sends trickle_bytes every 40 ms: 32 KiB by default, about 10 pieces for the
    // archive.
    net.route(kRuntimeObjects, kAssetPath, [body, trickle_bytes](const auto&) {
      auto r = Reply::bytes(body);
      r.trickle_bytes = trickle_bytes;
      r.trickle_interval = 40ms;
      return r;
    });
  }

  // A host outside the trusted set that would answer with the runtime.
  void serve_elsewhere(const std::string& archive) {
    // A host outside the accepted set that would deliver a working archive, so a case that fails
    // and logs no request to it shows the hop was refused rather than merely broken.
    net.serve("evil.example", "/jre.tar.gz", archive);
  }

  void answer_metadata(nlohmann::json answer) {
    net.route(kApi, "/v3/assets/latest/21/hotspot",
              [answer](const auto&) { return Reply::json(answer); });
  }

  Result<std::string> install(std::uint32_t major = 21) {
    // Always asks for the release given, 21 by default, with the fixture's engine, sink, current
    // tracker and settings.
    return install_java_runtime(engine, sink, *tracker, major, settings);
  }

  // Looks the item up by its id in the tracker's current list; none before the archive answer's
  // head arrives.
  std::optional<downloads::DownloadItem> item() const {
    for (const auto& i : tracker->list_downloads())
      if (i.id == "java-21") return i;
    return std::nullopt;
  }

  // The install's build folder, when one is left.
  stdfs::path staging() const {
    // The error_code overload makes a missing java root iterate nothing instead of throwing.
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(dir / "java", ec))
      if (e.path().filename().string().starts_with(".qx-building-")) return e.path();
    // A path that never exists, so EXPECT_FALSE(stdfs::exists(staging())) holds whenever no build
    // folder is left.
    return dir / "java" / "no build folder";
  }

  // Declared first, so the temporary folder outlives the engine and the tracker when the fixture
  // is destroyed.
  TempDir dir;
  fakenet::Server net;
  http::Engine engine;
  TimedSink sink;
  // Tests replace it to start a case with no items.
  std::shared_ptr<downloads::DownloadTracker> tracker = downloads::new_download_tracker();
  JavaInstallSettings settings;
};

TEST_F(JavaInstallTest, DownloadsChecksUnpacksAndProbesTheRuntime) {
  // The body lasts a dozen report intervals (8 KiB every 40 ms, about 1.4 s),
  // so that a loaded machine, which may wake the reporting thread late or
  // hand it the body in bursts, still sees several reports.
  serve_runtime(runtime_archive(21), std::nullopt, 8 * 1024);
  // An older runtime in the final folder is replaced, not merged.
  testing::write_fake_java(dir / "java" / "jre21", "openjdk version \"21.0.1\"");
  // A file only the old runtime has; its absence after the install shows the folder was replaced.
  std::ofstream(dir / "java" / "jre21" / "stale-file") << "old";

  auto result = install();
  ASSERT_TRUE(result.ok()) << result.message();
  const auto java = dir / "java" / "jre21" / "bin" / "java";
  EXPECT_EQ(*result, java.string());
  EXPECT_FALSE(stdfs::exists(dir / "java" / "jre21" / "stale-file"));
  // A successful install leaves no build folder under the java root.
  EXPECT_FALSE(stdfs::exists(staging()));

  // The query names this system; the installer's user agent is sent.
  const auto requests = net.requests();
  ASSERT_GE(requests.size(), 3u);
  // The first request is the metadata query, carrying architecture from settings plus image type,
  // OS and vendor, in that order.
  EXPECT_EQ(requests[0].host, kApi);
  EXPECT_EQ(requests[0].query, "architecture=x64&image_type=jre&os=linux&vendor=eclipse");
  EXPECT_EQ(requests[0].headers.get("User-Agent"), "QUARRIX-CLIENT-JAVA-INSTALLER");

  // Tracker: downloading (with total) -> verifying -> completed, progress at most every 120 ms.
  const auto seen = sink.seen();
  ASSERT_GE(seen.size(), 4u);
  std::vector<std::string> statuses;
  // Repeats are collapsed, so each status counts once however many events carry it.
  for (const auto& s : seen)
    if (statuses.empty() || statuses.back() != s.item["status"])
      statuses.push_back(s.item["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"downloading", "verifying", "completed"}));
  std::vector<Clock::time_point> progress;
  // Starts at 1 so the first event, the item's appearance, is not taken as a progress report.
  for (std::size_t i = 1; i < seen.size(); ++i)
    if (seen[i].item["status"] == "downloading") progress.push_back(seen[i].at);
  ASSERT_GE(progress.size(), 3u) << "a trickled body should report progress several times";
  // The last one is the final report at the end of the body, which may come sooner.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i)
    EXPECT_GE(progress[i] - progress[i - 1], 100ms) << i;  // slack for a busy machine
  auto done = item();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->status, "completed");
  EXPECT_EQ(done->label, "Java 21 runtime");
  // With a Content-Length the total is known, and a finished download has read exactly that many
  // bytes.
  EXPECT_EQ(done->total_bytes, done->bytes_downloaded);

  // And detection now lists it.
  JavaSearchPlaces places;
  places.own_dir = dir / "java";
  // PATH points at a folder that does not exist, so the runtime just installed is the only thing
  // detection can find.
  testing::ScopedEnv path("PATH", (dir / "no-bin").string());
  const auto found = detect_java_installs(places);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, java.string());
  EXPECT_EQ(found[0].major, 21u);
  // The vendor comes from the Temurin word that java_script prints.
  EXPECT_EQ(found[0].vendor, "Eclipse Temurin");
}

TEST_F(JavaInstallTest, FailuresEndAsTheirTableSays) {
  const std::string good_link = std::string("https://") + kSite + kLinkPath;
  const std::string archive = runtime_archive(21);
  const std::string sum = sha256_hex(archive);
  // A failed install leaves no build folder behind.
  enum Staging { NotCreated, Deleted };
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::string message;
    Staging staging;
    std::optional<std::string> item_status;  // none: no tracker item
  };
  // Metadata and link checks fail before the java root is made and before any tracker item; a
  // refused redirect or an HTTP error fails after the build folder exists but still before the
  // item; a bad checksum fails the item; faults found after the download leave the item
  // "completed" and only remove the build folder.
  const std::vector<Case> cases = {
      {"empty answer", [&] { answer_metadata(nlohmann::json::array()); },
       "No Java build available for this platform.", NotCreated, std::nullopt},
      {"error object",
       [&] {
         // An object instead of an array reads as no build.
         answer_metadata({{"errorMessage", "nothing"}});
       },
       "No Java build available for this platform.", NotCreated, std::nullopt},
      {"no link",
       [&] {
         // A package with a checksum but no link.
         answer_metadata(nlohmann::json::array({{{"binary", {{"package", {{"checksum", sum}}}}}}}));
       },
       "Java build is missing its download URL.", NotCreated, std::nullopt},
      {"short checksum", [&] { answer_metadata(build_answer(good_link, sum.substr(1))); },
       "Java build is missing its SHA-256 checksum.", NotCreated, std::nullopt},
      {"long checksum", [&] { answer_metadata(build_answer(good_link, sum + "0")); },
       "Java build is missing its SHA-256 checksum.", NotCreated, std::nullopt},
      {"untrusted link",
       [&] { answer_metadata(build_answer("https://evil.example/jre.tar.gz", sum)); },
       "Refused to download Java from an untrusted host.", NotCreated, std::nullopt},
      // The first thing wrong is named: a trusted host's port, an untrusted host
      // whatever its port, a scheme the download cannot take.
      {"another port of a trusted host",
       [&] { answer_metadata(build_answer("https://github.com:8443/jre.tar.gz", sum)); },
       "Refused to download Java from port 8443 of github.com.", NotCreated, std::nullopt},
      {"another port of an untrusted host",
       [&] { answer_metadata(build_answer("https://evil.example:8443/jre.tar.gz", sum)); },
       "Refused to download Java from an untrusted host.", NotCreated, std::nullopt},
      {"plain HTTP", [&] { answer_metadata(build_answer("http://github.com/jre.tar.gz", sum)); },
       "Refused to download Java from plain HTTP at github.com.", NotCreated, std::nullopt},
      {"user name in front of a trusted host",
       [&] { answer_metadata(build_answer("https://github.com@evil.example/jre.tar.gz", sum)); },
       "Refused to download Java from an untrusted host.", NotCreated, std::nullopt},
      {"redirect to an untrusted host",
       [&] {
         serve_elsewhere(archive);
         // The redirect names the host in mixed case; the message reports it in lower case.
         net.script(kSite, kLinkPath, {fault::redirect("https://Evil.Example/jre.tar.gz")});
       },
       "Refused Java download redirected to untrusted host: evil.example", Deleted, std::nullopt},
      {"HTTP 404", [&] { net.script(kRuntimeObjects, kAssetPath, {fault::status(404)}); },
       "Java download failed with HTTP 404", Deleted, std::nullopt},
      {"wrong checksum", [&] { serve_runtime(archive, std::string(64, 'a')); },
       "Java archive failed SHA-256 verification (" + std::to_string(archive.size()) +
           " bytes downloaded).",
       Deleted, "failed"},
      {"escaping link",
       [&] {
         // A link in the top folder pointing three levels up, out of the build folder.
         serve_runtime(runtime_archive(21, {testing::symlink("jdk-21.0.5+11-jre/x", "../../..")}));
       },
       "Unsafe path in Java archive: jdk-21.0.5+11-jre/x", Deleted, "completed"},
      {"no runtime folder",
       [&] { serve_runtime(testing::make_tar_gz({file("jdk/lib/modules", "m")})); },
       "Downloaded Java archive did not contain bin/java.", Deleted, "completed"},
      {"wrong release inside", [&] { serve_runtime(runtime_archive(22)); },
       "Installed Java 22 but expected Java 21.", Deleted, "completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a java root, which makes the NotCreated check meaningful and keeps
    // an earlier case's files out of this one.
    stdfs::remove_all(dir / "java");
    tracker = downloads::new_download_tracker();
    // Routes the good archive again before setup changes one step, so a checksum or body set by an
    // earlier case does not carry over.
    serve_runtime(archive);
    c.setup();
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
    switch (c.staging) {
      case NotCreated:
        EXPECT_FALSE(stdfs::exists(dir / "java"));
        break;
      case Deleted:
        EXPECT_FALSE(stdfs::exists(staging()));
        break;
    }
    if (c.item_status) {
      ASSERT_TRUE(item().has_value());
      EXPECT_EQ(item()->status, *c.item_status);
      if (*c.item_status == "failed") {
        // For a failed item the tracker's error text is the same message the caller gets.
        EXPECT_EQ(item()->error, c.message);
      }
    } else {
      EXPECT_TRUE(tracker->list_downloads().empty());
    }
  }
  // The runtime reporting the wrong release is not installed.
  EXPECT_FALSE(stdfs::exists(dir / "java" / "jre21"));
}

// A digest that does not match is found while the item says "verifying".
TEST_F(JavaInstallTest, AWrongDigestFailsWhileVerifying) {
  // Sixty-four 'a' characters have the right length but cannot match the archive's digest.
  serve_runtime(runtime_archive(21), std::string(64, 'a'));
  ASSERT_FALSE(install().ok());
  std::vector<std::string> statuses;
  for (const auto& s : sink.seen())
    if (statuses.empty() || statuses.back() != s.item["status"])
      statuses.push_back(s.item["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"downloading", "verifying", "failed"}));
}

// The archive file cannot be made or put in place: the caller reads the
// system's words alone, the item says the download failed.
TEST_F(JavaInstallTest, ALocalFileErrorReadsTheSystemsWordsAlone) {
  // The hook runs at the answer's head, after the build folder exists but before the archive file
  // is made, so each case breaks that file's creation.
  const struct {
    const char* what;
    std::function<void(const stdfs::path& staging)> at_start;
    std::string message;
  } cases[] = {
      {"the staging folder went", [](const stdfs::path& st) { stdfs::remove_all(st); },
       "No such file or directory (os error 2)"},
      {"a folder took the archive's place",
       [](const stdfs::path& st) { stdfs::create_directory(st / "jre.tar.gz"); },
       "jre.tar.gz is not a regular file, so it is left alone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tracker = downloads::new_download_tracker();
    // c is captured by reference and stays alive through the whole install call.
    sink.at_start([&c, this] { c.at_start(staging()); });
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
    ASSERT_TRUE(item().has_value());
    EXPECT_EQ(item()->status, "failed");
    // The tracker adds the "Java download failed: " prefix, while the caller gets the system's
    // words alone.
    EXPECT_EQ(item()->error, "Java download failed: " + c.message);
  }
}

TEST_F(JavaInstallTest, UnsupportedReleaseIsRefusedBeforeAnyRequest) {
  // Only 21 and 25 are supported; 17 is refused before the engine makes any request or the java
  // root is made.
  auto r = install(17);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Automatic Java install supports releases 21 and 25, got 17.");
  EXPECT_EQ(net.request_count(), 0u);
  EXPECT_FALSE(stdfs::exists(dir / "java"));

  // A metadata host outside the accepted set is refused before any request, as is the accepted
  // host on another port in the next call.
  settings.api_host = "api.evil.example";
  auto meta = install(21);
  ASSERT_FALSE(meta.ok());
  EXPECT_EQ(meta.message(), "Refused to fetch Java metadata from an untrusted host.");
  settings.api_host = "api.adoptium.net:444";
  EXPECT_EQ(install(21).message(),
            "Refused to fetch Java metadata from port 444 of api.adoptium.net.");
  EXPECT_EQ(net.request_count(), 0u);
}

TEST_F(JavaInstallTest, MetadataFailuresKeepTheClientsWords) {
  // The server drops the connection; only the prefix is fixed, since the rest comes from the HTTP
  // client.
  net.script(kApi, "/v3/assets/latest/21/hotspot", {fault::drop()});
  auto dropped = install();
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.message().rfind("Failed to reach Java download service: ", 0), 0u)
      << dropped.message();

  net.route(kApi, "/v3/assets/latest/21/hotspot",
            [](const auto&) { return Reply::text(200, "<html>maintenance</html>", "text/html"); });
  http::Response not_json;
  not_json.body = "<html>maintenance</html>";
  auto bad = install();
  ASSERT_FALSE(bad.ok());
  // The expected text is whatever http::Response::json() reports for this body, so the check does
  // not depend on the parser's wording.
  EXPECT_EQ(bad.message(), not_json.json().message());
  EXPECT_FALSE(stdfs::exists(dir / "java"));
  // Metadata failures create neither the java root nor a tracker item.
  EXPECT_TRUE(tracker->list_downloads().empty());
}

TEST_F(JavaInstallTest, RedirectsToPlainHttpAreNotFollowed) {
  net.script(kSite, kLinkPath,
             {fault::redirect(std::string("http://") + kRuntimeObjects + kAssetPath)});
  auto r = install();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Java download failed: ", 0), 0u) << r.message();
  // The redirect is refused before any asset answer arrives, so no item ever appears.
  EXPECT_FALSE(item().has_value());
  // Every logged request used TLS, so the plain-HTTP hop was never made.
  for (const auto& req : net.requests()) EXPECT_TRUE(req.tls) << req.host << req.path;
}

TEST_F(JavaInstallTest, RedirectsThatReadTwoWaysOrLeaveTheServiceAreRefused) {
  // evil.example would answer with a working archive, so following any hop to it would succeed and
  // show up in the log.
  serve_elsewhere(runtime_archive(21));
  const std::string asset = std::string("https://") + kRuntimeObjects + kAssetPath;
  const std::string metadata = "/v3/assets/latest/21/hotspot";
  // Each case: the answer of `host` for `path` sends the install to `hop`.
  const struct {
    const char* what;
    const char* host;
    std::string path;
    fakenet::Fault hop;
    std::string message;
  } cases[] = {
      {"two Locations, the foreign one first", kSite, kLinkPath,
       fault::redirects({"https://evil.example/jre.tar.gz", asset}),
       "Java download failed: Refused a redirect from github.com: the answer names more than one "
       "Location."},
      {"user information behind a backslash", kSite, kLinkPath,
       fault::redirect(std::string("https://") + kRuntimeObjects + "\\@evil.example/jre.tar.gz"),
       "Refused Java download redirected to untrusted host: evil.example"},
      {"metadata sent to another host", kApi, metadata,
       fault::redirect("https://evil.example" + metadata),
       "Failed to reach Java download service: Refused a redirect to evil.example, which is not "
       "an allowed host."},
      {"metadata sent to another port of the service", kApi, metadata,
       fault::redirect("https://api.adoptium.net:444" + metadata),
       "Failed to reach Java download service: Refused a redirect to port 444 of "
       "api.adoptium.net: only default ports are followed."},
      {"asset sent to another port of a trusted host", kSite, kLinkPath,
       fault::redirect(std::string("https://") + kRuntimeObjects + ":444" + kAssetPath),
       "Refused Java download redirected to port 444 of objects.githubusercontent.com"},
      {"asset sent to a file", kSite, kLinkPath, fault::redirect("file:///etc/passwd"),
       "Refused Java download redirected to a file: address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the log so that the counts below cover this case alone.
    net.clear_log();
    // Replaces the answer of one step with this case's redirect.
    net.script(c.host, c.path, {c.hop});
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
    EXPECT_FALSE(stdfs::exists(staging()));
    // The metadata is asked once; no refused hop is.
    std::size_t to_api = 0;
    for (const auto& req : net.requests()) {
      to_api += req.host == kApi;
      EXPECT_NE(req.host, "evil.example") << req.path;
      // The asset host is never reached either: each case is refused at or before the hop to it.
      EXPECT_NE(req.host, kRuntimeObjects) << req.path;
    }
    EXPECT_EQ(to_api, 1u);
  }
}

TEST_F(JavaInstallTest, AnAnswerWithoutALengthGivesAnItemWithoutATotal) {
  // Without a length the install still completes, but the item never gets a total.
  net.script(kRuntimeObjects, kAssetPath, {fault::omit_content_length()});
  auto unknown = install();
  ASSERT_TRUE(unknown.ok()) << unknown.message();
  EXPECT_FALSE(item()->total_bytes.has_value());
  EXPECT_EQ(item()->status, "completed");

  // Announcing 0 bytes: nothing is read, so the checksum cannot match. (Last:
  // the body the fake server sends anyway spoils its connection for reuse.)
  net.script(kRuntimeObjects, kAssetPath, {fault::content_length(0)});
  auto zero = install();
  ASSERT_FALSE(zero.ok());
  // Zero bytes were read, so the digest cannot match and the message reports 0 bytes.
  EXPECT_EQ(zero.message(), "Java archive failed SHA-256 verification (0 bytes downloaded).");
  // An announced length of 0 also leaves the item without a total.
  EXPECT_FALSE(item()->total_bytes.has_value());
}

TEST_F(JavaInstallTest, CancelStopsAtTheNextPieceAndCleansUp) {
  // Small pieces that keep coming, and never the last byte: the cancel comes
  // mid-body however fast or slow the machine.
  const auto archive = std::make_shared<const std::string>(runtime_archive(21));
  // 1 KiB every 20 ms that stalls one byte short of the end, so the download can never finish by
  // itself.
  net.route(kRuntimeObjects, kAssetPath, [archive](const auto&) {
    auto r = Reply::bytes(archive);
    r.trickle_bytes = 1024;
    r.trickle_interval = 20ms;
    r.stall_after = archive->size() - 1;
    return r;
  });
  auto running = std::async(std::launch::async, [this] { return install(); });
  // Waits until at least one byte of the archive shows in the item, so the cancel lands mid-body.
  const bool arriving = qx::testing::eventually([&] {
    auto it = item();
    return it && it->bytes_downloaded > 0;
  });
  // Before the check, so that a failed wait still asks the install to end.
  tracker->cancel_download(sink, "java-21");
  ASSERT_TRUE(arriving) << "no byte of the archive arrived";
  // A cancel that did not end the install would leave the future pending past kWaitLimit.
  ASSERT_EQ(running.wait_for(qx::testing::kWaitLimit), std::future_status::ready)
      << "the install went on after the cancel";
  auto r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Java download cancelled.");
  EXPECT_EQ(item()->status, "cancelled");
  // The stall keeps at least the last byte from arriving.
  EXPECT_LT(item()->bytes_downloaded, archive->size());
  // After a cancel neither the build folder nor the final runtime folder is left.
  EXPECT_FALSE(stdfs::exists(staging()));
  EXPECT_FALSE(stdfs::exists(dir / "java" / "jre21"));
}

TEST_F(JavaInstallTest, AStalledDownloadShowsWhatArrivedAndEndsOnCancel) {
  // Half the archive arrives at once, then the connection goes silent; no
  // no-data limit would end it for minutes.
  const auto archive = std::make_shared<const std::string>(runtime_archive(21));
  // Half the archive arrives at once, then the answer stays silent.
  const std::size_t half = archive->size() / 2;
  net.route(kRuntimeObjects, kAssetPath, [archive, half](const auto&) {
    auto r = Reply::bytes(archive);
    r.stall_after = half;
    return r;
  });
  auto running = std::async(std::launch::async, [this] { return install(); });
  ASSERT_TRUE(qx::testing::eventually([&] { return item() && item()->bytes_downloaded == half; }));
  ASSERT_TRUE(item().has_value());
  EXPECT_EQ(item()->bytes_downloaded, half) << "the item should show the bytes that arrived";
  // Half the bytes give a percent of about 50; 49 allows for rounding down.
  EXPECT_GE(item()->percent.value_or(0), 49);

  // The cancel must also end a read that is waiting on a silent connection.
  tracker->cancel_download(sink, "java-21");
  ASSERT_EQ(running.wait_for(qx::testing::kWaitLimit), std::future_status::ready)
      << "the stalled body held the install after the stop";
  auto r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Java download cancelled.");
  EXPECT_EQ(item()->status, "cancelled");
  EXPECT_FALSE(stdfs::exists(staging()));
}

TEST_F(JavaInstallTest, TwoInstallsOfOneReleaseTakeTurns) {
  // Both start as errors, so a thread that never assigns its result fails the checks.
  Result<std::string> a = err(""), b = err("");
  // Both installs ask for release 21 into the same java root at the same time.
  std::thread other([&] { b = install(); });
  a = install();
  other.join();
  ASSERT_TRUE(a.ok()) << a.message();
  ASSERT_TRUE(b.ok()) << b.message();
  // Both report the same runtime path.
  EXPECT_EQ(*a, *b);
  // The runtime left after both installs still runs and reports 21.
  EXPECT_EQ(probe_java(*a, false)->major, 21u);
}

}  // namespace
}  // namespace qx::minecraft
