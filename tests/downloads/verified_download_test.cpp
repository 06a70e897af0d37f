/*
 * Tests download_verified_file and its helpers against the fixture's fake network. Each test runs
 * a LibraryDownloadJob (URL, destination, optional SHA-1, optional size) and checks the returned
 * Status message, the destination file and the number of requests that reached the server. They
 * show the order the function keeps: a file already in place with an accepted size skips the
 * network, and a declared size over the kind's cap is refused before any request. Failed attempts
 * are retried up to four times with growing pauses. Only a body whose size and digest match is
 * renamed into place. The last tests pin the pure helpers for temporary names, labels, digest text
 * and published digests.
 */
#include "downloads/verified_download.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "downloads/library_download.h"
#include "platform/text.h"
#include "support/net_fixture.h"

namespace qx::downloads {
namespace {

using testing::FakeNetTest;
using testing::read_all;
using testing::write_all;
using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "libraries.minecraft.net";

class VerifiedDownloadTest : public FakeNetTest {
 protected:
  std::string url(const std::string& path) const { return std::string("https://") + kHost + path; }
};

TEST_F(VerifiedDownloadTest, StoresAVerifiedBodyAndSkipsAFileInPlace) {
  const std::string body = "library bytes";
  net_.serve(kHost, "/a/lib-1.2.jar", body);
  const auto dest = dir_ / "libraries/a/lib-1.2.jar";
  // Upper-case digests match the computed lower-case one.
  const LibraryDownloadJob job{url("/a/lib-1.2.jar"), dest, text::to_upper_ascii(sha1_hex(body)),
                               body.size()};
  // First call: nothing is at dest yet, so exactly one request is made.
  ASSERT_TRUE(download_verified_file(env_, job).ok());
  EXPECT_EQ(read_all(dest), body);
  EXPECT_EQ(net_.request_count(), 1u);
  // Every request carries the client's User-Agent header.
  EXPECT_EQ(net_.requests()[0].headers.get("User-Agent"), "QUARRIX-CLIENT/1.0.60");
  // Only the file is left: no temporary name stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest.parent_path()), {}), 1);

  // A file of the expected size is taken without a request, whatever its content;
  // with no size given any non-empty file is.
  write_all(dest, std::string(body.size(), 'z'));
  // Both calls, with the size and without it, accept the 'z' file and send no request.
  ASSERT_TRUE(download_verified_file(env_, job).ok());
  ASSERT_TRUE(download_verified_file(env_, {job.url, dest, job.expected_sha1, std::nullopt}).ok());
  EXPECT_EQ(net_.request_count(), 1u);
  EXPECT_EQ(read_all(dest), std::string(body.size(), 'z'));

  // An empty file is fetched again, as is one of another size.
  write_all(dest, "");
  // The empty file and the 5-byte "short" both fail the 13-byte size check, so each is fetched
  // again.
  ASSERT_TRUE(download_verified_file(env_, job).ok());
  write_all(dest, "short");
  ASSERT_TRUE(download_verified_file(env_, job).ok());
  // The first download plus two refetches make three requests.
  EXPECT_EQ(net_.request_count(), 3u);
  EXPECT_EQ(read_all(dest), body);
}

TEST_F(VerifiedDownloadTest, AnyBodyIsStoredWhenNothingIsExpected) {
  // With no digest or size to check, an empty body is still stored as an empty regular file.
  net_.serve(kHost, "/empty", "");
  const auto dest = dir_ / "x/ab12cd";
  ASSERT_TRUE(download_verified_file(env_, {url("/empty"), dest, std::nullopt, std::nullopt}).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(dest));
  EXPECT_EQ(std::filesystem::file_size(dest), 0u);
}

TEST_F(VerifiedDownloadTest, A404IsTriedFourTimesWithGrowingPauses) {
  std::mutex mu;
  std::vector<Clock::time_point> seen;
  // Every request to this path answers 404 and records when it arrived.
  net_.route(kHost, "/v/1.21.4.jar", [&](const fakenet::Request&) {
    std::lock_guard lock(mu);
    seen.push_back(Clock::now());
    return fakenet::Reply::text(404, "missing");
  });
  const auto status = download_verified_file(
      env_, {url("/v/1.21.4.jar"), dir_ / "v/1.21.4.jar", std::nullopt, std::nullopt});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "HTTP 404 downloading 1.21.4.jar");
  // Four attempts mean three pauses to measure.
  ASSERT_EQ(seen.size(), 4u);
  // Lower bounds only: a loaded machine makes a pause longer, never shorter.
  for (int i = 0; i < 3; ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(seen[i + 1] - seen[i]);
    // Pause i must last at least 600 ms × (i+1): 600, 1200 and 1800 ms.
    EXPECT_GE(gap.count(), 600 * (i + 1)) << "pause " << i;
  }
  // The failed download leaves no file at the destination.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "v/1.21.4.jar"));
}

TEST_F(VerifiedDownloadTest, EachFailureHasItsSentence) {
  fast_retries();
  const std::string body(100, 'b');
  net_.serve(kHost, "/f", std::make_shared<const std::string>(body));
  // /long serves 101 bytes, one more than the 100 its case declares.
  net_.serve(kHost, "/long", std::make_shared<const std::string>(std::string(101, 'b')));
  const std::string u = url("/f");
  const auto dest = dir_ / "files/lib.jar";
  struct Case {
    std::vector<fakenet::Fault> faults;
    LibraryDownloadJob job;
    std::string expected;
  };
  const std::string good_sha = sha1_hex(body);
  // Cases: a longer body is reported as incomplete with both counts, and a digest with a trailing
  // space fails like a wrong one, so digest text is not trimmed. Four 503 answers use up every
  // attempt, and that status is reported.
  const std::vector<Case> cases = {
      {{},
       {url("/long"), dest, std::nullopt, 100},
       "Incomplete download for lib.jar (got 101 of 100 bytes)"},
      {{}, {u, dest, std::string(40, '0'), std::nullopt}, "SHA-1 mismatch for lib.jar"},
      {{}, {u, dest, good_sha + " ", std::nullopt}, "SHA-1 mismatch for lib.jar"},
      {std::vector<fakenet::Fault>(4, fakenet::fault::status(503)),
       {u, dest, std::nullopt, std::nullopt},
       "HTTP 503 downloading lib.jar"},
  };
  for (const auto& c : cases) {
    // Only the case that has faults scripts them; each case must leave nothing at dest.
    if (!c.faults.empty()) net_.script(kHost, "/f", c.faults);
    const auto s = download_verified_file(env_, c.job);
    ASSERT_FALSE(s.ok()) << c.expected;
    EXPECT_EQ(s.message(), c.expected);
    EXPECT_FALSE(std::filesystem::exists(dest)) << c.expected;
  }

  // Errors that carry the transport's or the system's own words.
  // The transport retries a request once by itself when a reused connection drops.
  net_.script(kHost, "/f", std::vector<fakenet::Fault>(8, fakenet::fault::drop()));
  auto s = download_verified_file(env_, {u, dest, std::nullopt, std::nullopt});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.message().starts_with("Network error fetching lib.jar: ")) << s.message();

  // Each of the four attempts is cut after 10 bytes; the message names both the file and the full
  // URL.
  net_.script(kHost, "/f", std::vector<fakenet::Fault>(4, fakenet::fault::truncate_after(10)));
  s = download_verified_file(env_, {u, dest, std::nullopt, std::nullopt});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.message().starts_with("Stream interrupted while downloading lib.jar (" + u + "): "))
      << s.message();

  // The parent "folder" is a file: the write cannot happen.
  write_all(dir_ / "blocked", "file");
  s = download_verified_file(env_, {u, dir_ / "blocked/lib.jar", std::nullopt, std::nullopt});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.message().starts_with("Write failed for lib.jar: ")) << s.message();
  EXPECT_NE(s.message().find("(os error 20)"), std::string::npos) << s.message();

  // The destination is a folder with content: the rename cannot replace it.
  write_all(dir_ / "taken/lib.jar/inner", "x");
  s = download_verified_file(env_, {u, dir_ / "taken/lib.jar", std::nullopt, std::nullopt});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.message().starts_with("Rename failed for lib.jar: ")) << s.message();
  // Only the folder lib.jar is left in taken, so the temporary file was removed after the rename
  // failed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "taken"), {}), 1);
}

// A document of a capped kind: a declared size above its cap is refused
// before any request, and a body of no declared size stops at the cap.
TEST_F(VerifiedDownloadTest, ADocumentKeepsToTheCapOfItsKind) {
  fast_retries();
  net_.serve(kHost, "/at-cap.json", std::string(1024, ' '));
  net_.serve(kHost, "/past-cap.json", std::string(1025, ' '));
  const auto dest = dir_ / "indexes/29.json";
  const std::string refusal = "Download of 29.json is larger than the 1 KiB allowed.";
  // A declared 1025 bytes exceeds the 1024 cap passed last, so the download is refused with no
  // request sent.
  EXPECT_EQ(
      download_verified_file(env_, {url("/past-cap.json"), dest, std::nullopt, 1025}, {}, 1024)
          .message(),
      refusal);
  EXPECT_EQ(net_.request_count(), 0u);
  // With no declared size, the body is read and stopped once past the cap; the sentence is the
  // same and no file is written.
  EXPECT_EQ(download_verified_file(env_, {url("/past-cap.json"), dest, std::nullopt, std::nullopt},
                                   {}, 1024)
                .message(),
            refusal);
  EXPECT_FALSE(std::filesystem::exists(dest));
  // Exactly 1024 bytes is within the cap.
  ASSERT_TRUE(download_verified_file(env_, {url("/at-cap.json"), dest, std::nullopt, std::nullopt},
                                     {}, 1024)
                  .ok());
  EXPECT_EQ(std::filesystem::file_size(dest), 1024u);
}

TEST_F(VerifiedDownloadTest, TheFourthAttemptsFailureIsTheResult) {
  fast_retries();
  const std::string body = "content";
  net_.serve(kHost, "/g", body);
  // Two drops: the transport retries once by itself on a reused connection.
  net_.script(kHost, "/g",
              {fakenet::fault::corrupt(), fakenet::fault::corrupt(), fakenet::fault::corrupt(),
               fakenet::fault::drop(), fakenet::fault::drop()});
  const auto s =
      download_verified_file(env_, {url("/g"), dir_ / "g.jar", sha1_hex(body), std::nullopt});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.message().starts_with("Network error fetching g.jar: ")) << s.message();

  // Three bad bodies and then a good one: the file is stored.
  net_.serve(kHost, "/h", body);
  // Corrupt, server error, corrupt, then the fourth attempt gets the served body, whose digest
  // matches.
  net_.script(kHost, "/h",
              {fakenet::fault::corrupt(), fakenet::fault::status(500), fakenet::fault::corrupt()});
  ASSERT_TRUE(
      download_verified_file(env_, {url("/h"), dir_ / "g.jar", sha1_hex(body), std::nullopt}).ok());
  EXPECT_EQ(read_all(dir_ / "g.jar"), body);
}

TEST_F(VerifiedDownloadTest, AFileWithoutANameIsLabelledByItsUrl) {
  fast_retries();
  net_.route(kHost, "/missing",
             [](const fakenet::Request&) { return fakenet::Reply::not_found(); });
  const auto s = download_verified_file(
      env_, {url("/missing"), dir_ / "bad\xff.jar", std::nullopt, std::nullopt});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "HTTP 404 downloading " + url("/missing"));
}

TEST_F(VerifiedDownloadTest, LoaderLibrariesAreCheckedAgainstThePublishedDigest) {
  fast_retries();
  const std::string jar = "loader jar bytes";
  net_.serve("maven.fabricmc.net", "/g/a/1/a-1.jar", jar);
  net_.serve("maven.fabricmc.net", "/g/a/1/a-1.jar.sha1", sha1_hex(jar));
  // Calls the asynchronous form and blocks on a promise until its callback delivers the Status.
  const auto run = [&](const std::filesystem::path& dest) {
    std::promise<Status> p;
    // The job pairs the jar with the URL of its published .sha1 text.
    download_checked_library_async(
        env_,
        {{"https://maven.fabricmc.net/g/a/1/a-1.jar", dest, std::nullopt, std::nullopt},
         "https://maven.fabricmc.net/g/a/1/a-1.jar.sha1"},
        [&](Status s) { p.set_value(std::move(s)); });
    return p.get_future().get();
  };
  ASSERT_TRUE(run(dir_ / "ok/a-1.jar").ok());
  EXPECT_EQ(read_all(dir_ / "ok/a-1.jar"), jar);

  // A tampered jar is refused and not stored.
  net_.script("maven.fabricmc.net", "/g/a/1/a-1.jar",
              std::vector<fakenet::Fault>(4, fakenet::fault::corrupt()));
  auto s = run(dir_ / "tampered/a-1.jar");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "SHA-1 mismatch for a-1.jar");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tampered/a-1.jar"));

  // Without a published digest nothing is fetched or stored.
  net_.route("maven.fabricmc.net", "/g/a/1/a-1.jar.sha1",
             [](const fakenet::Request&) { return fakenet::Reply::not_found(); });
  s = run(dir_ / "nodigest/a-1.jar");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "HTTP 404 downloading a-1.jar.sha1");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nodigest/a-1.jar"));
}

TEST(VerifiedDownloadPieces, TemporaryNamesLabelsAndDigestText) {
  // The last extension becomes .tmp.<attempt>. A name with no extension, or one starting with a
  // dot, keeps its whole name, and a non-empty tag follows after one more dot.
  EXPECT_EQ(attempt_temp_path("/v/1.21.4.json", 0, ""), std::filesystem::path("/v/1.21.4.tmp.0"));
  EXPECT_EQ(attempt_temp_path("/l/lib-1.2.jar", 3, ""), std::filesystem::path("/l/lib-1.2.tmp.3"));
  EXPECT_EQ(attempt_temp_path("/o/ab12cd", 0, ""), std::filesystem::path("/o/ab12cd.tmp.0"));
  EXPECT_EQ(attempt_temp_path("/o/.hidden", 1, ""), std::filesystem::path("/o/.hidden.tmp.1"));
  EXPECT_EQ(attempt_temp_path("/o/ab12cd", 0, "7-1"), std::filesystem::path("/o/ab12cd.tmp.0.7-1"));

  // Only the file name is used as a label; an unusable or empty name gives the URL instead.
  EXPECT_EQ(download_label("/v/1.21.4.jar", "https://u/x"), "1.21.4.jar");
  EXPECT_EQ(download_label("/v/\xff\xfe.jar", "https://u/x"), "https://u/x");
  EXPECT_EQ(download_label("", "https://u/x"), "https://u/x");

  const std::string lower = "a9993e364706816aba3e25717850c26c9cd0d89d";
  // Hex case is ignored, but any other difference fails, such as a trailing space or a missing
  // character.
  EXPECT_TRUE(sha1_text_matches(lower, "A9993E364706816ABA3E25717850C26C9CD0D89D"));
  EXPECT_FALSE(sha1_text_matches(lower, lower + " "));
  EXPECT_FALSE(sha1_text_matches(lower, lower.substr(1)));
}

TEST(VerifiedDownloadPieces, ExistingFileShortcut) {
  qx::testing::TempDir dir;
  write_all(dir / "full", "0123456789");
  write_all(dir / "empty", "");
  // A file is accepted when its size matches the expected one, or when it is non-empty and no size
  // is expected. A missing file is never accepted.
  EXPECT_TRUE(existing_file_accepted(dir / "full", 10));
  EXPECT_TRUE(existing_file_accepted(dir / "full", std::nullopt));
  EXPECT_FALSE(existing_file_accepted(dir / "full", 11));
  EXPECT_FALSE(existing_file_accepted(dir / "empty", std::nullopt));
  EXPECT_FALSE(existing_file_accepted(dir / "missing", std::nullopt));
}

TEST(PublishedSha1, FirstWordOfFortyHexDigits) {
  const std::string h = "0123456789abcdef0123456789abcdef01234567";
  // The first whitespace-separated word is taken when it has forty hex digits; surrounding spaces
  // and a following file name are ignored, while HTML or empty text is an error.
  EXPECT_EQ(*parse_published_sha1(h, "x.jar.sha1"), h);
  EXPECT_EQ(*parse_published_sha1("  " + h + "  loader.jar\n", "x.jar.sha1"), h);
  EXPECT_FALSE(parse_published_sha1("<html>404</html>", "x.jar.sha1").ok());
  EXPECT_FALSE(parse_published_sha1("", "x.jar.sha1").ok());
}

}  // namespace
}  // namespace qx::downloads
