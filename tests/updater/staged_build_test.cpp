/*
 * Exercises download_staged_build against a fake product site. Each test publishes one build
 * through a lookup route that answers a release record and a file route that serves its bytes. It
 * then calls the download with a digest and checks the returned path or error sentence, the staged
 * folder, the request log and the tracker item. The item id is derived from the published digest,
 * so publish must run before id() means anything, and again whenever a case changes the bytes.
 * Cancellation tests reach the tracker from a second thread or from the event hook while the
 * download runs.
 */
#include "updater/staged_build.h"

#include <gtest/gtest.h>

#include <thread>

#include "updater/updater_fixture.h"

namespace qx::updater::test {
namespace {

using nlohmann::json;

class StagedBuildTest : public UpdaterNetTest {
 protected:
  // The site knows one build: `body` under `url_path`, announced with `answer`'s keys.
  void publish(const std::string& body, json answer = json::object(),
               const std::string& url_path = "/downloads/builds/app.exe") {
    body_ = std::make_shared<const std::string>(body);
    // The default answer announces this digest, so a lookup by digest_ passes the match check
    // unless a case overrides "sha256".
    digest_ = sha256_hex(body);
    json full = {{"platform", "linux"},
                 {"fileName", "builds/app.exe"},
                 {"downloadUrl", kSite + url_path},
                 {"sha256", digest_},
                 {"sizeBytes", body.size()}};
    // Keys from answer replace the defaults one by one, so a case can inject a null, a wrong type
    // or a hostile URL while every other field stays valid.
    for (const auto& [k, v] : answer.items()) full[k] = v;
    net_.route(kHost, "/api/client/releases/by-sha/*",
               [full](const fakenet::Request&) { return fakenet::Reply::json(full); });
    // The file is served at the path with any query removed, so a downloadUrl ending in "?v=2"
    // still reaches the bytes.
    net_.serve(kHost, url_path.substr(0, url_path.find('?')), body_);
  }
  Result<std::string> download(const std::string& sha) {
    return download_staged_build({events_, tracker_, engine_, site_, dir_.path()}, sha);
  }
  // Uses the first 12 hex characters of the digest, so a case that republishes different bytes
  // looks up a different item.
  std::string id() const { return "staged-build-" + digest_.substr(0, 12); }
  std::filesystem::path staged() const { return dir_.path() / "staged"; }

  std::shared_ptr<const std::string> body_;
  std::string digest_;
};

TEST_F(StagedBuildTest, SavesTheVerifiedFileUnderItsBareName) {
  const std::string body = elf_payload("staged v9");
  // The uppercase platform value is accepted, so the platform check ignores letter case.
  publish(body, {{"platform", "LINUX"}});
  std::string upper = digest_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The lookup target checked below is exactly digest_, so the surrounding spaces and newline are
  // trimmed and the letter case is brought back to digest_'s form before the request.
  const auto saved = download("  " + upper + "\n");
  ASSERT_TRUE(saved.ok()) << saved.message();
  // Only the last segment of fileName "builds/app.exe" names the saved file.
  EXPECT_EQ(*saved, (staged() / "app.exe").string());
  EXPECT_EQ(file_text(staged() / "app.exe"), body);
  EXPECT_EQ(entries(staged()), std::vector<std::string>{"app.exe"}) << "no temporary file left";

  const auto log = net_.requests();
  // Exactly one lookup and one file fetch, with no extra requests.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/api/client/releases/by-sha/" + digest_);
  EXPECT_EQ(log[0].headers.get("User-Agent"), "Quarrix-Client/1.0.64");
  EXPECT_EQ(log[1].target, "/downloads/builds/app.exe");
  const auto it = item(id());
  ASSERT_TRUE(it);
  EXPECT_EQ(it->label, "Staged build (app.exe)");
  EXPECT_EQ(it->status, "completed");
  // Both counters must equal the body length once the item completes.
  EXPECT_EQ(it->bytes_downloaded, body.size());
  EXPECT_EQ(it->total_bytes, body.size());
}

TEST_F(StagedBuildTest, RefusalsBeforeTheDownloadSendNoDownloadRequest) {
  const std::string ok_sha(64, 'a');
  // Entries with an empty sha test the lookup answer; the others test the digest's shape: 63 and
  // 65 characters, and 64 characters ending in the non-hex 'g'. The URL with '@' has host
  // evil.example, because the part before '@' is user info.
  const struct {
    std::string sha;
    json answer;
    const char* sentence;
  } cases[] = {
      {std::string(63, 'a'), {}, "SHA-256 must be exactly 64 hexadecimal characters."},
      {std::string(65, 'a'), {}, "SHA-256 must be exactly 64 hexadecimal characters."},
      {std::string(63, 'a') + "g", {}, "SHA-256 must be exactly 64 hexadecimal characters."},
      {"",
       {{"platform", nullptr}},
       "Security block: staged SHA-256 belongs to '' platform, not Linux."},
      {"",
       {{"platform", "pc"}},
       "Security block: staged SHA-256 belongs to 'pc' platform, not Linux."},
      {"", {{"fileName", "builds/.."}}, "The staged release did not provide a valid fileName."},
      {"",
       {{"downloadUrl", "https://quarrix-client.example@evil.example/downloads/a.exe"}},
       "Security block: refused to download update from an untrusted host."},
      {"",
       {{"downloadUrl", kSite + "/other/a.exe"}},
       "Security block: update URL path must be under https://quarrix-client.example/downloads/."},
      {"",
       {{"sha256", std::string(64, 'b')}},
       "Security block: staged release digest is missing or does not match requested SHA-256."},
      {"",
       {{"sha256", 5}},
       "Security block: staged release digest is missing or does not match requested SHA-256."},
  };
  // Each case must be refused without any file request and without creating a tracker item.
  for (const auto& c : cases) {
    // Clearing the log per case keeps download_requests counting only this case.
    net_.clear_log();
    publish(elf_payload("x"), c.answer);
    // An empty sha means "use the published digest", so only the answer override can cause the
    // refusal.
    const auto r = download(c.sha.empty() ? digest_ : c.sha);
    // A success is turned into "saved" so a wrong outcome prints readably instead of reading an
    // error message from a success.
    EXPECT_EQ(r.ok() ? std::string("saved") : r.message(), c.sentence) << c.answer;
    EXPECT_EQ(download_requests(), 0u) << c.answer;
    EXPECT_TRUE(tracker_.list_downloads().empty());
  }
}

TEST_F(StagedBuildTest, LookupFailuresNameTheirCause) {
  publish(elf_payload("x"));
  const struct {
    fakenet::Fault fault;
    std::string starts;
  } cases[] = {
      {fakenet::fault::status(404), "Staged build lookup failed with HTTP 404."},
      {fakenet::fault::redirect(kSite + "/api/client/releases/by-sha/x", 301),
       "Staged build lookup failed with HTTP 301."},
      {fakenet::fault::all({fakenet::fault::drop(), fakenet::fault::drop()}),
       "Could not look up staged build: "},
  };
  for (const auto& c : cases) {
    net_.clear_log();
    // A dropped connection may be retried once by the transport on a fresh one.
    net_.script(kHost, "/api/client/releases/by-sha/" + digest_, {c.fault, c.fault});
    const auto r = download(digest_);
    ASSERT_FALSE(r.ok());
    // Prefix match, because the drop case appends transport text after the colon.
    EXPECT_TRUE(r.message().starts_with(c.starts)) << r.message();
    // No lookup failure may go on to the file route.
    EXPECT_EQ(download_requests(), 0u);
    // Removing the scripts lets the next case's faults apply from its first request.
    net_.clear_scripts();
  }
  // A 200 answer that is not JSON must be reported as an invalid response, not as a lookup
  // failure.
  net_.route(kHost, "/api/client/releases/by-sha/*",
             [](const fakenet::Request&) { return fakenet::Reply::text(200, "<html>"); });
  const auto r = download(digest_);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.message().starts_with("Invalid staged build response: ")) << r.message();
}

TEST_F(StagedBuildTest, AFailedDownloadKeepsTheEarlierVerifiedFile) {
  // A previously staged file with known content; every case must leave it untouched and alone in
  // the folder.
  ASSERT_TRUE(fs::create_dirs(staged()).ok());
  ASSERT_TRUE(fs::write_file(staged() / "app.exe", "EARLIER").ok());
  const std::string body = elf_payload("new");
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
    const char* item_status;  // nullptr: no item
  } cases[] = {
      {"404",
       [&] { net_.script(kHost, "/downloads/builds/app.exe", {fakenet::fault::status(404)}); },
       "Staged build download failed with HTTP 404.", nullptr},
      {"301 not followed",
       [&] {
         // The redirect is not followed; its 301 status becomes the error.
         net_.script(kHost, "/downloads/builds/app.exe",
                     {fakenet::fault::redirect(kSite + "/downloads/builds/b.exe", 301)});
       },
       "Staged build download failed with HTTP 301.", nullptr},
      {"other bytes", [&] { net_.serve(kHost, "/downloads/builds/app.exe", elf_payload("other")); },
       "Staged build failed SHA-256 verification. The downloaded file was removed.", "failed"},
      {"cut short",
       [&] {
         // The connection is cut after 10 bytes of the body.
         net_.script(kHost, "/downloads/builds/app.exe", {fakenet::fault::truncate_after(10)});
       },
       "Staged build download interrupted: ", "failed"},
      {"3 bytes",
       [&] {
         // The split literal stops "\x7F" from taking the following E as another hex digit; the
         // body is three bytes, too short to pass as a binary.
         publish(
             "\x7F"
             "EL");
       },
       "Security block: downloaded file is not a valid Linux binary/archive.", "failed"},
      {"not ELF", [&] { publish("MZ\x90\x00 windows"); },
       "Security block: downloaded file is not a valid Linux binary/archive.", "failed"},
      {"query after .exe", [&] { publish(body, {}, "/downloads/builds/app.exe?v=2"); },
       "Security block: downloaded file is not a valid Linux binary/archive.", "failed"},
  };
  for (const auto& c : cases) {
    // Publishing the valid body first resets the routes, digest_ and id(); arrange then overrides
    // the file route or republishes.
    publish(body);
    c.arrange();
    const auto r = download(digest_);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.message().starts_with(c.sentence)) << c.what << ": " << r.message();
    const auto it = item(id());
    // The two HTTP-status cases are not checked for an item; the rest must show the listed status
    // and the same error text the call returned.
    if (c.item_status) {
      ASSERT_TRUE(it) << c.what;
      EXPECT_EQ(it->status, c.item_status) << c.what;
      EXPECT_EQ(it->error, r.message()) << c.what;
    }
    // No case may change the earlier file or leave a partial or temporary file beside it.
    EXPECT_EQ(file_text(staged() / "app.exe"), "EARLIER") << c.what;
    EXPECT_EQ(entries(staged()), std::vector<std::string>{"app.exe"}) << c.what;
    net_.clear_scripts();
  }
}

TEST_F(StagedBuildTest, TheCapIsOnBytesReceived) {
  std::string body = elf_payload("");
  // 209715200 is 200 × 1024 × 1024, exactly the limit, and a body of that size is accepted.
  body.resize(209715200, 'z');
  publish(body);
  const auto exact = download(digest_);
  EXPECT_TRUE(exact.ok()) << exact.message();
  EXPECT_EQ(fs::file_size(staged() / "app.exe"), 209715200u);
  // Removing it lets the over-limit run prove that it leaves the folder empty.
  ASSERT_TRUE(fs::remove_file(staged() / "app.exe").ok());

  // One byte over: 209715201 bytes received must end with the limit error and no file kept.
  body.push_back('z');
  publish(body);
  const auto over = download(digest_);
  EXPECT_EQ(over.ok() ? "saved" : over.message(),
            "Security block: staged build exceeded 200 MB safety limit.");
  EXPECT_EQ(item(id())->status, "failed");
  EXPECT_TRUE(entries(staged()).empty());
}

TEST_F(StagedBuildTest, ContentLengthZeroMeansUnknownSize) {
  // The answer names a size, but an announced 0 leaves the item without a total.
  publish(elf_payload("sized"));
  // The file reply announces Content-Length 0.
  net_.script(kHost, "/downloads/builds/app.exe", {fakenet::fault::content_length(0)});
  bool seen = false;
  // Every change broadcast is inspected; the item must appear with a null totalBytes even though
  // the answer gave sizeBytes.
  events_.set_on_emit([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (name != "downloads:change") return;
    for (const auto& i : payload) {
      if (i["id"] != id()) continue;
      seen = true;
      EXPECT_TRUE(i["totalBytes"].is_null()) << i;
    }
  });
  const auto r = download(digest_);
  // Unhooked here because the lambda captures this test's locals by reference.
  events_.set_on_emit(nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(r.ok() ? "saved" : r.message(),
            "Security block: downloaded file is not a valid Linux binary/archive.");
}

TEST_F(StagedBuildTest, CancellingMidStreamRemovesTheFile) {
  std::string body = elf_payload("");
  // A 4 MiB body keeps the transfer going long enough to be cancelled partway.
  body.resize(4 << 20, 'c');
  publish(body);
  net_.script(kHost, "/downloads/builds/app.exe", {mid_stream()});
  // The canceller waits until some bytes have been counted, so the cancel lands while the file is
  // being received.
  std::thread canceller([&] {
    ASSERT_TRUE(wait_until([&] {
      const auto it = item(id());
      return it && it->bytes_downloaded > 0;
    }));
    tracker_.cancel_download(events_, id());
  });
  const auto r = download(digest_);
  canceller.join();
  EXPECT_EQ(r.ok() ? "saved" : r.message(), "Staged build download cancelled.");
  EXPECT_EQ(item(id())->status, "cancelled");
  // The partial file is deleted, not kept.
  EXPECT_TRUE(entries(staged()).empty());
}

TEST_F(StagedBuildTest, ACancelAfterTheLastPieceDoesNotStopIt) {
  publish(elf_payload("late"));
  bool once = false;
  // Cancels at the first broadcast where the item is "verifying", after all bytes have arrived.
  events_.set_on_emit([&](const std::string& name, const nlohmann::ordered_json& payload) {
    // The flag limits this to one cancel even though later broadcasts still reach the hook.
    if (name != "downloads:change" || once) return;
    for (const auto& i : payload)
      if (i["id"] == id() && i["status"] == "verifying") {
        once = true;
        tracker_.cancel_download(events_, id());
      }
  });
  const auto r = download(digest_);
  events_.set_on_emit(nullptr);
  EXPECT_TRUE(once);
  // A cancel after the last piece is ignored: the build is saved and the item completes.
  EXPECT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(item(id())->status, "completed");
}

TEST_F(StagedBuildTest, ASecondDownloadOfTheSameDigestIsRefused) {
  std::string body = elf_payload("");
  body.resize(4 << 20, 'd');
  publish(body);
  net_.script(kHost, "/downloads/builds/app.exe", {mid_stream()});
  Result<std::string> first = err("not run");
  // The first download runs on its own thread and is held mid-stream by the script.
  std::thread runner([&] { first = download(digest_); });
  // Waiting for the item shows the first download has claimed the digest before the second starts.
  ASSERT_TRUE(wait_until([&] { return item(id()).has_value(); }));
  const auto second = download(digest_);
  EXPECT_EQ(second.ok() ? "saved" : second.message(), "This staged build is already downloading.");
  tracker_.cancel_download(events_, id());
  runner.join();
  EXPECT_EQ(first.message(), "Staged build download cancelled.");
  // Once the first has ended, its digest no longer blocks a new download.
  EXPECT_TRUE(download(digest_).ok()) << "the digest is free again";
}

TEST_F(StagedBuildTest, NoSiteMakesNoRequest) {
  // An empty SiteConfig leaves no host to ask, so the call must fail before any request.
  site_ = SiteConfig{};
  const auto r = download(std::string(64, 'a'));
  EXPECT_EQ(r.message(), "No product site is set in this build.");
  EXPECT_EQ(net_.request_count(), 0u);
}

}  // namespace
}  // namespace qx::updater::test
