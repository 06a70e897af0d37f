// Whole launches on the fake internet: a small synthetic version whose client
// jar is the stand-in game, started on a real JVM; and the launch's own steps
// (Java choice, credentials, game files, Fabric additions) one at a time.

#include "minecraft/launch/launch_game.h"
#include "minecraft/java/fake_java.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "../../auth/ms_service_fakes.h"
#include "auth/offline_accounts.h"
#include "db/find_profile.h"
#include "db/profile_update.h"
#include "downloads/transfer_limits.h"
#include "minecraft/game_service_hosts.h"
#include "minecraft/java/java_runtime_install.h"
#include "minecraft/java/tar_builder.h"
#include "minecraft/launch/launch_context_fixture.h"
#include "minecraft/launch/recording_presence.h"
#include "minecraft/versions/game_hosts.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "support/eventually.h"
#include "support/net_fixture.h"
#include "support/store_interleave.h"

namespace qx::minecraft {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_all;
using testing::write_all;
namespace stdfs = std::filesystem;
using Strings = std::vector<std::string>;

using qx::testing::eventually;

// Joins a host and a path that begins with "/" into an https URL.
std::string https(const std::string& host, const std::string& path) {
  return "https://" + host + path;
}

// A zip archive with no entries: a class-path entry the JVM opens without complaint.
std::string empty_zip() {
  // The 4-byte signature followed by 18 zero bytes is the 22-byte end-of-central-directory record
  // of the zip format, the whole of an archive that lists no entries.
  return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

using qx::testing::fake_runtime;

// The sentence of a failure; "ok" for a success.
std::string outcome(const Status& s) {
  // Lets a test compare a failure text and a success in a single EXPECT_EQ.
  return s.ok() ? "ok" : s.message();
}

// Everything below `dir` by its relative path, in order; none when it is missing.
Strings entries_below(const stdfs::path& dir) {
  // The error_code overloads make a missing folder yield an empty list instead of throwing; the
  // list is sorted so that two snapshots compare equal whatever order the iterator visits in.
  Strings out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().lexically_relative(dir).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// A runtime source the tests fill in: detect() returns found unchanged, and install() records the
// requested major and calls installer, failing with "no installer" when none is set.
class FakeJava final : public JavaRuntimes {
 public:
  std::vector<JavaCandidate> found;
  std::function<Result<std::string>(std::uint32_t)> installer;
  // The majors install() was asked for, in call order, so a test can check whether an install
  // happened.
  std::vector<std::uint32_t> installs;
  Result<std::vector<JavaCandidate>> detect() override { return found; }
  Result<std::string> install(std::uint32_t major) override {
    installs.push_back(major);
    return installer ? installer(major) : err("no installer");
  }
};

// A launcher status event cut down to what the tests compare: state, message and progress.
struct StatusRow {
  std::string state, message;
  int progress;
  bool operator==(const StatusRow&) const = default;
};
// Lets gtest print a StatusRow in failure messages as state|message|progress.
std::ostream& operator<<(std::ostream& o, const StatusRow& r) {
  return o << r.state << "|" << r.message << "|" << r.progress;
}

// Each test gets its own store, game root and runtime list; the services struct points the launch
// at the fake network, this store and the FakeJava below.
class LaunchGameTest : public testing::FakeNetTest {
 protected:
  LaunchGameTest() {
    // Fast retries keep tests that hit unserved URLs quick, since each failing download is
    // retried.
    fast_retries();
    // Registers the recording presence with the app's states so the launch finds one.
    EXPECT_TRUE(leaked.states->manage<discord_rpc::Presence>(presence).ok());
    // The store is opened with the interleave's environment, so a test can arm code that runs
    // between the store's own steps.
    auto opened = db::open_app_db_at(dir_.path() / "store.json", interleave.env());
    EXPECT_TRUE(opened.ok()) << opened.message();
    db_.emplace(std::move(*opened));
    // The launch puts versions, libraries and assets under the game root: this
    // test's own, never the machine's default that other runs share.
    auto settings = db::get_settings(*db_);
    settings.minecraftRootDir = (dir_.path() / "root").string();
    EXPECT_TRUE(db::save_settings(*db_, settings).ok());
    // fake_runtime makes a runtime under the test folder that reports version 21.0.4; detection
    // finds it as major 21 unless a test replaces found.
    java21 = fake_runtime(dir_.path() / "jdk21", "21.0.4").string();
    java.found = {{java21, 21}};
    services.engine = &engine_;
    services.runtime = &runtime_;
    services.db = &*db_;
    services.tokens = &tokens;
    services.game_http = env_.http;
    services.java = &java;
    // The launch asks for machine facts through this hook; tests also replace it to run code at
    // that point of the launch.
    services.machine_facts = [](const LaunchContext&) {
      return MachineFacts{8192, 4, 21, true, ""};
    };
    // The profile is only stored when launch() runs, so tests may change any field first.
    profile.id = "prof-1";
    profile.name = "World";
    profile.mcVersion = "1.21.11";
    profile.modLoader = "vanilla";
    profile.ramMb = 512;
    profile.optimizationPreset = "balanced";
    profile.resolutionWidth = 854;
    profile.resolutionHeight = 480;
    profile.gameDir = (dir_.path() / "game").string();
    account.id = "acc-1";
    account.type = "offline";
    account.username = "Steve";
    account.uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
    account.createdAt = "2024-01-01T00:00:00+00:00";
  }

  // The synthetic version: the stand-in as client jar, `libraries` empty jars
  // and `assets` objects, each with its published digest and size; the index
  // also lists `more_objects` as they are.
  void serve_version(const std::string& mc, int libraries, int assets,
                     const json& more_objects = json::object()) {
    // The client jar body is read from the file QX_STANDIN_JAR names; its digest and size go into
    // the version below so that the launch's check passes.
    const std::string client = read_all(QX_STANDIN_JAR);
    net_.serve(kData, "/client/" + mc + ".jar", client);
    json libs = json::array();
    for (int i = 0; i < libraries; ++i) {
      // Each library body is an empty zip with its index appended, so every jar has its own
      // digest.
      const std::string body = empty_zip() + std::to_string(i);
      const std::string path =
          "org/example/lib" + std::to_string(i) + "/1.0/lib" + std::to_string(i) + "-1.0.jar";
      net_.serve(kLibs, "/" + path, body);
      libs.push_back({{"name", "org.example:lib" + std::to_string(i) + ":1.0"},
                      {"downloads",
                       {{"artifact",
                         {{"path", path},
                          {"url", https(kLibs, "/" + path)},
                          {"sha1", sha1_hex(body)},
                          {"size", body.size()}}}}}});
    }
    json objects = json::object();
    for (int i = 0; i < assets; ++i) {
      const std::string body = "asset " + std::to_string(i);
      const std::string hash = sha1_hex(body);
      // Assets are served under the first two characters of their hash, the layout the launch
      // fetches objects from.
      net_.serve(kAssets, "/" + hash.substr(0, 2) + "/" + hash, body);
      objects["minecraft/a" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
    }
    // update() adds more_objects and lets them replace any generated member of the same name.
    objects.update(more_objects);
    const std::string index = json{{"objects", objects}}.dump();
    // The index's own digest and size go into the version, so the launch verifies the index it
    // downloads.
    net_.serve(kMeta, "/index/29.json", index);
    version = {{"id", mc},
               {"mainClass", "net.minecraft.client.main.Main"},
               {"downloads",
                {{"client",
                  {{"url", https(kData, "/client/" + mc + ".jar")},
                   {"sha1", sha1_hex(client)},
                   {"size", client.size()}}}}},
               {"libraries", libs},
               {"assetIndex",
                {{"id", "29"},
                 {"url", https(kMeta, "/index/29.json")},
                 {"sha1", sha1_hex(index)},
                 {"size", index.size()}}}};
    // Publishes the version and a manifest that lists it with its digest; call this again after
    // changing version, or the served manifest digest no longer matches.
    serve_version_file(mc);
  }
  // The manifest lists only this one version, so any other version a profile asks for is not found
  // in it.
  void serve_version_file(const std::string& mc) {
    const std::string text = version.dump();
    net_.serve(kMeta, "/v1/" + mc + ".json", text);
    net_.serve(kMeta, "/mc/game/version_manifest_v2.json",
               json{{"versions", json::array({{{"id", mc},
                                               {"url", https(kMeta, "/v1/" + mc + ".json")},
                                               {"sha1", sha1_hex(text)}}})}}
                   .dump());
  }

  // The launch of the profile as it is stored.
  Status launch() {
    // The launch reads the profile back from the store, so it must be saved there first.
    EXPECT_TRUE(db::upsert_profile(*db_, profile).ok());
    return launch_game(leaked.app, launcher, dir_.path() / "root", profile, account, std::nullopt,
                       services);
  }
  LaunchContext context() {
    // A context holding only the root, profile, account and game folder, for tests that call a
    // single step; the game folder is created as the launch would have done.
    LaunchContext ctx(leaked.app, launcher);
    ctx.root_dir = dir_.path() / "root";
    ctx.profile = profile;
    ctx.account = account;
    ctx.game_dir = profile.gameDir;
    stdfs::create_directories(ctx.game_dir);
    return ctx;
  }
  std::vector<StatusRow> rows() const {
    std::vector<StatusRow> out;
    // Reads every launcher status event the headless shell emitted, in order.
    for (const auto& s : leaked.shell->payloads_of(kLauncherStatusEvent)) {
      std::string message = s["message"];
      // A running status carries the pid, which differs per run, so its message is replaced by a
      // fixed word.
      if (s["state"] == "running") message = "Running";  // the pid varies
      out.push_back({s["state"], message, s["progress"].get<int>()});
    }
    return out;
  }
  Strings log() const {
    Strings out;
    // The first 11 characters of each log line are dropped before comparison; lines shorter than
    // that are kept whole.
    for (const auto& l : launcher->log_lines()) out.push_back(l.size() >= 11 ? l.substr(11) : l);
    return out;
  }
  bool logged(const std::string& text) const {
    const auto l = log();
    return std::find(l.begin(), l.end(), text) != l.end();
  }
  void wait_game_end() {
    // The game runs in its own process after launch() returns, so this polls until the status
    // reaches a final state.
    EXPECT_TRUE(eventually([&] {
      const auto s = launcher->status().state;
      return s == "exited" || s == "crashed" || s == "stopped";
    }));
  }
  void forget_events() { leaked.shell->clear_events(); }

  // XDG_RUNTIME_DIR is unset and TMPDIR points into the test folder for every test of this
  // fixture.
  testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", std::nullopt};
  testing::ScopedEnv tmpdir{"TMPDIR", dir_.path().string()};
  // Leaked on purpose so that threads still emitting after the test never touch a freed shell.
  testing::LeakedApp leaked;
  std::shared_ptr<testing::RecordingPresence> presence =
      std::make_shared<testing::RecordingPresence>();
  // Tests that launch more than once replace this with a fresh state so each launch starts from an
  // empty status.
  std::shared_ptr<LauncherState> launcher = std::make_shared<LauncherState>();
  // Declared before db_, which is opened with its environment in the constructor.
  testing::StoreInterleave interleave;
  std::optional<db::AppDb> db_;
  // The token store keeps Microsoft tokens in a file vault under the test folder.
  auth::MsTokenStore tokens{auth::make_file_vault(dir_.path() / "app")};
  FakeJava java;
  std::string java21;
  LaunchServices services;
  db::ProfileRecord profile;
  db::AccountRecord account;
  json version;
};

// With one library and two assets the cold launch passes every status; the set statuses follow the
// formulas of the set tests: 22+1*26/1=48 and 60+2*34/2=94.
TEST_F(LaunchGameTest, ColdLaunchFetchesEverythingAndAWarmOneNothing) {
  serve_version("1.21.11", 1, 2);
  const Status cold = launch();
  ASSERT_TRUE(cold.ok()) << cold.message();
  EXPECT_EQ(rows(), (std::vector<StatusRow>{
                        {"preparing", "Preparing Minecraft 1.21.11 (vanilla)...", 5},
                        {"downloading", "Checking Minecraft 1.21.11 client...", 12},
                        {"downloading", "Downloading 1 libraries in parallel...", 22},
                        {"downloading", "Downloading libraries (1/1)...", 48},
                        {"downloading", "Downloading 2 assets (48x parallel)...", 60},
                        {"downloading", "Downloading assets (2/2)...", 94},
                        {"running", "Running", 100},
                    }));
  wait_game_end();
  EXPECT_EQ(launcher->status().state, "exited") << launcher->status().message;
  const stdfs::path game = profile.gameDir;
  EXPECT_TRUE(stdfs::exists(game / "options.txt"));
  EXPECT_TRUE(stdfs::exists(game / "config"));
  // This marker file is written only by the Fabric additions, so a vanilla launch must not create
  // it.
  EXPECT_FALSE(stdfs::exists(game / ".quarrix-fps-v2"));  // vanilla: no Fabric additions

  // The launched program writes its arguments and class path to this file, which is how the test
  // sees what the launch passed to the JVM.
  const json record = json::parse(read_all(game / "standin-record.json"));
  const Strings argv = record["argv"].get<Strings>();
  const auto at = std::find(argv.begin(), argv.end(), "--version");
  ASSERT_NE(at, argv.end());
  EXPECT_EQ(*(at + 1), "1.21.11");
  const std::string root = (dir_.path() / "root").string();
  // The class path lists libraries first and the client jar last, joined with ':'.
  EXPECT_EQ(record["classPath"].get<std::string>(),
            root + "/libraries/org/example/lib0/1.0/lib0-1.0.jar:" + root +
                "/versions/1.21.11/1.21.11.jar");

  // Warm: every file is in place, so no request and no set status.
  net_.clear_log();
  forget_events();
  const Status warm = launch();
  ASSERT_TRUE(warm.ok()) << warm.message();
  // Every file is found in place with its expected digest, so not even the manifest is fetched
  // again.
  EXPECT_EQ(net_.request_count(), 0u);
  // With nothing to fetch, the set statuses and their leading "Downloading N ..." rows are left
  // out entirely.
  EXPECT_EQ(rows(), (std::vector<StatusRow>{
                        {"preparing", "Preparing Minecraft 1.21.11 (vanilla)...", 5},
                        {"downloading", "Checking Minecraft 1.21.11 client...", 12},
                        {"running", "Running", 100},
                    }));
  wait_game_end();
}

TEST_F(LaunchGameTest, AForgeProfileStartsPlainMinecraftAndSaysSo) {
  serve_version("1.21.11", 0, 0);
  // Forge and NeoForge profiles still launch the plain game, logging one line that names the
  // loader.
  for (const char* loader : {"forge", "neoforge"}) {
    // A fresh launcher state per loader keeps the exited status and the log lines of earlier runs
    // apart.
    launcher = std::make_shared<LauncherState>();
    profile.modLoader = loader;
    const Status s = launch();
    ASSERT_TRUE(s.ok()) << s.message();
    wait_game_end();
    const std::string name = loader == std::string("forge") ? "Forge" : "NeoForge";
    EXPECT_TRUE(logged("[Quarrix] " + name +
                       " is not supported: starting Minecraft 1.21.11 without it; mods made for " +
                       name + " will not load."))
        << loader;
    EXPECT_EQ(launcher->status().state, "exited");
  }
  profile.modLoader = "vanilla";
  launcher = std::make_shared<LauncherState>();
  ASSERT_TRUE(launch().ok());
  wait_game_end();
  // A vanilla launch writes no such line at all.
  for (const auto& line : log()) EXPECT_EQ(line.find("not supported"), std::string::npos) << line;
}

TEST_F(LaunchGameTest, FailuresAfterTheFirstStatusLeaveTheLauncherIdle) {
  serve_version("1.21.11", 0, 0);
  // A version missing from the served manifest fails after the launch has already sent its first
  // status.
  profile.mcVersion = "26.3";
  java.found = {{java21, 25}};
  const Status s = launch();
  EXPECT_EQ(s.message(), "Minecraft version 26.3 not found in Mojang manifest.");
  const auto events = leaked.shell->payloads_of(kLauncherStatusEvent);
  ASSERT_FALSE(events.empty());
  // The final event returns the launcher to idle, clears the profile and server, and carries the
  // failure text as its message.
  EXPECT_EQ(events.back().dump(),
            R"({"state":"idle","profileId":null,"message":"Minecraft version 26.3 not found in )"
            R"(Mojang manifest.","progress":0,"pid":null,"startedAt":null,"exitCode":null,)"
            R"("serverAddress":null})");
}

TEST_F(LaunchGameTest, AConfigThatIsAFileEndsTheLaunchBeforeAnyStatus) {
  // A file named config stops the launch from making its config folder, which happens before any
  // status or request.
  write_all(stdfs::path(profile.gameDir) / "config", "not a folder");
  const Status s = launch();
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.message().empty());
  EXPECT_TRUE(leaked.shell->payloads_of(kLauncherStatusEvent).empty());
  // The launcher's status is left as a freshly built one.
  EXPECT_EQ(launcher->status(), LauncherStatus{});
  EXPECT_EQ(net_.request_count(), 0u);
}

TEST_F(LaunchGameTest, LauncherPlayFindsTheProfileAndAccountAndStampsTheProfile) {
  // launcher_play looks up the profile and the active account itself, then launches.
  const auto play = [&](const std::string& id) {
    return launcher_play(leaked.app, launcher, id, std::nullopt, services).message();
  };
  // Checked in this order: the profile, then whether an active account id is stored, then whether
  // that id names an account.
  EXPECT_EQ(play("prof-1"), "Profile not found");
  ASSERT_TRUE(db::upsert_profile(*db_, profile).ok());
  EXPECT_EQ(play("prof-1"), "Please sign in with Microsoft or create an Offline Account first.");
  // An empty stored id counts as set, so it gives the not-found text and not the sign-in one.
  ASSERT_TRUE(db::kv_set(*db_, "active_account_id", "").ok());
  EXPECT_EQ(play("prof-1"), "Active account not found.");
  ASSERT_TRUE(db::upsert_account(*db_, account).ok());
  ASSERT_TRUE(db::kv_set(*db_, "active_account_id", "acc-1").ok());
  // The manifest is missing: the launch fails, the stamp stays.
  EXPECT_FALSE(play("prof-1").empty());
  std::optional<db::ProfileRecord> stored;
  for (auto& p : db::list_profiles(*db_))
    if (p.id == "prof-1") stored = p;
  ASSERT_TRUE(stored.has_value());
  ASSERT_TRUE(stored->lastPlayedAt.has_value());
  // Stamped now, in UTC.
  EXPECT_EQ(stored->lastPlayedAt->substr(0, 11), time::now_rfc3339().substr(0, 11));
  // Either UTC form is accepted for the offset.
  EXPECT_TRUE(stored->lastPlayedAt->ends_with("+00:00") || stored->lastPlayedAt->ends_with("Z"))
      << *stored->lastPlayedAt;
}

// The stamp is the launch's only change of the profile: a rename made after
// the launch read the profile stays, and a removal is not taken back.
TEST_F(LaunchGameTest, TheStampKeepsAnotherChangeOfTheProfile) {
  ASSERT_TRUE(db::upsert_profile(*db_, profile).ok());
  ASSERT_TRUE(db::upsert_account(*db_, account).ok());
  ASSERT_TRUE(db::kv_set(*db_, "active_account_id", "acc-1").ok());
  // No version is served, so every call fails right after stamping; fired() checks the armed
  // change really ran during the call.
  const auto play = [&] {
    // The manifest is missing: the launch fails after the stamp.
    EXPECT_FALSE(launcher_play(leaked.app, launcher, "prof-1", std::nullopt, services).ok());
    EXPECT_TRUE(interleave.fired());
  };

  // The rename runs at a store step inside the launch, after the profile was read; the stamp must
  // be merged into the stored record and not overwrite it with the old copy.
  interleave.arm([&] {
    EXPECT_TRUE(
        db::update_profile(*db_, "prof-1", [](db::ProfileRecord& p) { p.name = "Renamed"; }).ok());
  });
  play();
  const auto renamed = db::find_profile(*db_, "prof-1");
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed->name, "Renamed");
  EXPECT_TRUE(renamed->lastPlayedAt.has_value());

  // Here the profile is removed during the launch; the stamp must not store it again.
  interleave.arm([&] { EXPECT_TRUE(db::remove_profile(*db_, "prof-1").ok()); });
  play();
  EXPECT_FALSE(db::find_profile(*db_, "prof-1").ok());
}

// A profile removed while its launch runs gets nothing more in its folder:
// removed once the command read it, no folder is made; removed just before the
// start, no game starts there. The launch ends with "Profile not found".
TEST_F(LaunchGameTest, AProfileRemovedMeanwhileGetsNothingMoreInItsFolder) {
  serve_version("1.21.11", 0, 0);
  ASSERT_TRUE(db::upsert_account(*db_, account).ok());
  ASSERT_TRUE(db::kv_set(*db_, "active_account_id", "acc-1").ok());
  const stdfs::path game = profile.gameDir;
  // Each removal happens in the middle of a launch, at a point chosen by the interleave or by a
  // hook.
  const auto remove = [&] { EXPECT_TRUE(db::remove_profile(*db_, "prof-1").ok()); };

  ASSERT_TRUE(db::upsert_profile(*db_, profile).ok());
  // Removed at a store step right after the command read the profile: the launch stops before
  // creating the game folder or fetching anything.
  interleave.arm(remove);
  EXPECT_EQ(outcome(launcher_play(leaked.app, launcher, "prof-1", std::nullopt, services)),
            "Profile not found");
  EXPECT_TRUE(interleave.fired());
  EXPECT_FALSE(stdfs::exists(game));
  EXPECT_EQ(net_.request_count(), 0u);

  // After its files were written: the folder keeps what it held at the removal.
  Strings held;
  // The machine-facts hook runs after the game files are in place and just before the start, so
  // the profile is removed there and the folder's contents are taken at that moment.
  services.machine_facts = [&](const LaunchContext&) {
    remove();
    held = entries_below(game);
    return MachineFacts{8192, 4, 21, true, ""};
  };
  EXPECT_EQ(outcome(launch()), "Profile not found");
  // The snapshot is not empty, so the launch did write files before the removal.
  EXPECT_NE(held, Strings{});
  // Nothing was added or removed afterwards, and no game was started in the folder.
  EXPECT_EQ(entries_below(game), held);
  EXPECT_EQ(launcher->status().state, "idle");
  EXPECT_EQ(launcher->status().message, "Profile not found");
}

// ---- Java choice ---------------------------------------------------------

TEST_F(LaunchGameTest, JavaChoiceFollowsTheProfileThenDetectionThenInstall) {
  std::map<std::string, std::uint32_t> runtimes = {{"/jdk17/java", 17}, {"/jdk25/java", 25}};
  // Stands in for probing a runtime path: only the two listed paths answer, with majors 17 and 25.
  services.probe = [&](const std::string& path) -> std::optional<JavaInstall> {
    if (!runtimes.count(path)) return std::nullopt;
    return JavaInstall{path, "x", runtimes[path], "OpenJDK", false};
  };
  struct Case {
    std::optional<std::string> profile_java;
    std::vector<JavaCandidate> found;
    std::string chosen;
    bool too_old_line;
  };
  // A usable profile runtime is kept; a too old one logs a line and falls back to detection, which
  // takes 21 over a 25 listed first; an unknown path falls back silently; no profile path uses
  // detection.
  const std::vector<Case> cases = {
      {"/jdk25/java", {}, "/jdk25/java", false},
      {"/jdk17/java", {{"/d25", 25}, {"/d21", 21}, {"/d17", 17}}, "/d21", true},
      {"/nothing", {{"/d25", 25}, {"/d22", 22}}, "/d25", false},
      {std::nullopt, {{"/d21", 21}}, "/d21", false},
  };
  for (const auto& c : cases) {
    launcher = std::make_shared<LauncherState>();
    profile.javaPath = c.profile_java;
    java.found = c.found;
    LaunchContext ctx = context();
    const Status s = choose_java_runtime(ctx, services);
    ASSERT_TRUE(s.ok()) << s.message();
    // Minecraft 1.21.11 needs Java 21 in every case.
    EXPECT_EQ(ctx.required_major, 21u);
    EXPECT_EQ(ctx.java_path, c.chosen);
    EXPECT_EQ(logged("Selected Java 17 is too old for Minecraft 1.21.11 (requires Java 21). "
                     "Switching/installing Java 21 automatically..."),
              c.too_old_line);
  }
  // Each case found a usable runtime, so nothing was installed.
  EXPECT_TRUE(java.installs.empty());

  // Nothing usable: the runtime is installed, with its status and lines.
  launcher = std::make_shared<LauncherState>();
  profile.javaPath.reset();
  // Only a Java 17 is detected, below the required 21, so the launch must install one.
  java.found = {{"/d17", 17}};
  java.installer = [](std::uint32_t) -> Result<std::string> { return std::string("/jre21/java"); };
  LaunchContext ctx = context();
  ASSERT_TRUE(choose_java_runtime(ctx, services).ok());
  EXPECT_EQ(ctx.java_path, "/jre21/java");
  EXPECT_EQ(java.installs, std::vector<std::uint32_t>{21});
  // The install sends a single downloading status at progress 8 and logs one line before and one
  // after.
  EXPECT_EQ(
      rows(),
      (std::vector<StatusRow>{{"downloading", "Downloading Java 21 runtime automatically...", 8}}));
  EXPECT_EQ(log(), (Strings{"[Quarrix] No Java 21 runtime found; downloading and installing it "
                            "automatically...",
                            "Installed Java 21 automatically."}));

  // A cancelled install ends the launch with its text.
  java.installer = [](std::uint32_t) -> Result<std::string> {
    return err("Java download cancelled.");
  };
  // The same installer is called again and its failure text becomes the launch's failure.
  LaunchContext again = context();
  EXPECT_EQ(choose_java_runtime(again, services).message(), "Java download cancelled.");
}

TEST_F(LaunchGameTest, WithoutARuntimeTheLaunchInstallsOneAndTheGameRunsOnIt) {
  // No libraries or assets, so the only download before the game is the runtime itself.
  serve_version("1.21.11", 0, 0);
  // The runtime service's build: a runtime that answers as 21 and runs the test JVM.
  const std::string java_script =
      "#!/bin/sh\nif [ \"$1\" = -version ]; then\n  echo 'openjdk version \"21.0.5\" "
      "2024-10-15' >&2\n  exit 0\nfi\nexec " QX_TEST_JAVA " \"$@\"\n";
  // The runtime archive holds one top folder with bin/java, executable.
  const std::string archive =
      testing::make_tar_gz({testing::folder("jdk-21.0.5+11-jre/"),
                            testing::file("jdk-21.0.5+11-jre/bin/java", java_script, 0755)});
  const std::string link = "/adoptium/temurin21-binaries/releases/download/jdk-21.0.5/jre.tar.gz";
  // The runtime service's API answers with the archive link and its SHA-256, which the install
  // checks.
  net_.route("api.adoptium.net", "/v3/assets/latest/21/hotspot", [&](const fakenet::Request&) {
    return fakenet::Reply::json(json::array(
        {{{"binary",
           {{"package",
             {{"link", https("github.com", link)}, {"checksum", sha256_hex(archive)}}}}}}}));
  });
  net_.serve("github.com", link, archive);
  // The real installer is used here, with its files under the test folder and a fixed
  // architecture.
  auto tracker = downloads::new_download_tracker();
  JavaInstallSettings settings = default_java_install_settings();
  settings.java_root = dir_.path() / "java";
  settings.architecture = "x64";
  // Detection again finds only Java 17, so the launch goes through install_java_runtime.
  java.found = {{"/d17", 17}};
  java.installer = [&](std::uint32_t major) {
    return install_java_runtime(engine_, leaked.app, *tracker, major, settings);
  };

  const Status s = launch();
  ASSERT_TRUE(s.ok()) << s.message();
  wait_game_end();
  EXPECT_EQ(launcher->status().state, "exited");
  const auto r = rows();
  ASSERT_GE(r.size(), 2u);
  // The install status comes right after the first preparing status.
  EXPECT_EQ(r[1], (StatusRow{"downloading", "Downloading Java 21 runtime automatically...", 8}));
  EXPECT_TRUE(logged("Installed Java 21 automatically."));
  // The runtime is installed under a folder named by its major.
  EXPECT_TRUE(stdfs::exists(dir_.path() / "java" / "jre21" / "bin" / "java"));
}

// ---- Credentials ----------------------------------------------------------

class CredentialsTest : public LaunchGameTest {
 protected:
  // The account becomes a Microsoft one, whose launch needs a game token from the token chain.
  CredentialsTest() {
    account.type = "microsoft";
    chain.install(net_);
    // The token endpoint records every request body under a lock and answers with token_reply,
    // which tests change between calls.
    net_.route("login.live.com", "/oauth20_token.srf", [this](const fakenet::Request& r) {
      std::lock_guard lock(mu);
      refresh_bodies.push_back(r.body);
      return token_reply;
    });
    EXPECT_TRUE(db::upsert_account(*db_, account).ok());
    auto settings = db::get_settings(*db_);
    settings.microsoftClientId = "client-1";
    EXPECT_TRUE(db::save_settings(*db_, settings).ok());
  }
  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Runs only the credentials step on a fresh context, returning the context or the step's
  // failure.
  Result<LaunchContext> resolve() {
    LaunchContext ctx = context();
    QX_TRY(resolve_launch_credentials(ctx, services));
    return ctx;
  }
  auth::fakes::ChainServices chain;
  std::mutex mu;
  Strings refresh_bodies;
  fakenet::Reply token_reply =
      fakenet::Reply::json({{"access_token", "ms-new"}, {"refresh_token", "refresh-new"}});
};

TEST_F(CredentialsTest, OfflineAndOtherTypesPlayWithoutAToken) {
  // Only the exact type "microsoft" uses tokens; "Microsoft" with a capital plays like an offline
  // account.
  for (const char* type : {"offline", "Microsoft"}) {
    account.type = type;
    auto ctx = resolve();
    ASSERT_TRUE(ctx.ok());
    // Without a token the game gets "0" and the legacy user type.
    EXPECT_EQ(ctx->access_token, "0");
    EXPECT_EQ(ctx->user_type, "legacy");
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(net_.request_count(), 0u);
}

TEST_F(CredentialsTest, ACachedTokenNeedsNoRequestUntilTwoMinutesBeforeItsEnd) {
  // A cached game token with ten minutes left is used as it is.
  ASSERT_TRUE(
      tokens.save_ms_tokens("acc-1", {"ms-old", "refresh-old", "mc-cached", now() + 600}).ok());
  auto cached = resolve();
  ASSERT_TRUE(cached.ok()) << cached.message();
  EXPECT_EQ(cached->access_token, "mc-cached");
  EXPECT_EQ(cached->user_type, "msa");
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(log(), Strings{"[Quarrix] Microsoft session verified for online play."});

  // Exactly two minutes left: refreshed, fields in order, the chain's token used.
  ASSERT_TRUE(
      tokens.save_ms_tokens("acc-1", {"ms-old", "refresh old", "mc-cached", now() + 120}).ok());
  auto refreshed = resolve();
  ASSERT_TRUE(refreshed.ok()) << refreshed.message();
  EXPECT_EQ(refreshed->access_token, "mc-token");
  ASSERT_EQ(refresh_bodies.size(), 1u);
  // The body is form-encoded in this field order; the space in "refresh old" becomes '+', and the
  // redirect URI and scope are percent- and plus-encoded.
  EXPECT_EQ(refresh_bodies[0],
            "client_id=client-1&refresh_token=refresh+old&grant_type=refresh_token&redirect_uri="
            "https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf&scope=XboxLive.signin+offline_"
            "access");
  const auto saved = tokens.load_ms_tokens("acc-1");
  ASSERT_TRUE(saved.has_value());
  // The new game token and the new refresh token are both saved for the account.
  EXPECT_EQ(saved->mc_access_token, "mc-token");
  EXPECT_EQ(saved->ms_refresh_token, "refresh-new");
  const auto accounts = db::list_accounts(*db_);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].id, "acc-1");
  EXPECT_EQ(accounts[0].username, "Steve");
  // Refreshing rewrites the account without changing its creation time or name.
  EXPECT_EQ(accounts[0].createdAt, "2024-01-01T00:00:00+00:00");  // the record's own
  // No log line mentions the refresh.
  for (const auto& line : log()) EXPECT_EQ(line.find("refresh"), std::string::npos) << line;

  // An empty Minecraft token is refreshed too; a reply without a refresh token keeps the old one.
  token_reply = fakenet::Reply::json({{"access_token", "ms-new"}});
  // An empty game token is refreshed even with plenty of time left.
  ASSERT_TRUE(tokens.save_ms_tokens("acc-1", {"ms", "refresh-kept", "", now() + 6000}).ok());
  ASSERT_TRUE(resolve().ok());
  EXPECT_EQ(refresh_bodies.size(), 2u);
  // The reply had no refresh_token, so the stored one is kept.
  EXPECT_EQ(tokens.load_ms_tokens("acc-1")->ms_refresh_token, "refresh-kept");
}

// Removed while its refresh is under way: the account stays removed and keeps
// no tokens, whichever of the two went first.
TEST_F(CredentialsTest, AnAccountRemovedDuringItsRefreshStaysRemovedWithoutTokens) {
  // An expiry of 0 and an empty game token force a refresh.
  ASSERT_TRUE(tokens.save_ms_tokens("acc-1", {"ms", "refresh", "", 0}).ok());
  // The account is removed while its refresh request is being answered.
  net_.route("login.live.com", "/oauth20_token.srf", [this](const fakenet::Request&) {
    EXPECT_TRUE(auth::accounts_remove(*db_, tokens, "acc-1").ok());
    return token_reply;
  });
  // The launch notices the account is gone once the refresh returns and fails without writing
  // tokens back.
  EXPECT_EQ(resolve().message(), "Active account not found.");
  EXPECT_TRUE(db::list_accounts(*db_).empty());
  EXPECT_FALSE(tokens.load_ms_tokens("acc-1").has_value());
}

TEST_F(CredentialsTest, RefreshFailuresEndTheLaunchWithTheirTexts) {
  // No tokens stored at all gives the session-expired text without any request.
  EXPECT_EQ(resolve().message(), "Microsoft session expired. Sign in again under Accounts.");
  // A refresh token of only spaces and tabs is treated as missing.
  ASSERT_TRUE(tokens.save_ms_tokens("acc-1", {"ms", " \t", "", 0}).ok());
  EXPECT_EQ(resolve().message(), "Microsoft session expired. Sign in again under Accounts.");
  EXPECT_EQ(net_.request_count(), 0u);

  ASSERT_TRUE(tokens.save_ms_tokens("acc-1", {"ms", "refresh", "", 0}).ok());
  // A reply that is not JSON gives a text starting with this prefix; the rest depends on the
  // parser's message.
  token_reply = fakenet::Reply::text(200, "<html>");
  EXPECT_EQ(resolve().message().rfind("Microsoft token refresh returned an invalid response: ", 0),
            0u);
  // A JSON reply without access_token, here an error with status 400, gives this fixed text.
  token_reply = fakenet::Reply::json({{"error", "invalid_grant"}}, 400);
  EXPECT_EQ(resolve().message(), "Microsoft token refresh did not return an access token");
  net_.script("login.live.com", "/oauth20_token.srf",  // A reused connection that drops is retried
                                                       // once by the transport: drop both.
              {fakenet::fault::drop(), fakenet::fault::drop()});
  // With both attempts dropped the transport gives up and its error follows the prefix.
  const std::string dropped = resolve().message();
  EXPECT_EQ(dropped.rfind("Microsoft token refresh failed: ", 0), 0u) << dropped;
}

// ---- Game files -----------------------------------------------------------

TEST(LibraryKey, NamesWithoutTheirVersion) {
  // A Maven name without its version; a classifier after the version stays part of the key.
  EXPECT_EQ(library_key("org.lwjgl:lwjgl:3.3.3", "p"), "org.lwjgl:lwjgl");
  EXPECT_EQ(library_key("org.lwjgl:lwjgl:3.3.3:natives-linux", "p"),
            "org.lwjgl:lwjgl:natives-linux");
  EXPECT_EQ(library_key("a:b", "p"), "a:b");
  // A name with fewer than two parts falls back to the library's path, and so does a missing name.
  EXPECT_EQ(library_key("single", "x/y.jar"), "x/y.jar");
  EXPECT_EQ(library_key(std::nullopt, "x/y.jar"), "x/y.jar");

  LibraryOrder libs;
  insert_library_unique(libs, "org.ow2.asm:asm", "game-9.6.jar");
  insert_library_unique(libs, "b", "b.jar");
  // A second library with the same key replaces the first one's path but keeps its place in the
  // order.
  insert_library_unique(libs, "org.ow2.asm:asm", "fabric-9.7.jar");
  EXPECT_EQ(libs.order, (Strings{"org.ow2.asm:asm", "b"}));
  EXPECT_EQ(libs.paths["org.ow2.asm:asm"], "fabric-9.7.jar");
}

TEST_F(LaunchGameTest, ManyFilesReportEveryFourthLibraryAndEveryFortiethAsset) {
  // 100 libraries and 95 assets make enough reports to check every step.
  serve_version("1.21.11", 100, 95);
  // One asset cannot be fetched: it is dropped and the launch goes on.
  const std::string broken = sha1_hex("asset 7");
  // One asset answers 404; it is dropped and the game files step still succeeds.
  net_.route(kAssets, "/" + broken.substr(0, 2) + "/" + broken,
             [](const fakenet::Request&) { return fakenet::Reply::not_found(); });
  LaunchContext ctx = context();
  const Status s = prepare_game_files(ctx, services, {});
  ASSERT_TRUE(s.ok()) << s.message();
  std::vector<StatusRow> expected = {
      {"downloading", "Checking Minecraft 1.21.11 client...", 12},
      {"downloading", "Downloading 100 libraries in parallel...", 22}};
  // Libraries report at every fourth count, progress 22+d*26/100: 4 gives 23 and 100 gives 48.
  for (int d = 4; d <= 100; d += 4)
    expected.push_back({"downloading", "Downloading libraries (" + std::to_string(d) + "/100)...",
                        22 + d * 26 / 100});
  expected.push_back({"downloading", "Downloading 95 assets (48x parallel)...", 60});
  // Assets report at 40, 80 and the last, 95: 60+1360/95=74, 60+2720/95=88 and 60+34=94; the
  // failed asset still counts.
  for (int d : {40, 80, 95})
    expected.push_back(
        {"downloading", "Downloading assets (" + std::to_string(d) + "/95)...", 60 + d * 34 / 95});
  EXPECT_EQ(rows(), expected);
  // Index 26 is the 100/100 row after the two opening rows and 25 library rows.
  EXPECT_EQ(expected[26].progress, 48);
  EXPECT_EQ(expected.back().progress, 94);
  // The class path holds the 100 libraries plus the client jar.
  EXPECT_EQ(ctx.classpath.size(), 101u);
  EXPECT_EQ(ctx.asset_index_id, "29");
  EXPECT_FALSE(stdfs::exists(ctx.assets_dir / "objects" / broken.substr(0, 2) / broken));
}

TEST_F(LaunchGameTest, AnAssetWhoseHashIsNoDigestLeavesTheOthersToBeFetched) {
  // One extra index member has a path for a hash; it is left out, so three assets are counted and
  // fetched.
  serve_version("1.21.11", 0, 3, {{"minecraft/odd", {{"hash", "../../../escape"}, {"size", 1}}}});
  LaunchContext ctx = context();
  ASSERT_TRUE(prepare_game_files(ctx, services, {}).ok());
  const auto r = rows();
  EXPECT_NE(std::find(r.begin(), r.end(),
                      StatusRow{"downloading", "Downloading 3 assets (48x parallel)...", 60}),
            r.end());
  for (int i = 0; i < 3; ++i) {
    const std::string hash = sha1_hex("asset " + std::to_string(i));
    EXPECT_TRUE(stdfs::exists(ctx.assets_dir / "objects" / hash.substr(0, 2) / hash)) << i;
  }
}

// Without its asset index the game would start with no assets: an index its
// reader refuses, or one declared past its cap, fails the launch with a
// sentence, and a refused one is not kept for the next launch.
TEST_F(LaunchGameTest, AnAssetIndexItsReaderRefusesFailsTheLaunch) {
  // Over 100,000 bytes made almost only of empty objects: enough values for the reader to refuse
  // the document for its size.
  std::string many_values = R"({"objects":{},"x":[{})";
  while (many_values.size() < 100'000) many_values += ",{}";
  many_values += "]}";
  const struct {
    const char* what;
    std::string index;
    std::optional<std::uint64_t> declared;  // the index's own size when none
    std::string failure;
    bool fetched;
  } cases[] = {
      {"nested too deep", std::string(200, '[') + std::string(200, ']'), std::nullopt,
       "Cannot read asset index 29: nested deeper than 127 levels", true},
      {"too many values", many_values, std::nullopt,
       "Cannot read asset index 29: too many values for a document of " +
           std::to_string(many_values.size()) + " bytes",
       true},
      {"not JSON", "{\"objects\":", std::nullopt, "", true},
      {"declared past its cap", "{}", downloads::kAssetIndexCap + 1,
       "Download of 29.json is larger than the 8192 KiB allowed.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve_version("1.21.11", 0, 0);
    net_.serve(kMeta, "/index/29.json", c.index);
    // Each case republishes the version with this index's digest and size, so the download itself
    // succeeds and only the reader can refuse it.
    version["assetIndex"]["sha1"] = sha1_hex(c.index);
    version["assetIndex"]["size"] = c.declared.value_or(c.index.size());
    serve_version_file("1.21.11");
    // Removing the game root makes each case start with nothing in place.
    stdfs::remove_all(dir_.path() / "root");
    net_.clear_log();
    LaunchContext ctx = context();
    const Status s = prepare_game_files(ctx, services, {});
    ASSERT_FALSE(s.ok());
    if (c.failure.empty())
      EXPECT_TRUE(s.message().starts_with("Cannot read asset index 29: ")) << s.message();
    else
      EXPECT_EQ(s.message(), c.failure);
    EXPECT_EQ(requests_to(kMeta, "/index/29.json"), c.fetched ? 1u : 0u);
    // A refused index is not kept, so the next launch fetches it again.
    EXPECT_FALSE(stdfs::exists(ctx.assets_dir / "indexes" / "29.json"));
  }
}

TEST_F(LaunchGameTest, AVersionFileServedPastItsCapFailsTheLaunch) {
  serve_version("1.21.11", 0, 0);
  // Padding of the cap's length pushes the served version file past its cap.
  version["padding"] = std::string(downloads::kVersionFileCap, ' ');
  serve_version_file("1.21.11");
  LaunchContext ctx = context();
  EXPECT_EQ(prepare_game_files(ctx, services, {}).message(),
            "Download of 1.21.11.json is larger than the 4096 KiB allowed.");
  // A version file over its cap is not stored.
  EXPECT_FALSE(stdfs::exists(dir_.path() / "root" / "versions" / "1.21.11" / "1.21.11.json"));
}

TEST_F(LaunchGameTest, AnEditedVersionFileIsUsedAsItIsWithoutTheManifest) {
  LaunchContext ctx = context();
  // No client URL, two lwjgl entries, a library for another system, no asset index.
  json edited = {
      {"mainClass", "edited.Main"},
      {"libraries",
       json::array(
           {{{"name", "org.lwjgl:lwjgl:3.3.3"},
             {"downloads", {{"artifact", {{"path", "l/lwjgl.jar"}, {"url", https(kLibs, "/l")}}}}}},
            {{"name", "org.lwjgl:lwjgl:3.3.3:natives-linux"},
             {"downloads",
              {{"artifact", {{"path", "l/lwjgl-natives.jar"}, {"url", https(kLibs, "/n")}}}}}},
            {{"name", "x:win-only:1"},
             {"rules", json::array({{{"action", "allow"}, {"os", {{"name", "windows"}}}}})},
             {"downloads", {{"artifact", {{"path", "w/w.jar"}, {"url", https(kLibs, "/w")}}}}}}})}};
  const auto libraries = ctx.root_dir / "libraries";
  write_all(ctx.root_dir / "versions" / "1.21.11" / "1.21.11.json", edited.dump());
  // Both lwjgl jars are already in place, so no library needs a request.
  write_all(libraries / "l" / "lwjgl.jar", "present");
  write_all(libraries / "l" / "lwjgl-natives.jar", "present");
  const Status s = prepare_game_files(ctx, services, {});
  ASSERT_TRUE(s.ok()) << s.message();
  // Nothing is fetched, not even the client jar, which this edited file gives no URL for.
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(ctx.main_class, "edited.Main");
  // The two lwjgl entries differ in classifier, so both stay; the Windows-only library is left out
  // on this system.
  EXPECT_EQ(ctx.classpath,
            (Strings{(libraries / "l" / "lwjgl.jar").string(),
                     (libraries / "l" / "lwjgl-natives.jar").string(),
                     (ctx.root_dir / "versions" / "1.21.11" / "1.21.11.jar").string()}));
  // A version file without an asset index gives the id "legacy".
  EXPECT_EQ(ctx.asset_index_id, "legacy");
  EXPECT_EQ(rows(),
            (std::vector<StatusRow>{{"downloading", "Checking Minecraft 1.21.11 client...", 12}}));
  // The natives folder is created even when no library has natives.
  EXPECT_TRUE(stdfs::is_directory(ctx.root_dir / "versions" / "1.21.11" / "natives"));
}

TEST_F(LaunchGameTest, ADamagedVersionFileIsFetchedAgain) {
  serve_version("1.21.11", 0, 0);
  const std::string good = version.dump();
  const auto file = dir_.path() / "root" / "versions" / "1.21.11" / "1.21.11.json";
  // Past its cap it counts as damaged too, though it is JSON.
  for (const std::string& damaged : {good.substr(0, good.size() / 2), std::string(), good + "}",
                                     good + std::string(downloads::kVersionFileCap, ' ')}) {
    write_all(file, damaged);
    net_.clear_log();
    LaunchContext ctx = context();
    const Status s = prepare_game_files(ctx, services, {});
    ASSERT_TRUE(s.ok()) << s.message();
    // The damaged file is replaced by the served version file.
    EXPECT_EQ(read_all(file), good);
    EXPECT_EQ(ctx.main_class, "net.minecraft.client.main.Main");
    EXPECT_EQ(ctx.asset_index_id, "29");
    // Each damaged file leads to exactly one manifest request and one version request.
    EXPECT_EQ(requests_to(kMeta, "/mc/game/version_manifest_v2.json"), 1u) << damaged.size();
    EXPECT_EQ(requests_to(kMeta, "/v1/1.21.11.json"), 1u) << damaged.size();
  }
}

// ---- Fabric ---------------------------------------------------------------

class FabricLaunchTest : public LaunchGameTest {
 protected:
  FabricLaunchTest() {
    profile.modLoader = "fabric";
    // The pack step is replaced by a fake that records the profile id and reports two mods
    // installed and three notes.
    services.deploy_pack = [this](const db::ProfileRecord& p, const db::PlacementGuard&) {
      pack_calls.push_back(p.id);
      return PackReport{{"sodium.jar", "lithium.jar"},
                        {"iris.jar already present", "fabric-api already installed",
                         "ferritecore.jar already present"}};
    };
  }
  // The loader list, its profile, and one loader library with its published digest.
  void serve_fabric(const std::string& mc, const json& extra_libraries = json::array()) {
    // The loader list offers one loader version, which the launch picks.
    net_.serve(kFabricMeta, "/v2/versions/loader/" + mc,
               json::array({{{"loader", {{"version", "0.16.9"}}}}}).dump());
    // The loader library names only a Maven base URL; the jar's path comes from its name.
    json libs = json::array(
        {{{"name", "net.fabricmc:fabric-loader:0.16.9"}, {"url", https(kFabricMaven, "/")}}});
    for (const auto& l : extra_libraries) libs.push_back(l);
    net_.serve(kFabricMeta, "/v2/versions/loader/" + mc + "/0.16.9/profile/json",
               json{{"id", "fabric-loader-0.16.9-" + mc},
                    {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                    {"libraries", libs}}
                   .dump(),
               "application/json");
    const std::string path = "/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar";
    // The loader's entry point is a stand-in of ours that then calls the game.
    const std::string jar = read_all(QX_STANDIN_LOADER_JAR);
    net_.serve(kFabricMaven, path, jar);
    // The .sha1 file beside the jar is the digest the loader set checks against.
    net_.serve(kFabricMaven, path + ".sha1", sha1_hex(jar));
  }
  Strings pack_calls;
};

TEST_F(FabricLaunchTest, AFabricLaunchAddsThePackTheCompanionAndTheMarker) {
  serve_version("1.21.11", 1, 0);
  // The game's asm and the loader's newer one share a class-path place.
  const std::string asm_path = "org/ow2/asm/asm/9.7/asm-9.7.jar";
  const std::string asm_jar = empty_zip() + "asm 9.7";
  net_.serve(kFabricMaven, "/" + asm_path, asm_jar);
  net_.serve(kFabricMaven, "/" + asm_path + ".sha1", sha1_hex(asm_jar));
  const std::string game_asm = "org/ow2/asm/asm/9.6/asm-9.6.jar";
  const std::string game_asm_jar = empty_zip() + "asm 9.6";
  net_.serve(kLibs, "/" + game_asm, game_asm_jar);
  version["libraries"].push_back({{"name", "org.ow2.asm:asm:9.6"},
                                  {"downloads",
                                   {{"artifact",
                                     {{"path", game_asm},
                                      {"url", https(kLibs, "/" + game_asm)},
                                      {"sha1", sha1_hex(game_asm_jar)},
                                      {"size", game_asm_jar.size()}}}}}});
  // The version changed after serve_version, so it is published again with its new digest.
  serve_version_file("1.21.11");
  serve_fabric(
      "1.21.11",
      json::array({{{"name", "org.ow2.asm:asm:9.7"}, {"url", https(kFabricMaven, "///")}}}));

  const Status s = launch();
  ASSERT_TRUE(s.ok()) << s.message();
  wait_game_end();
  const stdfs::path game = profile.gameDir;
  EXPECT_EQ(pack_calls, Strings{"prof-1"});
  EXPECT_TRUE(
      logged("[Quarrix] Installed 2 default 1.21.11 optimization mod(s): sodium.jar, "
             "lithium.jar"));
  // The files in place make one line, the other notes their own.
  Strings notes;
  for (const auto& l : log())
    if (l.rfind("[Quarrix] Pack note: ", 0) == 0) notes.push_back(l);
  // Notes ending in "already present" are merged into one line with their count and names; other
  // notes keep a line each.
  EXPECT_EQ(notes, (Strings{"[Quarrix] Pack note: fabric-api already installed",
                            "[Quarrix] Pack note: 2 file(s) already present: iris.jar, "
                            "ferritecore.jar"}));
  bool ready = false, deployed = false;
  for (const auto& l : log()) {
    ready |= l.rfind("[Quarrix] Ready built-in core mod: ", 0) == 0;
    // What the jar is, not features it does not have.
    deployed |= l ==
                "Deployed quarrix-client-mod-1.0.0+1.21.11.jar (the Quarrix companion mod: "
                "metadata only, no in-game features).";
  }
  EXPECT_TRUE(ready);
  EXPECT_TRUE(deployed);
  EXPECT_EQ(read_all(game / ".quarrix-fps-v2"), "v2");
  bool companion = false;
  for (const auto& e : stdfs::directory_iterator(game / "mods"))
    companion |= e.path().extension() == ".jar";
  EXPECT_TRUE(companion);
  const auto r = rows();
  // The pack step reports at progress 16, between the client check at 12 and the libraries at 22.
  EXPECT_NE(
      std::find(r.begin(), r.end(),
                StatusRow{"downloading", "Installing Quarrix 1.21.11 optimization mods...", 16}),
      r.end());
  // Up to "running", progress never goes down (the game's end starts again at 0).
  for (std::size_t i = 1; i < r.size() && r[i - 1].state != "running"; ++i)
    EXPECT_GE(r[i].progress, r[i - 1].progress) << r[i];

  const json record = json::parse(read_all(game / "standin-record.json"));
  // The loader's main class ran first and handed over to the game.
  EXPECT_EQ(record["properties"]["quarrix.standin.loader"], "fabric") << record.dump();
  const std::string root = (dir_.path() / "root").string();
  // The loader's asm 9.7 sits where the game's asm 9.6 was, after lib0; the loader jar follows,
  // and the client jar comes last.
  EXPECT_EQ(record["classPath"].get<std::string>(),
            root + "/libraries/org/example/lib0/1.0/lib0-1.0.jar:" + root + "/libraries/" +
                asm_path + ":" + root +
                "/libraries/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar:" + root +
                "/versions/1.21.11/1.21.11.jar");
}

TEST_F(FabricLaunchTest, CapitalFRunsThePackStepButNotTheLoader) {
  serve_version("1.21.11", 0, 0);
  // Only exact lower-case "fabric" gets the loader; "Fabric" still gets the pack step.
  profile.modLoader = "Fabric";
  LaunchContext ctx = context();
  // An existing marker, whatever its contents, means the configuration files are not written
  // again.
  write_all(ctx.game_dir / ".quarrix-fps-v2", "old");
  ASSERT_TRUE(fabric_additions(ctx, services).ok());
  EXPECT_EQ(pack_calls, Strings{"prof-1"});
  EXPECT_EQ(rows(), (std::vector<StatusRow>{
                        {"downloading", "Installing Quarrix 1.21.11 optimization mods...", 16}}));
  for (const auto& l : log()) EXPECT_EQ(l.find("core mod"), std::string::npos) << l;
  // The marker was present: no configuration files are written.
  EXPECT_EQ(read_all(ctx.game_dir / ".quarrix-fps-v2"), "old");
  EXPECT_FALSE(stdfs::exists(ctx.game_dir / "config"));
  ASSERT_TRUE(prepare_game_files(ctx, services, {}).ok());
  // No request for Fabric metadata: the loader is not used for this profile.
  for (const auto& r : net_.requests()) EXPECT_NE(r.host, kFabricMeta) << r.path;
}

// Without its loader profile the game would start without the loader: a
// stored profile its reader refuses fails the launch with a sentence, and is
// fetched again by the next launch.
TEST_F(FabricLaunchTest, ALoaderProfileItsReaderRefusesFailsTheLaunch) {
  serve_version("1.21.11", 0, 0);
  serve_fabric("1.21.11");
  const std::string id = "fabric-loader-0.16.9-1.21.11";
  const stdfs::path stored = dir_.path() / "root" / "versions" / id / (id + ".json");
  // Over 100,000 bytes of empty objects in the libraries list: too many values for the document's
  // size.
  std::string many_values = R"({"mainClass":"x","libraries":[{})";
  while (many_values.size() < 100'000) many_values += ",{}";
  many_values += "]}";
  const std::string refused = "Cannot read Fabric loader profile " + id + ": ";
  const struct {
    const char* what;
    std::string text;
    std::string failure;  // a prefix when it ends with "*"
  } cases[] = {
      {"nested too deep", std::string(200, '[') + std::string(200, ']'),
       refused + "nested deeper than 127 levels"},
      {"too many values", many_values,
       refused + "too many values for a document of " + std::to_string(many_values.size()) +
           " bytes"},
      {"not JSON", "{\"mainClass\":", refused + "*"},
      {"past its cap", std::string(downloads::kVersionFileCap + 1, ' '),
       refused + id + ".json is larger than the 4096 KiB allowed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::create_directories(stored.parent_path());
    // Written where the launch keeps the loader profile, so the launch reads it instead of
    // fetching it.
    write_all(stored, c.text);
    LaunchContext ctx = context();
    const Status s = prepare_game_files(ctx, services, {});
    ASSERT_FALSE(s.ok());
    if (c.failure.ends_with("*"))
      EXPECT_TRUE(s.message().starts_with(c.failure.substr(0, c.failure.size() - 1)))
          << s.message();
    else
      EXPECT_EQ(s.message(), c.failure);
    // Each refused file is removed.
    EXPECT_FALSE(stdfs::exists(stored));
  }
  net_.clear_log();
  LaunchContext ctx = context();
  const Status again = prepare_game_files(ctx, services, {});
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(ctx.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // After the failures the next launch fetches the loader profile again exactly once and uses it.
  EXPECT_EQ(requests_to(kFabricMeta, "/v2/versions/loader/1.21.11/0.16.9/profile/json"), 1u);
}

// A profile removed while its pack is deployed gets nothing more in its
// folder: the guard the pack places its files under refuses, and neither the
// companion mod nor the performance files follow.
TEST_F(FabricLaunchTest, AProfileRemovedDuringItsPackGetsNothingMoreInItsFolder) {
  serve_version("1.21.11", 0, 0);
  serve_fabric("1.21.11");
  const stdfs::path game = profile.gameDir;
  Strings held;
  std::optional<Status> placed;
  bool wrote = false;
  // The fake pack removes the profile first and only then tries to place a file through the guard
  // it was given.
  services.deploy_pack = [&](const db::ProfileRecord&, const db::PlacementGuard& placement) {
    EXPECT_TRUE(db::remove_profile(*db_, "prof-1").ok());
    held = entries_below(game);
    // The guard refuses because the profile is gone, so the callback never runs.
    placed = placement([&] {
      wrote = true;
      return ok();
    });
    // The guard's text comes back as a pack note, which the launch logs.
    return PackReport{{}, {outcome(*placed)}};
  };
  // After the pack step the launch sees the removal and ends with this text.
  EXPECT_EQ(outcome(launch()), "Profile not found");
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(outcome(*placed), "Profile not found");
  EXPECT_FALSE(wrote);
  EXPECT_NE(held, Strings{});
  // The folder holds what it held at the removal: neither the companion mod nor the marker was
  // written.
  EXPECT_EQ(entries_below(game), held);
  EXPECT_TRUE(logged("[Quarrix] Pack note: Profile not found"));
  // The launch stops before asking for the Fabric loader.
  for (const auto& r : net_.requests()) EXPECT_NE(r.host, kFabricMeta) << r.path;
}

TEST_F(FabricLaunchTest, NoLoaderForTheVersionEndsTheLaunch) {
  serve_version("1.21.11", 0, 0);
  // An empty loader list means no loader exists for this version.
  net_.serve(kFabricMeta, "/v2/versions/loader/1.21.11", "[]");
  LaunchContext ctx = context();
  EXPECT_EQ(prepare_game_files(ctx, services, {}).message(),
            "Fabric is not available for this Minecraft version.");
}

}  // namespace
}  // namespace qx::minecraft
