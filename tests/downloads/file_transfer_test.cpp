/*
 * Exercises transfer_to_file, fetch_answer and the leftover sweep against the fixture's fake
 * network. Each fixture test serves or scripts a path on net_, builds a FileTransfer aimed at
 * lib.jar in a libraries folder under dir_, and runs it through engine_. It then checks both the
 * TransferOutcome and the names left in that folder. Failures, refused URLs and non-regular
 * targets must leave no file and no partial file, and refusals must send no request. A child
 * process killed mid-stream leaves a partial file that sweep_leftovers removes only when given a
 * start time later than the kill. The remaining tests pin which leftover names and owners a sweep
 * takes.
 */
#include "downloads/file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "downloads/answer_fetch.h"
#include "downloads/leftover_sweep.h"
#include "downloads/partial_files.h"
#include "platform/build_dir.h"
#include "platform/http/url_judge.h"
#include "platform/text.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"

namespace qx::downloads {
namespace {

using namespace std::chrono_literals;
using End = TransferOutcome::End;
using testing::names_in;
using testing::read_all;
using testing::write_all;
namespace stdfs = std::filesystem;
namespace fault = fakenet::fault;

constexpr const char* kKitHost = "libraries.minecraft.net";

// Builds an HTTPS URL on the fixture's served host, which the default URL judge accepts, so tests
// differ only in the path.
std::string kit_url(const std::string& path) {
  return std::string("https://") + kKitHost + path;
}

// Each test starts with a 4096-byte body of 'k' served at /f and an existing, empty libraries
// folder; target() is the one file the transfers write.
class FileTransferTest : public testing::FakeNetTest {
 protected:
  FileTransferTest() {
    // Held through a shared pointer so the same bytes can back /f and the endless routes that
    // repeat them.
    body_ = std::make_shared<const std::string>(std::string(4096, 'k'));
    net_.serve(kKitHost, "/f", body_);
    stdfs::create_directories(folder());
  }
  stdfs::path folder() const { return dir_ / "libraries"; }
  stdfs::path target() const { return folder() / "lib.jar"; }
  // Requests come from env_.http->get; cases may then rewrite the URL or its limits before the
  // transfer takes the request.
  http::Request get(const std::string& path) const { return env_.http->get(kit_url(path)); }

  std::shared_ptr<const std::string> body_;
};

// Every way a transfer can fail leaves nothing at the final path and no
// temporary file beside it.
TEST_F(FileTransferTest, EveryFailureLeavesNoFileAndNoPartialFile) {
  // A case pairs optional server behaviour (serve) with edits to the request and transfer (shape),
  // plus the End the transfer must report.
  struct Case {
    std::string what;
    std::function<void()> serve;
    std::function<void(http::Request&, FileTransfer&)> shape;
    End end;
    // A limit that passes before the head on a loaded machine ends the
    // transfer the same way, only earlier.
    bool or_before_head = false;
  };
  const std::string good = sha1_hex(*body_);
  // Routes a path to a reply that repeats body_ without end, so only a size limit can stop the
  // transfer.
  const auto endless = [this](const std::string& path) {
    net_.route(kKitHost, path, [this](const fakenet::Request&) {
      auto r = fakenet::Reply::bytes(body_);
      r.endless = true;
      return r;
    });
  };
  // Worked sizes: a declared 100 against the 4096-byte body is too large, a declared 5000 leaves
  // 4096 short, and the endless body passes either 10000 declared bytes or the 64 KiB cap.
  const std::vector<Case> cases = {
      {"announced past the declared size", [] {},
       [](http::Request&, FileTransfer& f) { f.size = 100; }, End::TooLarge},
      {"arriving past the declared size", [&] { endless("/endless"); },
       [&](http::Request& r, FileTransfer& f) {
         // With a declared size on an endless body, the check must fire while bytes are still
         // arriving, once more than 10000 have come.
         r.url = kit_url("/endless");
         f.size = 10'000;
       },
       End::TooLarge},
      {"past the caller's cap without a size", [&] { endless("/endless"); },
       [&](http::Request& r, FileTransfer& f) {
         r.url = kit_url("/endless");
         // No size is declared here, so only the caller's 64 KiB cap can stop the endless body.
         f.cap = 64 * 1024;
       },
       End::TooLarge},
      {"shorter than declared", [] {}, [](http::Request&, FileTransfer& f) { f.size = 5000; },
       End::Short},
      {"wrong digest", [] {},
       [](http::Request&, FileTransfer& f) {
         f.hash = DigestKind::Sha1;
         // A digest that is not the body's lets every size check pass, so the failure comes from
         // the digest comparison.
         f.expected_digest = std::string(40, '0');
       },
       End::DigestMismatch},
      {"deadline", [&] { net_.script(kKitHost, "/f", {fault::trickle(64, 100ms)}); },
       [](http::Request&, FileTransfer& f) { f.deadline = 1500ms; }, End::Interrupted, true},
      {"stall", [&] { net_.script(kKitHost, "/f", {fault::stall_after(100)}); },
       [](http::Request& r, FileTransfer&) { r.low_speed_timeout = 1s; }, End::Interrupted, true},
      {"refusal", [&] { net_.script(kKitHost, "/f", {fault::status(404)}); },
       [](http::Request&, FileTransfer&) {}, End::HttpStatus},
      {"redirect off the allow-list",
       [&] { net_.script(kKitHost, "/f", {fault::redirect("https://evil.example/lib.jar")}); },
       [](http::Request&, FileTransfer& f) { f.allowed_url = http::redirects_within({kKitHost}); },
       End::Refused},
      {"first URL off the allow-list", [] {},
       [](http::Request&, FileTransfer& f) {
         // A judge that refuses every URL refuses the first one, before any request is made.
         f.allowed_url = [](std::string_view) { return false; };
       },
       End::Refused},
  };
  // Every case runs against the same target, so any file one case leaves behind would also fail
  // the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Scripts from the previous case are cleared first, so each case's faults apply only to that
    // case.
    net_.clear_scripts();
    c.serve();
    http::Request request = get("/f");
    FileTransfer file;
    file.target = target();
    // Each case starts from a 1 MiB cap; shape may add a size, a tighter cap or other limits.
    file.cap = 1 << 20;
    c.shape(request, file);
    const TransferOutcome t = transfer_to_file(engine_, std::move(request), std::move(file));
    // Deadline and stall cases may end as NoAnswer when their limit passes before the response
    // head; every other end must match exactly.
    if (!(c.or_before_head && t.end == End::NoAnswer)) {
      EXPECT_EQ(t.end, c.end) << t.error;
    }
    // After each case the folder must be empty: neither lib.jar nor any temporary name may remain.
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
  }
  // The redirect was never followed: no logged request went to the redirect's host.
  for (const auto& r : net_.requests()) EXPECT_NE(r.host, "evil.example");
}

// A first URL off the list is never asked, and the sentence names what keeps
// it out: its host, or its scheme or port on a listed host.
TEST_F(FileTransferTest, ARefusedFirstUrlIsNamedForWhatKeepsItOut) {
  // The judge used for redirects within the listed host; each case below wraps it with an HTTPS
  // check.
  const auto listed = http::redirects_within({kKitHost});
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"https://evil.example/f",
       "Refused to download from evil.example, which is not an allowed host."},
      {"https://libraries.minecraft.net:8443/f",
       "Refused to download from port 8443 of libraries.minecraft.net."},
      {"http://libraries.minecraft.net/f",
       "Refused to download from plain HTTP at libraries.minecraft.net."},
      {"https://evil.example:8443/f",
       "Refused to download from evil.example, which is not an allowed host."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FileTransfer file;
    file.target = target();
    // Accepts only HTTPS URLs that the listed-host judge also accepts. The expected sentences show
    // the refusal names the specific reason, and when host and port are both wrong, as in the last
    // case, the host is named.
    file.allowed_url = [&listed](std::string_view u) {
      return u.starts_with("https://") && listed(u);
    };
    const TransferOutcome t = transfer_to_file(engine_, env_.http->get(c.url), std::move(file));
    EXPECT_EQ(t.end, End::Refused);
    EXPECT_EQ(t.error, c.error);
  }
  // Refusal comes before any connection: the fake server saw no request in any of the four cases.
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
}

// Whatever the caller allows, a first URL is judged as a redirect to it
// would be: nothing on this machine or its network is asked, nothing but
// HTTPS, and the sentence says which. Files and answers alike.
TEST_F(FileTransferTest, AFirstUrlIsJudgedAsARedirectToItWouldBe) {
  // Loopback, link-local, private-range, IPv6 loopback and localhost hosts are all served, so a
  // refusal cannot come from the host being unknown to the fake network.
  const std::string local[] = {"127.0.0.1", "169.254.169.254", "192.168.1.1", "[::1]", "localhost"};
  for (const auto& host : local) net_.serve(host, "/f", body_);
  struct Case {
    std::string url;
    std::string error;
  };
  std::vector<Case> cases;
  for (const auto& host : local)
    cases.push_back({"https://" + host + "/f",
                     "Refused to download from " + host + ", which is not an allowed host."});
  // A port on a local host still reports only the host, since the host alone keeps the URL out.
  cases.push_back({"https://127.0.0.1:8443/f",
                   "Refused to download from 127.0.0.1, which is not an allowed host."});
  cases.push_back({"http://libraries.minecraft.net/f",
                   "Refused to download from plain HTTP at libraries.minecraft.net."});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FileTransfer file;
    file.target = target();
    // The same URL goes through both transfer_to_file and fetch_answer; both must refuse with the
    // same sentence and keep the URL as given.
    const TransferOutcome t = transfer_to_file(engine_, env_.http->get(c.url), std::move(file));
    EXPECT_EQ(t.end, End::Refused);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.url, c.url);
    const TransferOutcome a = fetch_answer(engine_, env_.http->get(c.url));
    EXPECT_EQ(a.end, End::Refused);
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(a.body, "");
  }
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
}

TEST_F(FileTransferTest, ASizeAndDigestThatMatchPlaceTheFileWhole) {
  // An older lib.jar is already in place, so success must replace its content entirely.
  write_all(target(), "older bytes");
  FileTransfer file;
  file.target = target();
  file.size = body_->size();
  file.hash = DigestKind::Sha1;
  // The expected digest is upper-case and the reported one lower-case, so the comparison ignores
  // case.
  file.expected_digest = text::to_upper_ascii(sha1_hex(*body_));
  const TransferOutcome t = transfer_to_file(engine_, get("/f"), std::move(file));
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(t.received, body_->size());
  EXPECT_EQ(t.digest, sha1_hex(*body_));
  // first_bytes holds the start of the body, here four 'k' bytes.
  EXPECT_EQ(t.first_bytes, "kkkk");
  EXPECT_EQ(read_all(target()), *body_);
  // Only lib.jar remains, so no temporary name outlives the transfer.
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"lib.jar"});
}

TEST_F(FileTransferTest, CancelEndsATransferThatWaitsForData) {
  // The server sends 100 bytes and then goes silent.
  net_.script(kKitHost, "/f", {fault::stall_after(100)});
  std::atomic<bool> some{false};
  FileTransfer file;
  file.target = target();
  file.cap = 1 << 20;
  file.interval = 20ms;
  // Once the first bytes are counted, progress sets `some`, which turns cancelled() true while the
  // transfer still waits for more.
  file.progress = [&](std::uint64_t n) { some = n > 0; };
  file.cancelled = [&] { return some.load(); };
  // The server goes silent after its first bytes: the stall limit would end
  // this as interrupted, so a cancelled end is the cancel's.
  const TransferOutcome t = transfer_to_file(engine_, get("/f"), std::move(file));
  EXPECT_EQ(t.end, End::Cancelled) << t.error;
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
}

// A link or a FIFO where the file would go is neither read nor replaced, and
// nothing is fetched for it.
TEST_F(FileTransferTest, OnlyARegularFileIsReplacedAtTheTarget) {
  // A file outside the folder serves as the link's target; its content must survive every
  // obstacle.
  write_all(dir_ / "elsewhere", "keep me");
  struct Obstacle {
    std::string what;
    std::function<void()> make;
  };
  const std::vector<Obstacle> obstacles = {
      {"link", [&] { stdfs::create_symlink(dir_ / "elsewhere", target()); }},
      {"link to a device", [&] { stdfs::create_symlink("/dev/zero", target()); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(target().c_str(), 0644), 0); }},
      {"folder", [&] { stdfs::create_directories(target() / "inner"); }},
  };
  for (const auto& o : obstacles) {
    SCOPED_TRACE(o.what);
    // remove_all clears the previous obstacle, which may be a folder with content.
    stdfs::remove_all(target());
    o.make();
    // The log is cleared for each obstacle, so request_count shows this obstacle stopped the
    // transfer before any fetch.
    net_.clear_log();
    FileTransfer file;
    file.target = target();
    file.cap = 1 << 20;
    const TransferOutcome t = transfer_to_file(engine_, get("/f"), std::move(file));
    EXPECT_EQ(t.end, End::PlaceFailed);
    // One sentence covers every obstacle: link, device link, FIFO and folder.
    EXPECT_EQ(t.error, "lib.jar is not a regular file, so it is left alone.");
    EXPECT_EQ(net_.request_count(), 0u);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"lib.jar"});
  }
  EXPECT_EQ(read_all(dir_ / "elsewhere"), "keep me");
}

TEST_F(FileTransferTest, TheAsynchronousFormFinishesOnTheGivenPool) {
  std::promise<std::pair<TransferOutcome, bool>> done;
  FileTransfer file;
  file.target = target();
  file.size = body_->size();
  // The outcome is handed to the callback, which records whether it runs on the blocking pool; the
  // promise carries both values back to the test thread.
  transfer_to_file_async(
      engine_, get("/f"), std::move(file), runtime_.blocking(), [&](TransferOutcome t) {
        const bool on_pool = runtime_.blocking().get_executor().running_in_this_thread();
        done.set_value({std::move(t), on_pool});
      });
  auto [t, on_pool] = done.get_future().get();
  EXPECT_TRUE(t.ok()) << t.error;
  EXPECT_TRUE(on_pool);
  EXPECT_EQ(read_all(target()), *body_);
}

TEST_F(FileTransferTest, AnswersInMemoryStopAtTheirCap) {
  net_.route(kKitHost, "/endless", [this](const fakenet::Request&) {
    auto r = fakenet::Reply::bytes(body_);
    r.endless = true;
    return r;
  });
  AnswerOptions options;
  // Against a body that never ends, fetch_answer stops at 64 KiB, reports TooLarge with the cap in
  // KiB, and returns no partial body.
  options.cap = 64 * 1024;
  const TransferOutcome t = fetch_answer(engine_, get("/endless"), options);
  EXPECT_EQ(t.end, End::TooLarge);
  EXPECT_EQ(t.error, "The answer from libraries.minecraft.net is larger than 64 KiB.");
  EXPECT_TRUE(t.body.empty());

  // Under the same cap, the 4096-byte body fits and comes back whole.
  const TransferOutcome whole = fetch_answer(engine_, get("/f"), options);
  ASSERT_TRUE(whole.ok()) << whole.error;
  EXPECT_EQ(whole.body, *body_);
}

// The child side of the kill test below: streams into QX_KIT_TARGET until killed.
TEST(FileTransferChild, DISABLED_StreamsUntilKilled) {
  // Disabled so it runs only when the kill test launches it by name in a child process; the target
  // path comes from the environment.
  const char* target = std::getenv("QX_KIT_TARGET");
  ASSERT_NE(target, nullptr);
  http::Engine engine;
  // The child's engine sends its requests to the parent's fake network.
  testing::route_from_parent(engine);
  FileTransfer file;
  file.target = target;
  file.cap = 1 << 20;
  (void)transfer_to_file(engine, http::Request::get(kit_url("/stalls")), std::move(file));
}

// A run killed in the middle of a download leaves its partial file; the next
// start-up's sweep removes it and nothing else.
TEST_F(FileTransferTest, APartialFileOfAKilledRunIsSweptAtTheNextStart) {
  // Sends the first 100 bytes of body_, then stalls.
  net_.route(kKitHost, "/stalls", [this](const fakenet::Request&) {
    auto r = fakenet::Reply::bytes(body_);
    r.stall_after = 100;
    return r;
  });
  // The player's files: one ordinary, and one whose name stops at .tmp.0 without the owner part of
  // a partial name. The sweep must leave both.
  write_all(folder() / "other.jar", "the player's");
  write_all(folder() / "notes.tmp.0", "the player's too");
  auto child = testing::spawn_child_case("FileTransferChild.DISABLED_StreamsUntilKilled", net_,
                                         {"QX_KIT_TARGET=" + target().string()});
  ASSERT_TRUE(child.ok()) << child.message();
  // True once a partial-named file holds exactly the 100 bytes sent before the stall, meaning the
  // child is mid-stream.
  const auto partial = [&] {
    for (const auto& name : names_in(folder()))
      if (is_partial_name(name)) return stdfs::file_size(folder() / name) == 100;
    return false;
  };
  // Allows up to 60 s for a loaded machine to start the child and write the bytes.
  ASSERT_TRUE(testing::eventually(partial, 60s));
  ASSERT_TRUE(child->kill().ok());
  child->wait();
  // After the kill, the folder holds the two player's files plus the child's partial file; lib.jar
  // was never placed.
  EXPECT_EQ(names_in(folder()).size(), 3u);

  // This run's own partial files are newer than its start: kept.
  EXPECT_EQ(sweep_leftovers({{dir_.path()}, {}, {}}, stdfs::file_time_type::min()), 0u);
  // The next run started after the kill.
  EXPECT_EQ(sweep_leftovers({{dir_.path()}, {}, {}}, stdfs::file_time_type::clock::now() + 1s), 1u);
  // Only the player's two files remain after the later-start sweep.
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"notes.tmp.0", "other.jar"}));
  EXPECT_FALSE(stdfs::exists(target()));
}

TEST(PartialFiles, NamesAreRecognisedAndNothingElse) {
  // The hand-written name shows the accepted shape: a stem, .tmp., a numeric attempt, then an
  // owner number and a second number joined by a dash.
  EXPECT_TRUE(is_partial_name(new_partial_path("/l/lib-1.2.jar", 3).filename().string()));
  EXPECT_TRUE(is_partial_name(new_partial_path("/o/ab12cd", 0).filename().string()));
  EXPECT_TRUE(is_partial_name("x.tmp.0.12-3"));
  // Each rejected name lacks one part: both trailing numbers, the number after the dash, a numeric
  // attempt, the .tmp. part or a stem; the last two have an empty side of the dash.
  for (const char* other : {"x.tmp.0", "x.tmp.0.12", "x.tmp.a.12-3", "x.jar", ".tmp.0.1-2",
                            "x.tmp.0.12-", "x.tmp.0.-3"})
    EXPECT_FALSE(is_partial_name(other)) << other;
  // Each kind of leftover name, and the owner it carries (0: none, from an older build).
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } leftovers[] = {
      {"x.tmp.0.12-3", 12},
      {".qx-import-a1B2c3", 0},
      {".qx-import-4711-a1B2c3", 4711},
      {".launcher_profiles.json.tmp-4711-0a1b2c3d", 4711},
  };
  // A listed owner of 0 means leftover_file_name must report no owner at all, as for the import
  // name without a number.
  for (const auto& l : leftovers) {
    const auto work = leftover_file_name(l.name);
    ASSERT_TRUE(work.has_value()) << l.name;
    EXPECT_EQ(work->owner, l.owner == 0 ? std::nullopt : l.owner) << l.name;
  }
  // An atomic write's older name without an owner bears no mark of the
  // launcher's: another program may write one.
  for (const char* other :
       {".launcher_profiles.json.tmp-0a1b2c3d", ".launcher_profiles.json.tmp-0a1b2c3",
        ".qx-import-4711-a1B2c", ".qx-import-4711-a1B2c.", ".x.tmp--0a1b2c3d",
        ".x.tmp-47a1-0a1b2c3d", "options.txt"})
    EXPECT_FALSE(leftover_file_name(other).has_value()) << other;
}

// The pid of a process that has ended.
pid_t ended_pid() {
  // The child exits at once and is reaped, so the returned pid belongs to a process that has
  // ended.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Build folders ".qx-building-<pid>-<label>-<tag>" made in `place`.
WorkFolderKind building_in(std::function<bool(const stdfs::path&)> place) {
  // Names that owned_build_name accepts under the .qx-building- prefix carry their parsed owner,
  // so the sweep can tell live owners from dead ones. Other names are not this kind.
  return {[](std::string_view name) -> std::optional<fs::WorkName> {
            if (auto owned = fs::owned_build_name(name, ".qx-building-"))
              return fs::WorkName{owned->owner};
            return std::nullopt;
          },
          std::move(place)};
}

// A second launcher's sweep (another data folder, the same game folder) never
// takes what a live launcher is still writing, however old; what a dead one
// left goes.
TEST(LeftoverSweep, WhatALiveProcessOwnsIsKept) {
  qx::testing::TempDir dir;
  // `live` is this test process and `dead` has ended, so each name pair differs only in whether
  // its owner still runs.
  const pid_t dead = ended_pid();
  ASSERT_GT(dead, 0);
  const std::string live = std::to_string(::getpid());
  const std::string gone = std::to_string(dead);
  for (const std::string& name :
       {"lib.tmp.0." + live + "-1", "lib.tmp.0." + gone + "-1",
        ".opts.txt.tmp-" + live + "-0a1b2c3d", ".opts.txt.tmp-" + gone + "-0a1b2c3d",
        ".qx-import-" + live + "-abcdef"})
    write_all(dir / name, "x");
  // Build folders get content so their removal must be recursive. The old-form name has no owner
  // pid and must stay.
  for (const std::string& name :
       std::vector<std::string>{".qx-building-" + live + "-a-0a1b2c3d",
                                ".qx-building-" + gone + "-a-0a1b2c3d", ".qx-building-old-form"})
    stdfs::create_directories(dir / name / "inside");
  // The first member lists folders whose temporary files are swept; the second gives the
  // build-folder kind, recognised only directly in dir.
  const SweepPlaces places{{dir.path()}, {building_in(directly_in(dir.path()))}, {}};
  // Three entries go: the dead owner's partial file, its .opts.txt temporary file and its build
  // folder. Every live owner's name stays, as does the ownerless old form; the start time one
  // second ahead keeps age from protecting anything.
  EXPECT_EQ(sweep_leftovers(places, stdfs::file_time_type::clock::now() + 1s), 3u);
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{".opts.txt.tmp-" + live + "-0a1b2c3d",
                                ".qx-building-" + live + "-a-0a1b2c3d", ".qx-building-old-form",
                                ".qx-import-" + live + "-abcdef", "lib.tmp.0." + live + "-1"}));
}

// A work folder goes only from a folder its kind is made in; its exact name
// anywhere else, or a name that only starts like it, stays.
TEST(LeftoverSweep, WorkFoldersGoOnlyFromTheirPlaces) {
  qx::testing::TempDir dir;
  const std::string gone = ".qx-building-" + std::to_string(ended_pid()) + "-a-0a1b2c3d";
  // Each removed path sits directly in temp, or directly in a folder whose path ends in saves or
  // config/worldedit/schematics.
  const std::vector<std::string> removed = {
      "temp/" + gone,
      "game/saves/" + gone,
      "game/profiles/p/saves/" + gone,
      "game/profiles/p/config/worldedit/schematics/" + gone,
  };
  // Each kept path is in the wrong place: one level too deep in temp, directly in game, inside a
  // world, in a schematics folder not under config/worldedit. The last two names are only like the
  // build name: one has no owner pid, one has a suffix.
  const std::vector<std::string> kept = {
      "temp/inner/" + gone,
      "game/" + gone,
      "game/saves/world/" + gone,
      "game/worldedit/schematics/" + gone,
      "game/saves/.qx-building-pack-world",
      "game/saves/" + gone + "-copy",
  };
  for (const auto& p : removed) stdfs::create_directories(dir / p / "inside");
  for (const auto& p : kept) stdfs::create_directories(dir / p / "inside");
  const SweepPlaces places{
      {dir / "temp", dir / "game"},
      {building_in(directly_in(dir / "temp/")),
       building_in(in_folders_ending({"saves", "config/worldedit/schematics"}))},
      {}};
  EXPECT_EQ(sweep_leftovers(places, stdfs::file_time_type::clock::now() + 1s), removed.size());
  for (const auto& p : removed) EXPECT_FALSE(stdfs::exists(dir / p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(stdfs::exists(dir / p / "inside")) << p;
}

// Profiles' own game folders are walked too, to the depth the launcher writes at.
TEST(LeftoverSweep, ShallowTreesStopAtTheirDepth) {
  qx::testing::TempDir dir;
  // game is given only as a shallow tree, not as a folder to sweep in full.
  const stdfs::path game = dir / "elsewhere";
  const std::string gone = std::to_string(ended_pid());
  const std::string build = ".qx-building-" + gone + "-import-0a1b2c3d";
  stdfs::create_directories(game / "config/worldedit/schematics" / build);
  // These two paths sit deeper than the ones above it, beyond the depth the shallow walk reaches.
  stdfs::create_directories(game / "a/b/c/schematics" / build);
  write_all(game / ("saves/w/x.tmp.0." + gone + "-1"), "x");
  write_all(game / ("a/b/c/d/e.tmp.0." + gone + "-1"), "x");
  const SweepPlaces places{{}, {building_in(in_folders_ending({"schematics"}))}, {game}};
  // Two entries go: the build folder under config/worldedit/schematics and the partial file in
  // saves/w. Their deeper copies stay.
  EXPECT_EQ(sweep_leftovers(places, stdfs::file_time_type::clock::now() + 1s), 2u);
  EXPECT_FALSE(stdfs::exists(game / "config/worldedit/schematics" / build));
  EXPECT_FALSE(stdfs::exists(game / ("saves/w/x.tmp.0." + gone + "-1")));
  EXPECT_TRUE(stdfs::exists(game / "a/b/c/schematics" / build));
  EXPECT_TRUE(stdfs::exists(game / ("a/b/c/d/e.tmp.0." + gone + "-1")));
}

}  // namespace
}  // namespace qx::downloads
