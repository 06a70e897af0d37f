/*
 * Tests for the optimization pack deploy. The pure helpers for jar-name matching, token splitting
 * and the preset/CPU mod list are called directly. The deploy itself runs through the PackNet
 * fixture against the fake Modrinth catalogue. Most network tests replace options_.installer with
 * a lambda, so only the core-mod steps and the companion and config writes reach the fake server;
 * the rest use the real installer with entries added through core() or add_pack_projects(). The
 * .quarrix-pack-v2 marker in the game dir decides whether a deploy without force runs the mod
 * list. The last test reruns this binary as a child with a zero process limit, which forces the
 * deploy onto its calling thread.
 */
#include "mods/optimization_pack.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "fakenet/modrinth.h"
#include "modrinth_fixture.h"
#include "platform/digest.h"
#include "platform/process/capture.h"
#include "support/temp_dir.h"

namespace qx::mods {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

// The companion jar name. Tests expect it as the first entry of report.installed and as a file
// under mods/.
const char* kCompanion = "quarrix-client-mod-1.0.0+1.21.11.jar";

using qx::testing::read_all;
// Creates the missing parent directories so tests can seed files under mods/ or config/ before the
// deploy has made them. An existing file is truncated.
void write(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(PackPieces, MatchCoreModJar) {
  // A name matches only if it has a version token after the mod's name and ends in a lowercase
  // ".jar". A "fabric" token after the name is passed over, and the name itself matches in any
  // letter case. So "sodium.jar", "sodium-extra.jar", ".JAR" and ".jar.disabled" all fail, and
  // "sodium-extras" is not read as "sodium-extra".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"sodium-fabric-0.6.13+mc1.21.11.jar", "sodium"},
      {"sodium-extra-0.6.0+mc1.21.4.jar", "sodium-extra"},
      {"reeses-sodium-options-fabric-1.8.3+mc1.21.4.jar", "reeses-sodium-options"},
      {"fabric-api-0.119.2+1.21.11.jar", "fabric-api"},
      {"Sodium-MC1.21.jar", "sodium"},
      {"SODIUM-FABRIC-1.jar", "sodium"},
      {"sodium--fabric..1.jar", "sodium"},
      {"sodium-extra.jar", std::nullopt},
      {"sodium.jar", std::nullopt},
      {"sodium-fabric-0.6.13.jar.disabled", std::nullopt},
      {"sodium-fabric-0.6.13.JAR", std::nullopt},
      {"sodium-extras-1.0.jar", std::nullopt},
      {"lithium-fabric-0.15.jar", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(match_core_mod_jar(name), want) << name;
  // '+', '-' and '.' all split. The empty tokens that come from leading, trailing or doubled
  // separators are dropped, so "+a--b.c+" gives a, b, c and "-.+" gives nothing.
  EXPECT_EQ(split_jar_name_tokens("+a--b.c+"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split_jar_name_tokens("-.+").empty());
}

TEST(PackPieces, C2meRule) {
  struct Case {
    const char* preset;
    std::uint32_t cpus;
    bool c2me;
  };
  // "competitive" gains c2me-fabric at 6 CPUs but not at 5. An exact "low-end" or an empty preset
  // leaves it out even at 16 CPUs, while "Low-End" gets it, so that preset check is
  // case-sensitive.
  const Case cases[] = {{"competitive", 6, true},  {"competitive", 5, false},
                        {"competitive", 4, false}, {"low-end", 16, false},
                        {"", 16, false},           {"Low-End", 16, true}};
  for (const auto& c : cases) {
    auto list = pack_mod_list(c.preset, c.cpus);
    // The base list has 15 entries and c2me makes 16. fabric-api always comes first, and
    // c2me-fabric is appended last.
    ASSERT_EQ(list.size(), c.c2me ? 16u : 15u) << c.preset << " " << c.cpus;
    EXPECT_EQ(list.front(), "fabric-api");
    if (c.c2me) {
      EXPECT_EQ(list.back(), "c2me-fabric");
    }
  }
}

class PackNet : public testing::ModrinthNetTest {
 protected:
  // Starts from a "competitive" profile with 8 CPUs, so the default list includes c2me-fabric. The
  // manifest URL uses an .invalid host that only the fake server answers, and the log lambda
  // discards all output.
  PackNet() {
    profile_.id = "p1";
    profile_.mcVersion = "1.21.11";
    profile_.modLoader = "fabric";
    profile_.optimizationPreset = "competitive";
    profile_.gameDir = dir_.path().string();
    options_.install.log = [](std::string_view) {};
    options_.install.manifest_url = "https://launchermeta.invalid/none.json";
    options_.cpu_count = 8;
  }

  // A core mod with one stable release whose file is `file`; answers its SHA-1.
  std::string core(const std::string& id, const std::string& slug, const std::string& file) {
    // The project and its single release are matched by 1.21.11 and fabric, the values that
    // ensure_stable_core_jar sends in its query.
    catalogue_.add_project({{"project_id", id}, {"slug", slug}, {"project_type", "mod"}});
    json v =
        catalogue_.add_version({{"id", id + "-v"},
                                {"project_id", id},
                                {"version_type", "release"},
                                {"game_versions", {"1.21.11"}},
                                {"loaders", {"fabric"}},
                                {"date_published", "2025-01-01T00:00:00Z"},
                                {"files", {{{"filename", file}, {"content", file + " bytes"}}}}});
    // The fake computes the hash from the "content" given above. A test that writes file + "
    // bytes" to disk therefore has a jar that passes SHA-1 verification.
    return v["files"][0]["hashes"]["sha1"].get<std::string>();
  }

  std::size_t api_requests() const { return targets(fakenet::kModrinthApiHost).size(); }

  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
  PackOptions options_;
};

TEST_F(PackNet, LoaderGateTouchesNothing) {
  // The loader must be exactly "fabric". Other letter case and trailing whitespace are both
  // rejected.
  for (const char* loader : {"vanilla", "Fabric", "fabric "}) {
    profile_.modLoader = loader;
    auto report = deploy_optimization_pack(engine_, profile_, true, options_);
    EXPECT_TRUE(report.installed.empty() && report.skipped.empty()) << loader;
  }
  // The game dir stays empty and no request is made, so the gate comes before the companion and
  // config writes as well.
  EXPECT_TRUE(stdfs::is_empty(dir_.path()));
  EXPECT_EQ(net_.request_count(), 0u);
}

TEST_F(PackNet, MarkerWithoutForceOnlyRedeploysCompanionAndConfigs) {
  write(dir_.path() / ".quarrix-pack-v2", "old");
  // Without force, a present marker skips the whole mod list. The companion jar and the
  // sodium-options config are still written again, and the marker's contents are left as they
  // were.
  auto report = deploy_optimization_pack(engine_, profile_, false, options_);
  EXPECT_EQ(report.installed, std::vector<std::string>{kCompanion});
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(read_all(dir_.path() / ".quarrix-pack-v2"), "old");
  EXPECT_TRUE(stdfs::exists(dir_.path() / "config" / "sodium-options.json"));
  EXPECT_TRUE(stdfs::exists(dir_.path() / "mods" / kCompanion));
}

// Installs run at most six at a time, a new one as soon as one finishes, and
// the results are taken in finishing order.
TEST_F(PackNet, SixInstallsInFlightAndC2meRule) {
  for (std::uint32_t cpus : {6u, 5u}) {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t in_flight = 0, peak = 0, started = 0;
    std::vector<std::string> order;
    options_.cpu_count = cpus;
    // c2me-fabric raises the list to 16 only at 6 or more CPUs.
    const std::size_t total = cpus >= 6 ? 16 : 15;
    options_.installer = [&](const db::ProfileRecord&,
                             std::string_view slug) -> Result<InstallReport> {
      std::unique_lock lock(mu);
      order.emplace_back(slug);
      ++started;
      peak = std::max(peak, ++in_flight);
      cv.notify_all();
      // Hold the first six until all six are in flight.
      cv.wait(lock, [&] { return started >= std::min<std::size_t>(6, total) || started > 6; });
      --in_flight;
      // A failing install must be dropped from report.installed and must not stop the others.
      if (slug == "lithium") return err("no build");
      return InstallReport{{std::string(slug) + ".jar"}, {}};
    };
    // The marker left by the previous pass would make this deploy without force skip the list.
    stdfs::remove(dir_.path() / ".quarrix-pack-v2");
    auto report = deploy_optimization_pack(engine_, profile_, false, options_);
    EXPECT_EQ(peak, 6u);
    ASSERT_EQ(order.size(), total);
    EXPECT_EQ(std::count(order.begin(), order.end(), "c2me-fabric"), cpus >= 6 ? 1 : 0);
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), total);
    EXPECT_EQ(report.installed.front(), kCompanion);
    // Companion plus total - 1 successful installs, which is exactly total entries.
    EXPECT_EQ(report.installed.size(), total);  // companion + all but lithium
    EXPECT_EQ(std::count(report.installed.begin(), report.installed.end(), "lithium.jar"), 0);
    // The core steps ran (the fake knows none of the core mods).
    EXPECT_EQ(std::count_if(
                  report.skipped.begin(), report.skipped.end(),
                  [](const std::string& s) { return s.starts_with("Could not resolve stable "); }),
              4);
    // The marker is written with the content "v2" once the list has run.
    EXPECT_EQ(read_all(dir_.path() / ".quarrix-pack-v2"), "v2");
  }
}

// A profile removed before or during its deploy: nothing is written once the
// placement guard refuses, and the deploy says why.
TEST_F(PackNet, NothingMoreLandsOnceThePlacementGuardRefuses) {
  // Atomic, because the installer may be called from worker threads.
  std::atomic<std::size_t> installs = 0;
  options_.installer = [&](const db::ProfileRecord&, std::string_view) -> Result<InstallReport> {
    ++installs;
    return InstallReport{};
  };
  // With 0 the guard refuses the very first placement. With 1 the companion and config placement
  // goes through and the next placement is refused.
  for (const std::size_t allowed : {0u, 1u}) {
    SCOPED_TRACE(allowed);
    // A fresh counter each pass. The lambda captures the shared_ptr by value, so every copy of
    // options_.install.placement counts on the same guard.
    auto guards = std::make_shared<std::atomic<std::size_t>>(0);
    options_.install.placement = [=](const std::function<Status()>& place) -> Status {
      // Returns the error without calling place, so nothing of that step reaches the disk.
      if (++*guards > allowed) return err("Profile not found");
      return place();
    };
    // Clears what the previous pass wrote, so the existence checks below only see this deploy's
    // files.
    stdfs::remove_all(dir_.path() / "mods");
    stdfs::remove_all(dir_.path() / "config");
    const auto report = deploy_optimization_pack(engine_, profile_, true, options_);
    // The refusal appears once, as the only note. It also stops every install, every request and
    // the marker write.
    EXPECT_EQ(report.skipped, std::vector<std::string>{"Profile not found"});
    EXPECT_EQ(installs, 0u);
    EXPECT_EQ(net_.request_count(), 0u);
    EXPECT_FALSE(stdfs::exists(dir_.path() / ".quarrix-pack-v2"));
    // Allowed at the start: the companion and the configs were written then.
    EXPECT_EQ(report.installed,
              allowed ? std::vector<std::string>{kCompanion} : std::vector<std::string>{});
    EXPECT_EQ(stdfs::exists(dir_.path() / "mods" / kCompanion), allowed == 1);
    EXPECT_EQ(stdfs::exists(dir_.path() / "config"), allowed == 1);
  }
}

TEST_F(PackNet, EveryInstallFailingStillWritesTheMarker) {
  // A disabled copy of the companion already exists. With it present the deploy reports no
  // installed companion.
  write(dir_.path() / "mods" / (std::string(kCompanion) + ".disabled"), "off");
  options_.installer = [](const db::ProfileRecord&, std::string_view) -> Result<InstallReport> {
    return err("down");
  };
  auto report = deploy_optimization_pack(engine_, profile_, false, options_);
  EXPECT_TRUE(report.installed.empty());
  // The four entries match the four core-step notes. The failed installs add none here.
  ASSERT_EQ(report.skipped.size(), 4u);
  // The marker is written even though every install failed, so a later deploy without force will
  // not retry them.
  EXPECT_EQ(read_all(dir_.path() / ".quarrix-pack-v2"), "v2");
  // With force the list runs again although the marker is there.
  report = deploy_optimization_pack(engine_, profile_, true, options_);
  EXPECT_EQ(report.skipped.size(), 4u);
}

TEST_F(PackNet, StableCoreJarRemovesOnlyOutdatedJarsOfItsMod) {
  const auto mods = dir_.path() / "mods";
  // Its digest matches the catalogue entry because of the content written below.
  const std::string stable = "sodium-fabric-0.6.13+mc1.21.11.jar";
  core("AANobbMI", "sodium", stable);
  write(mods / "sodium-fabric-0.5.8+mc1.20.1.jar", "old");
  write(mods / stable, stable + " bytes");
  // This belongs to the separate sodium-extra core mod and must not be taken for an outdated
  // sodium jar.
  write(mods / "sodium-extra-0.6.0+mc1.21.4.jar", "extra");
  write(mods / "sodium-fabric-0.5.0.jar.disabled", "off");
  // A directory with a jar-like name is not a file and is left alone.
  stdfs::create_directories(mods / "sodium-fabric-0.4.0+mc1.19.jar");
  std::vector<std::string> skipped;
  ensure_stable_core_jar(engine_, profile_, mods, "sodium", skipped);
  EXPECT_EQ(skipped, std::vector<std::string>{"Removed outdated sodium jar "
                                              "'sodium-fabric-0.5.8+mc1.20.1.jar'; using stable "
                                              "'sodium-fabric-0.6.13+mc1.21.11.jar'."});
  EXPECT_FALSE(stdfs::exists(mods / "sodium-fabric-0.5.8+mc1.20.1.jar"));
  for (const char* kept : {"sodium-fabric-0.6.13+mc1.21.11.jar", "sodium-extra-0.6.0+mc1.21.4.jar",
                           "sodium-fabric-0.5.0.jar.disabled", "sodium-fabric-0.4.0+mc1.19.jar"})
    EXPECT_TRUE(stdfs::exists(mods / kept)) << kept;
  // A single API query carries the game version and loader as URL-encoded JSON arrays.
  EXPECT_EQ(targets(fakenet::kModrinthApiHost),
            std::vector<std::string>{"/v2/project/sodium/version?game_versions=%5B%221.21.11%22%5D"
                                     "&loaders=%5B%22fabric%22%5D"});

  // The stable file under another letter case is kept; a wrong digest keeps everything.
  skipped.clear();
  // The upper-case name, including ".JAR", no longer matches the stable file. It counts as
  // missing, so no jar is removed, and the renamed file itself survives.
  stdfs::rename(mods / stable, mods / "SODIUM-FABRIC-0.6.13+MC1.21.11.JAR");
  write(mods / "sodium-fabric-0.5.8+mc1.20.1.jar", "old");
  ensure_stable_core_jar(engine_, profile_, mods, "sodium", skipped);
  EXPECT_EQ(skipped, std::vector<std::string>{
                         "Stable sodium jar 'sodium-fabric-0.6.13+mc1.21.11.jar' is missing or "
                         "failed SHA-1 verification; existing jars kept."});
  EXPECT_TRUE(stdfs::exists(mods / "sodium-fabric-0.5.8+mc1.20.1.jar"));
}

TEST_F(PackNet, StableBuildResolveNotes) {
  const auto mods = dir_.path() / "mods";
  stdfs::create_directories(mods);
  struct Case {
    const char* slug;
    std::function<void()> arrange;
    std::string note;
  };
  const Case cases[] = {
      {"sodium", [] {},
       "Could not resolve stable sodium build: Modrinth query for 'sodium' failed with HTTP 404 "
       "Not Found"},
      {"sodium-extra",
       [&] {
         // Answers with a JSON object where a list of versions is expected. The query succeeds,
         // but no stable build is found in it.
         net_.route(fakenet::kModrinthApiHost, "/v2/project/sodium-extra/version",
                    [](const fakenet::Request&) {
                      return fakenet::Reply::json({{"a", 1}});
                    });
       },
       "Could not resolve stable sodium-extra build: No stable exact-1.21.11 build for "
       "'sodium-extra'"},
      {"fabric-api",
       [&] {
         net_.route(fakenet::kModrinthApiHost, "/v2/project/fabric-api/version",
                    [](const fakenet::Request&) {
                      fakenet::Reply r = fakenet::Reply::json(json::array());
                      // A status with no standard reason phrase appears in the note as "<unknown
                      // status code>".
                      r.status = 599;
                      return r;
                    });
       },
       "Could not resolve stable fabric-api build: Modrinth query for 'fabric-api' failed with "
       "HTTP 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    c.arrange();
    // A fresh vector each case shows that every call adds exactly one note.
    std::vector<std::string> skipped;
    ensure_stable_core_jar(engine_, profile_, mods, c.slug, skipped);
    EXPECT_EQ(skipped, std::vector<std::string>{c.note});
  }
}

// A core mod whose install failed still has its outdated jars removed when
// its stable jar is present.
TEST_F(PackNet, CoreStepRunsAfterAFailedInstall) {
  const auto mods = dir_.path() / "mods";
  const std::string stable = "fabric-api-0.119.2+1.21.11.jar";
  core("P7dR8mSH", "fabric-api", stable);
  write(mods / stable, stable + " bytes");
  write(mods / "fabric-api-0.100.0+1.21.4.jar", "old");
  // Every install fails, yet the core step that follows still removes the outdated fabric-api jar,
  // because the verified stable jar is on disk.
  options_.installer = [](const db::ProfileRecord&, std::string_view) -> Result<InstallReport> {
    return err("down");
  };
  auto report = deploy_optimization_pack(engine_, profile_, true, options_);
  EXPECT_FALSE(stdfs::exists(mods / "fabric-api-0.100.0+1.21.4.jar"));
  EXPECT_EQ(std::count(report.skipped.begin(), report.skipped.end(),
                       "Removed outdated fabric-api jar 'fabric-api-0.100.0+1.21.4.jar'; using "
                       "stable 'fabric-api-0.119.2+1.21.11.jar'."),
            1);
}

// Three deploys of one profile at once through the real installer all finish.
TEST_F(PackNet, ConcurrentDeploysOfOneProfileFinish) {
  // Only these two core mods exist in the catalogue. The real installer can fetch just these two
  // and gets failures for the rest.
  core("P7dR8mSH", "fabric-api", "fabric-api.jar");
  core("AANobbMI", "sodium", "sodium.jar");
  std::vector<std::jthread> runs;
  std::mutex mu;
  std::vector<InstallReport> reports;
  for (int i = 0; i < 3; ++i)
    runs.emplace_back([&] {
      auto r = deploy_optimization_pack(engine_, profile_, true, options_);
      std::lock_guard lock(mu);
      reports.push_back(std::move(r));
    });
  // Destroying the jthreads joins all three deploys before the reports are checked.
  runs.clear();
  ASSERT_EQ(reports.size(), 3u);
  // The file contents must equal the catalogue bytes exactly, so concurrent writes of the same jar
  // must not leave it truncated or mixed.
  EXPECT_EQ(read_all(dir_.path() / "mods" / "sodium.jar"), "sodium.jar bytes");
  EXPECT_EQ(read_all(dir_.path() / "mods" / "fabric-api.jar"), "fabric-api.jar bytes");
  EXPECT_EQ(read_all(dir_.path() / ".quarrix-pack-v2"), "v2");
}

// The real installer against the 16 pack projects of the fake catalogue.
TEST_F(PackNet, InstallsThePackAndHoldsCoreModsOnStableBuilds) {
  // The first pass must remove the outdated sodium jar by placing the stable build.
  catalogue_.add_pack_projects();
  const auto mods = dir_.path() / "mods";
  write(mods / "sodium-fabric-0.5.8+mc1.20.1.jar", "old");
  for (std::uint32_t cpus : {6u, 5u}) {
    options_.cpu_count = cpus;
    // The request log is cleared so each pass counts only its own queries.
    net_.clear_log();
    auto report = deploy_optimization_pack(engine_, profile_, true, options_);
    const std::size_t installs = cpus >= 6 ? 16 : 15;
    std::size_t version_queries = 0;
    for (const auto& t : targets(fakenet::kModrinthApiHost))
      version_queries += t.find("/version?") != std::string::npos;
    // At least one query per install, plus the four core queries.
    EXPECT_GE(version_queries, installs + 4) << cpus;
    // The game's version manifest once for the whole pack, not once per mod.
    EXPECT_EQ(targets("launchermeta.invalid").size(), 1u) << cpus;
    EXPECT_EQ(report.installed.front(), kCompanion);
    bool asked_c2me = false;
    for (const auto& t : targets(fakenet::kModrinthApiHost))
      asked_c2me |= t.starts_with("/v2/project/c2me-fabric/");
    EXPECT_EQ(asked_c2me, cpus >= 6);
    if (cpus >= 6) {
      // The file name comes from the fake catalogue's naming of pack projects.
      EXPECT_TRUE(stdfs::exists(mods / "c2me-fabric-fabric-1.0.0+mc1.21.11.jar"));
    }
    EXPECT_TRUE(stdfs::exists(mods / "threadtweak-fabric-1.0.0+mc1.21.11.jar"));
    EXPECT_FALSE(stdfs::exists(mods / "sodium-fabric-0.5.8+mc1.20.1.jar"));
    EXPECT_EQ(read_all(dir_.path() / ".quarrix-pack-v2"), "v2");
  }
}

// The child side of the test below: deploys with no thread to spare.
TEST(PackChild, DISABLED_DeploysWithoutThreads) {
  // Root may start threads past any limit; another user may not.
  if (::getuid() == 0) {
    // Drops to non-root ids, so the process limit set below also binds this process.
    ASSERT_EQ(::setresuid(65534, 65534, 65534), 0);
  }
  const char* dir = std::getenv("QX_PACK_DIR");
  ASSERT_NE(dir, nullptr);
  http::Engine engine;  // its thread starts before the limit
  const rlimit none{0, 0};
  // A zero RLIMIT_NPROC makes every later thread start fail, and the next line confirms that
  // std::thread throws.
  ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
  ASSERT_THROW(std::thread([] {}), std::system_error);
  db::ProfileRecord profile;
  profile.modLoader = "fabric";
  profile.mcVersion = "1.21.11";
  profile.gameDir = dir;
  PackOptions options;
  // Four CPUs and an empty preset make the list equal pack_mod_list("", 4). That gives the
  // expected size below, with 1 added for the companion.
  options.cpu_count = 4;
  options.installer = [](const db::ProfileRecord&, std::string_view slug) -> Result<InstallReport> {
    return InstallReport{{std::string(slug) + ".jar"}, {}};
  };
  const InstallReport report = deploy_optimization_pack(engine, profile, true, options);
  // Every mod of the list was installed, on the calling thread.
  EXPECT_EQ(report.installed.size(), 1u + pack_mod_list("", 4).size());
}

// A deploy never fails: when no worker thread can be started, the calling
// thread installs the pack itself instead of the error escaping.
TEST(PackPieces, NoThreadToSpareStillDeploys) {
  qx::testing::TempDir dir;
  // Opens the directory to all users, so the child can still write there after dropping root.
  stdfs::permissions(dir.path(), stdfs::perms::all);
  process::SpawnOptions options;
  // Reruns this same binary, filtered to the disabled child test, with the game dir passed through
  // QX_PACK_DIR.
  options.argv = {stdfs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=PackChild.DISABLED_DeploysWithoutThreads",
                  "--gtest_also_run_disabled_tests"};
  options.env = process::environment_with({"QX_PACK_DIR=" + dir.path().string()});
  auto run = process::run_capture(options, std::chrono::seconds(120));
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_TRUE(run->status.success()) << run->out << run->err;
  // Checks that exactly one test ran. A filter that matched nothing would also exit successfully.
  EXPECT_NE(run->out.find("[  PASSED  ] 1 test"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace qx::mods
