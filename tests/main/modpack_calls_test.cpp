// "mods_install_modpack", "mods_deploy_quarrix_pack" and the pack deployment
// that "profiles_create" starts, through the running app against the fake
// catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "db/seed.h"
#include "fakenet/modrinth.h"
#include "mods/modpack_fixture.h"
#include "platform/fs.h"
#include "support/app_harness.h"
#include "support/peak_memory.h"

namespace qx {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

// Fixture that installs the fake Modrinth catalogue on the harness's fake network and publishes a
// pack under the slug "sky" before each test body; later tests publish more packs through the same
// catalogue member.
class ModpackCallsTest : public testing::AppHarness {
 protected:
  ModpackCallsTest() {
    catalogue.install(net);
    mods::testing::MrpackSpec spec;
    spec.index = {{"name", "Sky Pack"}, {"dependencies", {{"minecraft", "1.21.11"}}}};
    // pack_file registers the jar with the catalogue so the index entry points at a file it
    // serves; after install the jar must sit at mods/sky.jar holding "sky", which counts as the
    // one mod installed.
    spec.index["files"] = {mods::testing::pack_file(catalogue, "mods/sky.jar", "sky")};
    // Override paths are relative to the new game folder, so config/sky.txt must hold "cfg" after
    // install and counts as the one override extracted.
    spec.overrides = {{"config/sky.txt", "cfg"}};
    mods::testing::publish_pack(catalogue, "sky", mods::testing::build_mrpack(spec));
  }

  // Rewrites the stored settings so installs place game folders under home()/game and take their
  // RAM and Java defaults from here; a failed save aborts only this helper, so callers keep
  // running after it.
  void settings(std::uint32_t ram) {
    auto s = db::get_settings(store());
    s.minecraftRootDir = (home() / "game").string();
    s.defaultRamMb = ram;
    s.defaultJavaPath = "/opt/java/bin/java";
    ASSERT_TRUE(db::save_settings(store(), s).ok());
  }
  // The answer's value is dumped and parsed back into a plain json, so two snapshots of the list
  // compare with == over every field, including activeProfileId.
  json listed() { return json::parse(call("profiles_list")["value"].dump()); }

  fakenet::FakeModrinth catalogue;
};

TEST_F(ModpackCallsTest, InstallStoresTheNewProfileAndMakesItActive) {
  // Each pair is the default RAM set and the ramMb the new profile must get: 2048 gives 3072, so a
  // pack profile gets at least 3072 MB, while 3072 and 6144 pass through unchanged.
  for (auto [ram, want] : {std::pair{2048u, 3072u}, {3072u, 3072u}, {6144u, 6144u}}) {
    settings(ram);
    // The same slug is installed three times in one test, and each install must create another
    // profile rather than replace the last one.
    const auto answer = call("mods_install_modpack", {{"slug", "sky"}, {"title", "Sky"}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const auto& value = answer["value"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : value.items()) keys.push_back(k);
    // The value must carry exactly these three keys and nothing more.
    EXPECT_EQ(keys, (std::vector<std::string>{"modsInstalled", "overridesExtracted", "profile"}));
    EXPECT_EQ(value["modsInstalled"], 1);
    EXPECT_EQ(value["overridesExtracted"], 1);
    const auto& p = value["profile"];
    EXPECT_TRUE(p["id"].get<std::string>().starts_with("pack-"));
    // The name comes from the pack index ("Sky Pack"), not from the "Sky" title passed in the
    // call.
    EXPECT_EQ(p["name"], "Sky Pack");
    EXPECT_EQ(p["kind"], "modded");
    EXPECT_EQ(p["mcVersion"], "1.21.11");
    // Fabric is chosen although the index names only a minecraft dependency, and no loader version
    // is recorded.
    EXPECT_EQ(p["modLoader"], "fabric");
    EXPECT_EQ(p["loaderVersion"], nullptr);
    EXPECT_EQ(p["ramMb"], want) << ram;
    EXPECT_EQ(p["javaPath"], "/opt/java/bin/java");
    EXPECT_EQ(p["jvmArgs"], std::string(db::kDefaultJvmArgs));
    EXPECT_EQ(p["optimizationPreset"], "balanced");
    EXPECT_EQ(p["resolutionWidth"], 1280);
    EXPECT_EQ(p["resolutionHeight"], 720);
    EXPECT_EQ(p["fullscreen"], false);
    const stdfs::path dir = p["gameDir"].get<std::string>();
    // Only the parent folder is fixed; the folder's own name differs per install.
    EXPECT_EQ(dir.parent_path(), home() / "game" / "profiles");
    EXPECT_EQ(fs::read_file(dir / "mods/sky.jar").value_or(""), "sky");
    EXPECT_EQ(fs::read_file(dir / "config/sky.txt").value_or(""), "cfg");

    // The new profile must be both stored and made the active one.
    const json list = listed();
    EXPECT_EQ(list["activeProfileId"], p["id"]);
    bool found = false;
    for (const auto& q : list["profiles"]) found |= q["id"] == p["id"];
    EXPECT_TRUE(found);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // distinct ids
  }
}

TEST_F(ModpackCallsTest, FailureStoresNothingAndKeepsTheActiveProfile) {
  settings(2048);
  const json before = listed();
  const auto answer = call("mods_install_modpack", {{"slug", "missing"}, {"title", "Gone"}});
  EXPECT_EQ(answer["ok"], false);
  // The error names the title "Gone" from the call rather than the slug, together with the version
  // and loader the lookup used.
  EXPECT_EQ(answer["error"], "No Minecraft 1.21.11 Fabric builds found for 'Gone'");
  // Comparing the whole list, active id included, shows that neither a profile nor a change of
  // active profile was stored.
  EXPECT_EQ(listed(), before);
}

// The index's name and the page's title are outside input: the profile's name
// keeps to the bounds of a name the page sends.
TEST_F(ModpackCallsTest, NamesFromThePackAndTheTitleKeepToTheNameBounds) {
  settings(2048);
  std::string noisy, noisy_shown;
  // Repeats one chunk until the name is at least 1 MiB; noisy_shown grows by the part of each
  // chunk expected to survive, so its first 100 characters are the expected name.
  while (noisy.size() < (1u << 20)) {
    noisy += "\x1b[31m\aSky\xe2\x80\xae\n";
    noisy_shown += "[31mSky";
  }
  std::string wide, wide_cut;
  // Each escaped pair is one two-byte UTF-8 sequence: 150 of them make 300 bytes, and the expected
  // 100 make 200 bytes, so the cap counts characters and cuts between sequences, never inside one.
  for (int i = 0; i < 150; ++i) wide += "\xc3\xa9";
  for (int i = 0; i < 100; ++i) wide_cut += "\xc3\xa9";
  // A blank index name falls back to the title, itself cut to 100 characters; no name and a title
  // with nothing printable give "Modpack".
  const struct {
    const char* slug;
    json name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"noisy", noisy, "Noisy", noisy_shown.substr(0, 100)},
      {"wide", wide, "Wide", wide_cut},
      {"blank", " \xe2\x80\xa8\t\xe2\x81\xa6 ", std::string(1 << 20, 'T'), std::string(100, 'T')},
      {"unnamed", nullptr, "\x01\xe2\x80\xae", "Modpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    mods::testing::MrpackSpec spec;
    // A null name leaves the key out of the index instead of writing a null.
    if (!c.name.is_null()) spec.index["name"] = c.name;
    // These packs list no files or dependencies, so the name handling is tested apart from any mod
    // download.
    mods::testing::publish_pack(catalogue, c.slug, mods::testing::build_mrpack(spec));
    const auto answer = call("mods_install_modpack", {{"slug", c.slug}, {"title", c.title}});
    ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer["value"]["profile"]["name"], c.shown);
    bool stored = false;
    const json list = listed();
    for (const auto& q : list["profiles"])
      stored |= q["id"] == answer["value"]["profile"]["id"] && q["name"] == c.shown;
    // The stored record must carry the same bounded name as the answer.
    EXPECT_TRUE(stored);
  }
}

TEST_F(ModpackCallsTest, DeployAnswersTheReportAndWritesTheMarker) {
  // An unknown profile id is refused before any deployment work.
  EXPECT_EQ(call("mods_deploy_quarrix_pack", {{"profileId", "nope"}})["error"],
            "Profile not found");
  // Created as vanilla and switched to fabric straight through the store, not through a call, so
  // the deployment checked is the one this test asks for.
  const json created = json::parse(call("profiles_create", {{"name", "V"},
                                                            {"mcVersion", "1.21.11"},
                                                            {"modLoader", "vanilla"},
                                                            {"kind", "custom"}})["value"]
                                       .dump());
  // If no record matches the created id, p stays default-constructed and the upsert and the call
  // below work on an empty record.
  auto record = db::list_profiles(store());
  db::ProfileRecord p;
  for (auto& r : record)
    if (r.id == created["id"]) p = r;
  p.modLoader = "fabric";
  ASSERT_TRUE(db::upsert_profile(store(), p).ok());
  const auto answer = call("mods_deploy_quarrix_pack", {{"profileId", p.id}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["value"]["installed"][0], "quarrix-client-mod-1.0.0+1.21.11.jar");
  EXPECT_FALSE(answer["value"]["skipped"].empty());  // the fake knows no pack project
  // The marker in the game folder holds "v2" once deployment is done; the last test waits for the
  // same file.
  EXPECT_EQ(fs::read_file(stdfs::path(p.gameDir) / ".quarrix-pack-v2").value_or(""), "v2");
}

// An index within its byte cap listing millions of files is refused whole,
// and reading it grows the process by less than its size (it once grew by
// gigabytes and installed a profile without mods).
TEST_F(ModpackCallsTest, AnIndexOfMillionsOfFilesIsRefused) {
  settings(2048);
  // One empty object, then ",{}" until the text is within 5 bytes of 60 MiB, leaving room for
  // "]}": about 20 million entries, far past the 10000-file limit named in the error.
  std::string index = R"({"name":"Empty","files":[{})";
  while (index.size() + 5 < (60u << 20)) index += ",{}";
  index += "]}";
  mods::testing::MrpackSpec spec;
  spec.index_text = std::move(index);
  // The size is kept before the spec is cleared, as the memory bound below compares against it.
  const std::size_t index_bytes = spec.index_text.size();
  mods::testing::publish_pack(catalogue, "hollow", mods::testing::build_mrpack(spec));
  // Drops the spec's copy of the index before the baseline is read.
  spec = {};
  const json before = listed();

  // The peak is reset and the resident size read just before the call, so the measured growth
  // covers only this install.
  testing::reset_peak();
  const std::uint64_t rss = testing::status_bytes("VmRSS");
  const auto answer = call("mods_install_modpack", {{"slug", "hollow"}, {"title", "Hollow"}});
  const std::uint64_t growth = testing::peak_growth(rss);
  // Compared as whole text, so the answer may carry no other key beside the error.
  EXPECT_EQ(answer.dump(),
            R"({"ok":false,"error":"Invalid .mrpack: modrinth.index.json lists more than 10000 )"
            R"(files."})");
  EXPECT_EQ(listed(), before);
  // Read as it is parsed, the index is never held whole.
  EXPECT_LT(growth, index_bytes) << "grew by " << (growth >> 20) << " MiB";
}

// A version list at the answer's cap, the pack's build first and then a mass
// of short objects, installs the pack, and reading it grows the process by a
// small multiple of its size (read whole as a tree, it grew it by 250 MiB).
TEST_F(ModpackCallsTest, AVersionListAtItsCapIsReadKeepingOnlyWhatTheInstallUses) {
  settings(2048);
  mods::testing::MrpackSpec spec;
  spec.index = {{"name", "Wide Pack"}, {"dependencies", {{"minecraft", "1.21.11"}}}};
  // publish_pack answers with the build's version object, which opens the hand-made list so the
  // install finds its build first.
  const json build =
      mods::testing::publish_pack(catalogue, "wide", mods::testing::build_mrpack(spec));
  const std::size_t cap = 16u << 20;
  const std::string filler = R"(,{"changelog":"a short changelog"})";
  std::string list = "[" + build.dump();
  while (list.size() + filler.size() + 1 <= cap) list += filler;
  // The route captures a shared pointer to one finished body; clearing list then frees the
  // builder's text before measuring.
  const auto body = std::make_shared<const std::string>(list + "]");
  list = {};
  net.route(fakenet::kModrinthApiHost, "/v2/project/wide/version", [body](const fakenet::Request&) {
    return fakenet::Reply::bytes(body, "application/json");
  });

  testing::reset_peak();
  const std::uint64_t rss = testing::status_bytes("VmRSS");
  const auto answer = call("mods_install_modpack", {{"slug", "wide"}, {"title", "Wide"}});
  const std::uint64_t growth = testing::peak_growth(rss);
  ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 300);
  EXPECT_EQ(answer["value"]["profile"]["name"], "Wide Pack");
  // Eight times the cap is 128 MiB.
  EXPECT_LT(growth, 8 * cap) << "grew by " << (growth >> 20) << " MiB";
}

// The new profile answers at once; its pack deployment follows in the background.
TEST_F(ModpackCallsTest, CreatingAFabricProfileStartsTheDeployment) {
  const auto answer =
      call("profiles_create",
           {{"name", "F"}, {"mcVersion", "1.21.11"}, {"modLoader", "fabric"}, {"kind", "custom"}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  // The path comes from the answer, which arrives before deployment ends, so the test must wait
  // for the marker.
  const stdfs::path marker =
      stdfs::path(answer["value"]["gameDir"].get<std::string>()) / ".quarrix-pack-v2";
  // Polls every 20 ms for at most 60 s; on timeout the assertion below fails rather than the test
  // hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stdfs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(stdfs::exists(marker));
  // The background deployment must have asked the catalogue for sodium's version list.
  bool asked = false;
  for (const auto& r : net.requests())
    asked |= r.host == fakenet::kModrinthApiHost && r.path == "/v2/project/sodium/version";
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace qx
