/*
 * Runs download_update_package against UpdaterNetTest's fake network. Each test checks the
 * returned size or refusal sentence, the files left in the directory, the tracked item's status,
 * and the updates:change payloads that were published. serve installs a body at a path and points
 * package_ at it with the body's own digest, so each test then changes one thing: the digest, the
 * URL, a scripted fault or the expected size. Refusals made before the body leave no item, file or
 * publication, while refusals after it leave an earlier file at the target path untouched.
 */
#include "updater/package_download.h"

#include <gtest/gtest.h>

#include <thread>

#include "updater/updater_fixture.h"

namespace qx::updater::test {
namespace {

class PackageDownloadTest : public UpdaterNetTest {
 protected:
  // The site serves `body` at `path`; the request names its digest.
  void serve(const std::string& body, const std::string& path = "/downloads/q.exe") {
    // The digest is computed from the same text the network serves, so without further changes the
    // download verifies.
    net_.serve(kHost, path, std::make_shared<const std::string>(body));
    package_.url = kSite + path;
    package_.sha256 = sha256_hex(body);
  }
  // Hands over the fixture's events, updater, tracker, engine and site as one bundle, together
  // with status_, which a test can read afterwards for total_bytes.
  Result<std::uint64_t> download() {
    return download_update_package({events_, updater_, tracker_, engine_, site_}, status_,
                                   package_);
  }
  std::vector<nlohmann::ordered_json> published() const {
    // Only updates:change payloads are read; events_.recorded keeps every publication until it is
    // cleared.
    return events_.recorded.payloads_of("updates:change");
  }

  // Declared before status_, which is copied from it when the fixture is built.
  UpdaterState updater_{site_};
  db::UpdateStatus status_ = updater_.status();
  // Names the item update-binary and targets quarrix-update.exe in the fixture's directory; serve
  // fills in url and sha256.
  PackageRequest package_{std::nullopt,
                          "update-binary",
                          "Quarrix Client binary update",
                          "",
                          dir_.path() / "quarrix-update.exe",
                          std::nullopt};
};

TEST_F(PackageDownloadTest, AFastBodyIsPublishedOnceThenVerified) {
  const std::string body = elf_payload("v2");
  serve(body);
  std::string upper = *package_.sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-cased digest with spaces around it still verifies, so the comparison trims and
  // ignores case.
  package_.sha256 = " " + upper + " ";
  const auto n = download();
  ASSERT_TRUE(n.ok()) << n.message();
  EXPECT_EQ(*n, body.size());
  EXPECT_EQ(file_text(package_.path), body);
  // Only the final file remains, with nothing else left beside it in the directory.
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"quarrix-update.exe"});

  const auto pubs = published();
  // A fast body yields a single publication, at 100 percent with both byte counts equal to the
  // body's size.
  ASSERT_EQ(pubs.size(), 1u) << "one final publication within 120 ms";
  EXPECT_EQ(pubs[0]["progress"], 100);
  EXPECT_EQ(pubs[0]["downloadedBytes"], body.size());
  EXPECT_EQ(pubs[0]["totalBytes"], body.size());
  EXPECT_EQ(pubs[0]["status"], "idle") << "the caller owns the status text";
  // After success the tracked item is left at verifying.
  EXPECT_EQ(item("update-binary")->status, "verifying");
  const auto req = net_.requests().back();
  // The request carries the client version in User-Agent.
  EXPECT_EQ(req.headers.get("User-Agent"), "Quarrix-Client/1.0.64");
}

TEST_F(PackageDownloadTest, RefusalsBeforeTheBodyLeaveNoItem) {
  // Each case starts from a clear log, no scripts, no expected size and a fresh serve, then
  // changes one thing. requests counts what reached the network: the digest and host checks refuse
  // with none, and the response checks refuse after one. 209715201 is one byte over 200 << 20.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
    std::size_t requests;
  } cases[] = {
      {"no digest", [&] { package_.sha256.reset(); },
       "Security block: update manifest is missing a valid 64-char SHA-256 digest.", 0},
      {"63 digits", [&] { package_.sha256 = std::string(63, 'a'); },
       "Security block: update manifest is missing a valid 64-char SHA-256 digest.", 0},
      {"65 digits", [&] { package_.sha256 = std::string(65, 'a'); },
       "Security block: update manifest is missing a valid 64-char SHA-256 digest.", 0},
      {"a g", [&] { package_.sha256 = std::string(63, 'a') + "g"; },
       "Security block: update manifest is missing a valid 64-char SHA-256 digest.", 0},
      {"user info", [&] { package_.url = "https://quarrix-client.example@evil/downloads/q.exe"; },
       "Security block: refused to download update from an untrusted host.", 0},
      {"404", [&] { net_.script(kHost, "/downloads/q.exe", {fakenet::fault::status(404)}); },
       "Update download failed with HTTP 404", 1},
      {"301 not followed",
       [&] {
         // The redirect is reported as a failure with its status and is not followed.
         net_.script(kHost, "/downloads/q.exe",
                     {fakenet::fault::redirect(kSite + "/downloads/r.exe", 301)});
       },
       "Update download failed with HTTP 301", 1},
      {"announced over the cap",
       [&] { net_.script(kHost, "/downloads/q.exe", {fakenet::fault::content_length(209715201)}); },
       "Security block: update payload exceeds 200 MB safety limit.", 1},
      {"release announces 300 MB",
       [&] {
         // 300ull << 20 is 314572800 bytes. With no Content-Length, the size the release announces
         // is enough to trigger the cap.
         package_.expected_size = 300ull << 20;
         net_.script(kHost, "/downloads/q.exe", {fakenet::fault::omit_content_length()});
       },
       "Security block: update payload exceeds 200 MB safety limit.", 1},
  };
  for (const auto& c : cases) {
    net_.clear_log();
    net_.clear_scripts();
    package_.expected_size.reset();
    serve(elf_payload("v2"));
    c.arrange();
    const auto r = download();
    EXPECT_EQ(r.ok() ? "downloaded" : r.message(), c.sentence) << c.what;
    EXPECT_EQ(net_.request_count(), c.requests) << c.what;
    EXPECT_TRUE(tracker_.list_downloads().empty()) << c.what;
    EXPECT_TRUE(entries(dir_.path()).empty()) << c.what;
    // Nothing is published for a refusal that comes before the body.
    EXPECT_TRUE(published().empty()) << c.what;
  }
}

TEST_F(PackageDownloadTest, RefusalsAfterTheBodyDeleteItAndKeepAnEarlierPackage) {
  // This earlier package must survive every refusal below unchanged.
  ASSERT_TRUE(fs::write_file(package_.path, "EARLIER").ok());
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
    const char* item_status;
  } cases[] = {
      {"3 bytes",
       [&] {
         serve(
             "\x7F"
             "EL");
       },
       "Security block: downloaded update is not a valid Linux executable/archive.", "downloading"},
      {"query after .exe", [&] { serve(elf_payload("v2"), "/downloads/q.exe?v=2"); },
       "Security block: downloaded update is not a valid Linux executable/archive.", "downloading"},
      {"other bytes",
       [&] {
         serve(elf_payload("v2"));
         // The body stays the same but the digest is taken from other text, so the integrity check
         // refuses it.
         package_.sha256 = sha256_hex("something else");
       },
       "Security block: downloaded update failed SHA-256 integrity verification and was deleted.",
       "verifying"},
      {"cut short",
       [&] {
         serve(elf_payload("v2"));
         // The stream stops after 10 bytes.
         net_.script(kHost, "/downloads/q.exe", {fakenet::fault::truncate_after(10)});
       },
       "Download interrupted: ", "failed"},
  };
  for (const auto& c : cases) {
    net_.clear_scripts();
    c.arrange();
    const auto r = download();
    ASSERT_FALSE(r.ok()) << c.what;
    // The interrupted sentence has a detail after its prefix, hence starts_with.
    EXPECT_TRUE(r.message().starts_with(c.sentence)) << c.what << ": " << r.message();
    // The item's status shows where the refusal came: the type check leaves downloading, the
    // digest check leaves verifying, and a cut stream ends in failed.
    EXPECT_EQ(item("update-binary")->status, c.item_status) << c.what;
    EXPECT_EQ(file_text(package_.path), "EARLIER") << c.what;
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"quarrix-update.exe"}) << c.what;
  }
}

TEST_F(PackageDownloadTest, TheCapOnBytesReceivedWithoutAnnouncedSize) {
  std::string body = elf_payload("");
  // 209715200 is 200 << 20, exactly the cap, and is accepted.
  body.resize(209715200, 'z');
  serve(body);
  const auto exact = download();
  EXPECT_TRUE(exact.ok()) << exact.message();
  EXPECT_EQ(fs::file_size(package_.path), 209715200u);
  ASSERT_TRUE(fs::remove_file(package_.path).ok());

  // One byte more, with no Content-Length, makes the count of received bytes cross the cap during
  // the stream, which gets the past-tense sentence and leaves no file.
  body.push_back('z');
  serve(body);
  net_.script(kHost, "/downloads/q.exe", {fakenet::fault::omit_content_length()});
  // Clears the earlier run's publications, so only this run's are checked.
  events_.recorded.clear();
  const auto over = download();
  EXPECT_EQ(over.ok() ? "downloaded" : over.message(),
            "Security block: update payload exceeded 200 MB safety limit.");
  EXPECT_EQ(item("update-binary")->status, "failed");
  EXPECT_TRUE(entries(dir_.path()).empty());
  // With no size known, progress stays null in every payload.
  for (const auto& p : published()) EXPECT_TRUE(p["progress"].is_null()) << "no size known";
}

TEST_F(PackageDownloadTest, ContentLengthZeroMeansNoKnownSize) {
  serve(elf_payload("v2"));
  package_.expected_size = 1234;
  // Content-Length 0 counts as no size at all, and the release's 1234 is not used as the total
  // either. The type check then refuses the body.
  net_.script(kHost, "/downloads/q.exe", {fakenet::fault::content_length(0)});
  const auto r = download();
  EXPECT_EQ(r.ok() ? "downloaded" : r.message(),
            "Security block: downloaded update is not a valid Linux executable/archive.");
  EXPECT_EQ(status_.total_bytes, std::nullopt);
  EXPECT_EQ(item("update-binary")->total_bytes, std::nullopt);
}

TEST_F(PackageDownloadTest, GzipIsStoredAsServed) {
  const std::string gz = gzip(elf_payload("v2"));
  net_.route(kHost, "/downloads/q.exe.gz", [gz](const fakenet::Request&) {
    fakenet::Reply reply = fakenet::Reply::text(200, gz, "application/octet-stream");
    // Even with Content-Encoding gzip, the bytes stored are the compressed ones the digest was
    // taken over.
    reply.headers.set("Content-Encoding", "gzip");
    return reply;
  });
  package_.url = kSite + "/downloads/q.exe.gz";
  package_.sha256 = sha256_hex(gz);
  package_.path = dir_.path() / "quarrix-update.exe.gz";
  const auto r = download();
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(file_text(package_.path), gz);
}

TEST_F(PackageDownloadTest, CancellingMidStreamFromAnotherThread) {
  std::string body = elf_payload("");
  body.resize(4 << 20, 'c');
  serve(body);
  // Slows the body down, so the cancel can arrive while it is still streaming.
  net_.script(kHost, "/downloads/q.exe", {mid_stream()});
  std::thread canceller([&] {
    // Waits until the item shows some bytes received before cancelling from this second thread.
    ASSERT_TRUE(wait_until([&] {
      const auto it = item("update-binary");
      return it && it->bytes_downloaded > 0;
    }));
    tracker_.cancel_download(events_, "update-binary");
  });
  const auto r = download();
  canceller.join();
  EXPECT_EQ(r.ok() ? "downloaded" : r.message(), "Download cancelled.");
  EXPECT_EQ(item("update-binary")->status, "cancelled");
  // A cancelled download leaves no partial file behind.
  EXPECT_TRUE(entries(dir_.path()).empty());
  const auto pubs = published();
  ASSERT_FALSE(pubs.empty()) << "a slow body publishes progress";
  // The last published progress stays below 100.
  EXPECT_LT(pubs.back()["progress"].get<int>(), 100);
}

}  // namespace
}  // namespace qx::updater::test
