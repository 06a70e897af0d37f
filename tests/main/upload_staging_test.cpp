/*
 * Tests the upload staging code: a lenient base64 decoder, and the begin, chunk, resolve and
 * cleanup steps that stage a page's upload in a private per-user folder under TMPDIR. StagingTest
 * points TMPDIR and XDG_RUNTIME_DIR at fresh temporary folders, so every test starts with no
 * staging tree. A begin makes an empty file in a new upload folder, and each chunk appends decoded
 * bytes to it. Resolving checks that a path lies exactly two levels below the staging folder, and
 * cleanup removes the upload folder. StagingCallsTest drives the same steps through the app's
 * named calls to check the caps on waiting uploads.
 */
#include "main/upload_staging.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "db/app_db.h"
#include "main/upload_base64.h"
#include "platform/fs.h"
#include "support/app_harness.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace qx::uploads {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::ScopedEnv;
using qx::testing::TempDir;

// Standard padded encoding through OpenSSL. The buffer holds 4*ceil(n/3) characters plus one for
// the NUL that EVP_EncodeBlock writes, and resizing to the returned count drops that NUL. Example:
// 3 bytes give a 5-character buffer, n = 4 and "TWFu".
std::string encode_base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A nullopt expectation means the decoder refuses the text. Whitespace and '=' are skipped
// wherever they appear, while any other byte outside the standard alphabet refuses the whole text.
// Trailing characters too few to make a byte are dropped.
TEST(LenientBase64, AccumulatorCases) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TWE", std::string("Ma")},  // padding not needed
      {"TQ==", std::string("M")},
      {"T", std::string()},  // a lone final character yields nothing
      {"TWFuT", std::string("Man")},
      {"=T=W=F=u=", std::string("Man")},
      {" \tTW\r\nFu\n", std::string("Man")},
      {"////", std::string("\xff\xff\xff")},
      {"AAAA", std::string("\0\0\0", 3)},
      {"TW-u", std::nullopt},  // URL-safe alphabet
      {"TW_u", std::nullopt},
      {"TWFu\xc3\xa9", std::nullopt},
      {"TW.u", std::nullopt},
      {std::string("TW\0u", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing optionals checks both the decoded bytes and a refusal in one expectation.
    EXPECT_EQ(decode_base64_lenient(c.text), c.bytes);
  }
}

TEST(LenientBase64, WrappedAndUnpaddedTextDecodeLikeTheStandardForm) {
  // The fixed seed keeps the random bytes the same on every run. The sizes cover each remainder
  // mod 3, and 57 bytes encode to exactly one 76-character line.
  std::mt19937 rng(7);
  for (const std::size_t size : {0u, 1u, 2u, 3u, 57u, 1000u, 4097u}) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    const std::string plain = encode_base64(bytes);
    std::string wrapped;
    // MIME-style wrapping: 76 characters per line, each followed by CRLF, including the last.
    for (std::size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
    std::string unpadded = plain;
    // Dropping every '=' gives the unpadded form of the same text.
    unpadded.erase(std::remove(unpadded.begin(), unpadded.end(), '='), unpadded.end());
    SCOPED_TRACE(size);
    EXPECT_EQ(decode_base64_lenient(plain), bytes);
    EXPECT_EQ(decode_base64_lenient(wrapped), bytes);
    EXPECT_EQ(decode_base64_lenient(unpadded), bytes);
  }
}

class StagingTest : public ::testing::Test {
 protected:
  // The per-user folder the staging code is expected to use: TMPDIR/quarrix-<uid>.
  stdfs::path private_dir() const { return tmp.path() / ("quarrix-" + std::to_string(::getuid())); }
  stdfs::path staging() const { return private_dir() / "quarrix-staged-uploads"; }
  // Records a failed begin as a test failure but returns an empty path, so the remaining cases
  // still run.
  std::string begin(const std::string& name) {
    auto path = stage_begin(name);
    EXPECT_TRUE(path.ok()) << (path.ok() ? "" : path.message());
    return path.ok() ? *path : std::string();
  }
  // Folds success into "ok N", N being the value the call returns (the file size after a chunk),
  // so one string comparison covers both outcomes.
  static std::string message_of(const Result<std::uint64_t>& r) {
    return r.ok() ? "ok " + std::to_string(*r) : r.message();
  }

  TempDir tmp;
  // A usable runtime folder (mkdtemp: ours, mode 0700): staging stays on disk all the same.
  TempDir runtime;
  // Declared after tmp and runtime, so both folders exist before the variables point at them.
  ScopedEnv tmp_env{"TMPDIR", tmp.path().string()};
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
};

TEST_F(StagingTest, BeginCreatesEmptyPrivateFileUnderSanitisedName) {
  struct Case {
    std::string given;
    std::string staged;
  };
  // Expected rules: only the last part after '/' or '\' is kept, and it is trimmed. Each character
  // other than letters, digits, '.', '-' and space becomes '_'; a multi-byte UTF-8 character
  // becomes one '_' ("é" is two bytes, one '_'). An empty, "." or ".." result becomes upload.bin,
  // but "..." stays.
  const Case cases[] = {
      {"My Pack (1).zip", "My Pack _1_.zip"},
      {"caf\xc3\xa9.jar", "caf_.jar"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "___"},
      {"   ", "upload.bin"},
      {"", "upload.bin"},
      {"..", "upload.bin"},
      {"  packs/old/pack.zip  ", "pack.zip"},
      {"C:\\Users\\me\\world.zip", "world.zip"},
      {"mods/", "mods"},
      {"my..pack.zip", "my..pack.zip"},
      {"...", "..."},
      // Its last part trims to "..", which no later call could use.
      {".. \\", "upload.bin"},
  };
  // Upload folder names are decimal digits, a dash, then eight lowercase hex digits.
  const std::regex upload_folder("[0-9]+-[0-9a-f]{8}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const stdfs::path path = begin(c.given);
    EXPECT_EQ(path.filename(), c.staged);
    EXPECT_EQ(path.parent_path().parent_path(), staging());
    EXPECT_TRUE(std::regex_match(path.parent_path().filename().string(), upload_folder));
    EXPECT_EQ(fs::file_size(path), std::optional<std::uint64_t>(0));
    struct stat st {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(staging().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // The runtime folder is usable yet stays empty: staging never writes there.
  EXPECT_TRUE(stdfs::is_empty(runtime.path()));
}

TEST_F(StagingTest, ChunksAppendInOrderAndRefusedChunksWriteNothing) {
  const std::string path = begin("pack.zip");
  EXPECT_EQ(message_of(stage_chunk(path, "TWFu")), "ok 3");
  // An empty chunk appends nothing and still reports the current size.
  EXPECT_EQ(message_of(stage_chunk(path, "")), "ok 3");
  // '-' is outside the standard alphabet. The refused chunk writes nothing, since the next one
  // brings the size from 3 to exactly 7.
  EXPECT_EQ(message_of(stage_chunk(path, "IGFuZA-=")), "Invalid base64 chunk payload.");
  // Whitespace around the staged path is trimmed before it is resolved.
  EXPECT_EQ(message_of(stage_chunk(" " + path + "\n", "IGFuZA==")), "ok 7");
  EXPECT_EQ(fs::read_file(path).value_or(""), "Man and");
}

TEST_F(StagingTest, StagedPathMustBeTwoLevelsBelowStagingFolder) {
  const stdfs::path good = begin("pack.zip");
  const std::string upload = good.parent_path().filename().string();
  const std::string s = staging().string();
  std::string upper = s;
  // "quarrix-staged-uploads" is the last 22 characters, so this upper-cases its first seven. The
  // case-sensitive match then puts the path outside staging.
  upper.replace(upper.size() - 22, 7, "QUARRIX");
  const std::string outside = "Blocked path outside Quarrix upload staging directory.";
  const std::string nul = "Invalid staged path: the path holds a NUL character.";
  struct Case {
    std::string path;
    std::string result;
    std::string file = "pack.zip";  // the file named when accepted
  };
  // Repeated slashes and "." parts normalise away. A relative or too-short path is invalid. With
  // s/../pack.zip the two parts below staging are ".." and pack.zip, so the upload folder fails
  // its pattern and the answer is a bad file name rather than outside.
  const Case cases[] = {
      {good.string(), "ok"},
      {s + "//" + upload + "/./pack.zip", "ok"},
      {s + "/" + upload + "/my..pack.zip", "ok", "my..pack.zip"},
      {s + "/" + upload + "/...", "ok", "..."},
      {s + "/" + upload + "/..", "Invalid staged file name."},
      {"", "Invalid staged path."},
      {"pack.zip", "Invalid staged path."},
      {"/pack.zip", "Invalid staged path."},
      {upload + "/pack.zip", outside},
      {s, outside},
      {s + "/pack.zip", outside},
      {s + "/" + upload + "/pack.zip/more", outside},
      {upper + "/" + upload + "/pack.zip", outside},
      {s + "/../" + upload + "/pack.zip", outside},
      {s + "/" + upload + "/../pack.zip", outside},
      {s + "/../pack.zip", "Invalid staged file name."},
      {s + "/a..b/pack.zip", "Invalid staged file name."},
      {s + "/not-an-upload/pack.zip", "Invalid staged file name."},
      {s + "/" + upload + "/\xff.zip", "Invalid staged file name."},
      {good.string() + std::string("\0/x", 3), nul},
      {s + std::string("\0", 1) + "/" + upload + "/pack.zip", nul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = resolve_staged_path(c.path);
    EXPECT_EQ(r.ok() ? "ok" : r.message(), c.result);
    if (r.ok()) {
      // Each accepted spelling resolves to the same normalised path.
      EXPECT_EQ(*r, good.parent_path() / c.file);
    }
  }
}

// Whatever name the begin call stages, the later calls accept: dots inside a
// name are no way out of its folder.
TEST_F(StagingTest, NamesWithDotsAreWrittenAndCleanedUp) {
  // Dots inside a name must survive the whole begin, chunk and cleanup cycle.
  for (const std::string name : {"my..pack.zip", "dots-1..2.jar", "...", "..x"}) {
    SCOPED_TRACE(name);
    const stdfs::path path = begin(name);
    EXPECT_EQ(path.filename(), name);
    EXPECT_EQ(message_of(stage_chunk(path, "TWFu")), "ok 3");
    EXPECT_EQ(fs::read_file(path).value_or(""), "Man");
    stage_cleanup(path);
    // Cleanup removes the upload folder, not just the file.
    EXPECT_FALSE(fs::exists(path.parent_path()));
  }
  // Only the staging folder remains after the cleanups.
  EXPECT_TRUE(stdfs::is_empty(staging()));
}

// A begin that fails leaves no upload folder behind: the page has no path to
// clean it up with.
TEST_F(StagingTest, AFailedBeginLeavesNothing) {
  // A 304-character name is past the usual 255-byte file name limit, so creation fails with
  // ENAMETOOLONG (36).
  const auto r = stage_begin(std::string(300, 'n') + ".zip");
  EXPECT_EQ(r.ok() ? "ok " + *r : r.message(),
            "Failed creating staged upload file: File name too long (os error 36)");
  // The staging folder exists but holds no upload folder: the failed begin removed the one it
  // made.
  EXPECT_TRUE(stdfs::is_empty(staging()));
}

TEST_F(StagingTest, MissingOrLinkedFileIsNeverCreatedOrFollowed) {
  const stdfs::path path = begin("pack.zip");
  const auto missing = path.parent_path() / "other.zip";
  // A chunk opens only existing files; it never creates one (ENOENT, 2).
  EXPECT_EQ(message_of(stage_chunk(missing.string(), "TWFu")),
            "Failed opening staged upload file: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));

  TempDir elsewhere;
  const auto target = elsewhere / "victim";
  ASSERT_TRUE(fs::write_file(target, "keep").ok());
  stdfs::remove(path);
  // Replacing the staged file with a link must not redirect writes; ELOOP (40) is what an open
  // refusing to follow a final link reports.
  stdfs::create_symlink(target, path);
  EXPECT_EQ(message_of(stage_chunk(path.string(), "TWFu")),
            "Failed opening staged upload file: Too many levels of symbolic links (os error 40)");
  // The link's target keeps its bytes.
  EXPECT_EQ(fs::read_file(target).value_or(""), "keep");
}

TEST_F(StagingTest, SizeLimitIsExactAndCrossingItDeletesTheFile) {
  const std::string path = begin("big.zip");
  // A sparse file just under the limit costs no disk.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kStagedUploadLimit - 1)), 0);
  EXPECT_EQ(message_of(stage_chunk(path, "QQ==")), "ok 2147483648");
  EXPECT_EQ(message_of(stage_chunk(path, "QQ==")), "Uploaded file exceeds 2 GB safety limit.");
  EXPECT_FALSE(fs::exists(path));
  // Crossing the limit deletes only the file; its upload folder stays for cleanup.
  EXPECT_TRUE(fs::is_dir(stdfs::path(path).parent_path()));
  // Later chunks cannot recreate the deleted file.
  EXPECT_EQ(message_of(stage_chunk(path, "QQ==")),
            "Failed opening staged upload file: No such file or directory (os error 2)");

  // A file that grew past the limit by other means is deleted at the next chunk too.
  const std::string other = begin("other.zip");
  ASSERT_EQ(::truncate(other.c_str(), static_cast<off_t>(kStagedUploadLimit + 5)), 0);
  // Even an empty chunk checks the size first.
  EXPECT_EQ(message_of(stage_chunk(other, "")), "Uploaded file exceeds 2 GB safety limit.");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(StagingTest, CleanupRemovesUploadAndTouchesNothingOutside) {
  const stdfs::path path = begin("pack.zip");
  stage_cleanup(path.string());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_TRUE(fs::is_dir(staging()));
  // Cleaning up an upload that is already gone is silent.
  stage_cleanup(path.string());  // already gone: nothing to report

  TempDir elsewhere;
  const auto outside = elsewhere / "a/pack.zip";
  stdfs::create_directories(outside.parent_path());
  ASSERT_TRUE(fs::write_file(outside, "x").ok());
  // A path outside staging is ignored, and its file stays.
  stage_cleanup(outside.string());
  EXPECT_TRUE(fs::is_file(outside));
}

TEST_F(StagingTest, StagingFolderThatIsALinkIsRefused) {
  TempDir elsewhere;
  // The private folder is made by hand, so only the staging folder itself is a link.
  ASSERT_EQ(::mkdir(private_dir().c_str(), 0700), 0);
  stdfs::create_symlink(elsewhere.path(), staging());
  const auto r = stage_begin("pack.zip");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("Failed creating staging folder: ", 0), 0u) << r.message();
  EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));
  // Resolving also refuses any path under the linked staging folder.
  EXPECT_EQ(resolve_staged_path(staging().string() + "/1-abcdef01/pack.zip").message(),
            "Blocked path outside Quarrix upload staging directory.");
}

class StagingCallsTest : public testing::AppHarness {
 protected:
  std::string begin_call(const std::string& name) {
    return value_of("upload_stage_begin", {{"fileName", name}}).get<std::string>();
  }
  nlohmann::ordered_json chunk(const std::string& path, const std::string& b64) {
    return call("upload_stage_chunk", {{"stagedPath", path}, {"chunkB64", b64}});
  }
};

// Whatever the page forgets to clean up, what waits staged at once is capped,
// counted from the disk: 16 uploads, holding 4 GiB together. A refused begin or
// chunk writes nothing, and cleaning an upload up makes room again.
TEST_F(StagingCallsTest, WhatWaitsStagedIsCappedAndCleaningUpMakesRoom) {
  std::vector<std::string> staged;
  // Sixteen begins fill the cap. The seventeenth is refused, and the directory count shows it made
  // no folder.
  for (int i = 0; i < 16; ++i) staged.push_back(begin_call("part" + std::to_string(i) + ".zip"));
  const std::string too_many =
      "Too many staged uploads are waiting (at most 16); finish or cancel one first.";
  EXPECT_EQ(error_of("upload_stage_begin", {{"fileName", "more.zip"}}), too_many);
  const auto staging = stdfs::path(staged[0]).parent_path().parent_path();
  EXPECT_EQ(std::distance(stdfs::directory_iterator(staging), stdfs::directory_iterator()), 16);

  // Two of the largest fill the total (sparse files cost no disk).
  ASSERT_EQ(::truncate(staged[0].c_str(), static_cast<off_t>(kStagedUploadLimit)), 0);
  ASSERT_EQ(::truncate(staged[1].c_str(), static_cast<off_t>(kStagedUploadLimit - 3)), 0);
  EXPECT_EQ(chunk(staged[1], "AAEC").dump(), R"({"ok":true,"value":2147483648})");
  // One more byte anywhere is refused, and the refused chunk leaves staged[2] empty.
  EXPECT_EQ(chunk(staged[2], "QQ==").dump(),
            R"({"ok":false,"error":"Staged uploads may hold at most 4 GB together; finish or )"
            R"(cancel another upload first."})");
  EXPECT_EQ(fs::file_size(staged[2]), std::optional<std::uint64_t>(0));

  EXPECT_EQ(call("upload_stage_cleanup", {{"stagedPath", staged[0]}}).dump(),
            R"({"ok":true,"value":null})");
  // Cleaning up staged[0] frees 2 GiB and one slot, so this chunk fits. Then one begin fills the
  // slot and the next is refused.
  EXPECT_EQ(chunk(staged[2], "QQ==").dump(), R"({"ok":true,"value":1})");
  begin_call("more.zip");
  EXPECT_EQ(error_of("upload_stage_begin", {{"fileName", "yet more.zip"}}), too_many);
}

// The page's whole upload of a name holding "..": staged, written, stored as
// a mod from its staged path, and cleaned up.
TEST_F(StagingCallsTest, ANameWithDotsUploadsWhole) {
  db::ProfileRecord profile;
  profile.id = "prof-1";
  profile.name = "One";
  profile.gameDir = (home() / "game").string();
  // The profile's game folder under home receives the uploaded mod in its mods folder, under the
  // staged file's name.
  ASSERT_TRUE(db::upsert_profile(store(), profile).ok());
  const std::string jar = testing::build_zip({{"fabric.mod.json", R"({"id":"dots"})"}});

  const std::string staged = begin_call("dots-1..2.jar");
  EXPECT_EQ(chunk(staged, encode_base64(jar)).dump(),
            R"({"ok":true,"value":)" + std::to_string(jar.size()) + "}");
  EXPECT_EQ(call("mods_upload_file", {{"profileId", "prof-1"}, {"path", staged}}).dump(),
            R"({"ok":true,"value":"dots-1..2.jar"})");
  EXPECT_EQ(fs::read_file(home() / "game/mods/dots-1..2.jar").value_or(""), jar);
  EXPECT_EQ(call("upload_stage_cleanup", {{"stagedPath", staged}}).dump(),
            R"({"ok":true,"value":null})");
  EXPECT_FALSE(fs::exists(stdfs::path(staged).parent_path()));
}

// Uploads that can no longer be used count for nothing against the cap: one
// whose file crossed the size limit (its empty folder waits for a cleanup the
// page may never send) and a begin that failed. After seventeen of them the
// cap still admits sixteen usable uploads, and no more.
TEST_F(StagingCallsTest, UnusableUploadsDoNotBlockNewOnes) {
  const std::string too_long =
      "Failed creating staged upload file: File name too long (os error 36)";
  // Even i (nine uploads) crosses the size limit and leaves an empty folder, and odd i (eight)
  // fails its begin. None of the seventeen may count against the cap.
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0) {
      const std::string path = begin_call("big" + std::to_string(i) + ".zip");
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kStagedUploadLimit)), 0);
      EXPECT_EQ(chunk(path, "QQ==").dump(),
                R"({"ok":false,"error":"Uploaded file exceeds 2 GB safety limit."})");
    } else {
      EXPECT_EQ(error_of("upload_stage_begin", {{"fileName", std::string(300, 'n') + ".jar"}}),
                too_long);
    }
  }
  // Exactly sixteen usable uploads still fit after them.
  for (int i = 0; i < 16; ++i) {
    const std::string path = begin_call("part" + std::to_string(i) + ".zip");
    EXPECT_EQ(chunk(path, "TWFu").dump(), R"({"ok":true,"value":3})") << i;
  }
  EXPECT_EQ(error_of("upload_stage_begin", {{"fileName", "more.zip"}}),
            "Too many staged uploads are waiting (at most 16); finish or cancel one first.");
}

}  // namespace
}  // namespace qx::uploads
