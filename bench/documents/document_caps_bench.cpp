// Memory of reading each capped document at its worst: the version file and
// the asset index read back from disk, the store at start-up and the stored
// tokens (a removal, as "accounts_remove" does), each at its cap in the shapes
// that make its reader keep the most its bound admits, and in the shapes that
// once grew the back end by gigabytes (now refused), beside a real-sized one;
// and the catalogue's version list at its 16 MiB cap. Each read runs in a
// child process whose peak resident set is reset first; the figure is the
// growth of that peak (target: at most 256 MB for every document).
//
//   document_caps_bench

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/child_figures.h"
#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "db/hud_layout.h"
#include "db/store_data.h"
#include "downloads/json_fetch.h"
#include "downloads/transfer_limits.h"
#include "minecraft/launch/launch_download_sets.h"
#include "mods/catalogue_builds.h"
#include "platform/fs.h"
#include "platform/json/parse.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using qx::bench::Figures;

constexpr double kTargetMb = 256.0;

// `head`, then `item` with commas until the closing `tail` would pass `size`.
std::string filled(std::string head, std::string_view item, std::string_view tail,
                   std::size_t size) {
  head.reserve(size);
  bool first = true;
  while (head.size() + item.size() + 1 + tail.size() <= size) {
    if (!first) head += ',';
    head += item;
    first = false;
  }
  return head + std::string(tail);
}

std::string hex40(std::size_t n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040zx", n);
  return buf;
}

void write_or_die(const stdfs::path& path, const std::string& bytes) {
  if (!qx::fs::create_dirs(path.parent_path()).ok() || !qx::fs::write_file(path, bytes).ok()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

struct Doc {
  std::string name;
  std::string text;
};

// ---- the version file -------------------------------------------------------

Doc real_version_file() {
  json libs = json::array();
  for (int i = 0; i < 70; ++i) {
    const std::string path = "org/example/lib" + std::to_string(i) + "/1.0/lib-1.0.jar";
    libs.push_back({{"name", "org.example:lib" + std::to_string(i) + ":1.0"},
                    {"downloads",
                     {{"artifact",
                       {{"path", path},
                        {"sha1", hex40(i)},
                        {"size", 123456},
                        {"url", "https://libraries.minecraft.net/" + path}}}}},
                    {"rules", json::array({{{"action", "allow"}, {"os", {{"name", "linux"}}}}})}});
  }
  const json version = {
      {"id", "1.21.11"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"assetIndex",
       {{"id", "29"}, {"sha1", hex40(1)}, {"size", 456789}, {"url", "https://x/29.json"}}},
      {"downloads", {{"client", {{"sha1", hex40(2)}, {"size", 28000000}, {"url", "https://c"}}}}},
      {"libraries", libs}};
  return {"real (70 libraries)", version.dump(2)};
}

std::vector<Doc> worst_version_files() {
  const std::size_t cap = qx::downloads::kVersionFileCap;
  return {{"small numbers at the cap", filled("[", "10", "]", cap)},
          {"short texts at the cap", filled("[", R"("abcdefghijklmnop")", "]", cap)},
          {"empty objects at the cap (refused)", filled("[", "{}", "]", cap)}};
}

// ---- the asset index --------------------------------------------------------

std::string index_entries(std::size_t count, std::size_t size_cap) {
  std::string text = R"({"objects":{)";
  for (std::size_t i = 0; i < count; ++i) {
    std::string entry = (i > 0 ? "," : "") + std::string(R"("minecraft/sounds/a)") +
                        std::to_string(i) + R"(.ogg":{"hash":")" + hex40(i) + R"(","size":12345})";
    if (text.size() + entry.size() + 2 > size_cap) break;
    text += entry;
  }
  return text + "}}";
}

Doc real_asset_index() {
  return {"real (4,000 objects)", index_entries(4000, SIZE_MAX)};
}

std::vector<Doc> worst_asset_indexes() {
  const std::size_t cap = qx::downloads::kAssetIndexCap;
  return {
      {"most objects at the cap", index_entries(SIZE_MAX, cap)},
      {"small numbers at the cap", filled(R"({"objects":{},"x":[)", "10", "]}", cap)},
      {"empty objects at the cap (refused)", filled(R"({"objects":{},"x":[)", "{}", "]}", cap)}};
}

// ---- the store --------------------------------------------------------------

qx::db::ProfileRecord profile(int i, json layout) {
  qx::db::ProfileRecord p;
  p.id = "prof-" + std::to_string(i);
  p.name = "Profile " + std::to_string(i);
  p.kind = "custom";
  p.mcVersion = "1.21.11";
  p.modLoader = "fabric";
  p.ramMb = 4096;
  p.jvmArgs = "-XX:+UseG1GC";
  p.optimizationPreset = "balanced";
  p.hudLayout = std::move(layout);
  p.gameDir = "/home/player/.quarrix-client/profiles/p" + std::to_string(i);
  p.resolutionWidth = 1280;
  p.resolutionHeight = 720;
  p.createdAt = "2025-01-01T00:00:00Z";
  return p;
}

Doc real_store() {
  qx::db::StoreData d;
  for (int i = 0; i < 20; ++i) d.profiles.push_back(profile(i, qx::db::default_hud_layout()));
  d.kv["settings"] = R"({"minecraftRootDir":"/home/player/.quarrix-client"})";
  return {"real (20 profiles)", qx::db::store_data_to_file_text(d)};
}

std::vector<Doc> worst_stores() {
  const std::uint64_t cap = qx::db::kStoreFileCap;
  std::vector<Doc> docs;
  // Small numbers spaced out until the tree's estimate meets the budget.
  for (std::size_t spaces = 1;; ++spaces) {
    std::string item = "10" + std::string(spaces, ' ');
    std::string text = filled(R"({"accounts":[],"profiles":[],"kv":{},"x":[)", item, "]}", cap);
    if (qx::json::within_own_file_bound(text, cap)) {
      docs.push_back({"small numbers at its bound", std::move(text)});
      break;
    }
  }
  // As many profiles as its bound takes, each with the largest layout the
  // page may save, written as the store writes them.
  qx::db::StoreData d;
  const json largest = {{"x", std::vector<int>(8190, 0)}};
  std::string text = qx::db::store_data_to_file_text(d);
  for (int i = 0;; ++i) {
    d.profiles.push_back(profile(i, largest));
    std::string more = qx::db::store_data_to_file_text(d);
    if (!qx::json::within_own_file_bound(more, cap)) break;
    text = std::move(more);
  }
  docs.push_back({"largest layouts at its bound (" + std::to_string(d.profiles.size() - 1) + ")",
                  std::move(text)});
  docs.push_back({"16 MB of empty objects (set aside)",
                  filled(R"({"accounts":[],"profiles":[],"kv":{},"x":[)", "{}", "]}", 16u << 20)});
  return docs;
}

// ---- the stored tokens -------------------------------------------------------

const std::string kTokenRecord = R"({"ms_access_token":")" + std::string(1800, 'a') +
                                 R"(","ms_refresh_token":")" + std::string(500, 'r') +
                                 R"(","mc_access_token":")" + std::string(600, 'm') +
                                 R"(","expires_at":1700000000)";

Doc real_tokens() {
  std::string text = "{";
  for (int i = 0; i < 5; ++i)
    text += (i > 0 ? ",\"" : "\"") + std::string("ms_") + std::to_string(i) + "\":" + kTokenRecord +
            "}";
  return {"real (5 accounts)", text + "}"};
}

std::vector<Doc> worst_tokens() {
  const std::uint64_t cap = qx::auth::kTokenTextCap;
  std::vector<Doc> docs;
  for (std::size_t spaces = 1;; ++spaces) {
    std::string text = filled(R"({"ms_0":)" + kTokenRecord + R"(,"later":[)",
                              "10" + std::string(spaces, ' '), "]}}", cap);
    if (qx::json::within_own_file_bound(text, cap)) {
      docs.push_back({"small numbers at its bound", std::move(text)});
      break;
    }
  }
  docs.push_back({"16 MB of empty objects (refused)",
                  filled(R"({"ms_0":)" + kTokenRecord + R"(,"later":[)", "{}", "]}}", 16u << 20)});
  return docs;
}

// ---- the catalogue's version list --------------------------------------------

constexpr std::size_t kCatalogueAnswerCap = 16u << 20;

std::string catalogue_build(std::size_t i, std::size_t games) {
  std::string list;
  for (std::size_t g = 0; g < games; ++g)
    list += (g > 0 ? ",\"1.21." : "\"1.21.") + std::to_string(g) + "\"";
  return R"({"id":"v)" + std::to_string(i) +
         R"(","project_id":"AABBCCDD","version_type":"release","date_published":"2025-01-01",)"
         R"("changelog":")" +
         std::string(2000, 'c') + R"(","game_versions":[)" + list +
         R"(],"loaders":["fabric"],"dependencies":[{"dependency_type":"required","project_id":"P"}],)"
         R"("files":[{"url":"https://cdn.modrinth.com/data/A/versions/B/mod.jar","filename":"mod.jar",)"
         R"("primary":true,"hashes":{"sha1":")" +
         hex40(i) + R"(","sha512":")" + std::string(128, 'f') + R"("},"size":123}]})";
}

Doc real_catalogue_versions() {
  std::string text = "[";
  for (std::size_t i = 0; i < 150; ++i) text += (i > 0 ? "," : "") + catalogue_build(i, 8);
  return {"real (150 builds)", text + "]"};
}

std::vector<Doc> worst_catalogue_versions() {
  std::string longest = "[";
  const std::string games =
      "[" + filled("", R"("")", "", 3 * qx::mods::kBuildGameVersionLimit) + "]";
  std::string deps;
  for (std::size_t d = 0; d < qx::mods::kBuildDependencyLimit; ++d)
    deps += (d > 0 ? "," : "") +
            std::string(R"({"dependency_type":"required","version_id":"a","project_id":"b"})");
  for (std::size_t i = 0; i < qx::mods::kCatalogueBuildLimit; ++i)
    longest += (i > 0 ? "," : "") + std::string(R"({"id":"v","game_versions":)") + games +
               R"(,"dependencies":[)" + deps + "]}";
  return {
      {"short ids at the cap", filled("[", R"({"id":"abcdefghijkl"})", "]", kCatalogueAnswerCap)},
      {"longest kept lists", longest + "]"}};
}

// ---- measuring ---------------------------------------------------------------

// Freed memory this process holds would be reused by a child without growing
// its resident set: give it back before each child is forked.
Figures measured(const std::function<std::string()>& work) {
  ::malloc_trim(0);
  return qx::bench::measure_in_child(work);
}

bool over = false;

void print(const char* kind, const Doc& d, const Figures& f) {
  const double mb = static_cast<double>(f.rss_kib) * 1024 / 1e6;
  const bool past = mb > kTargetMb;
  over = over || past;
  std::printf("%-18s %-40s %8.2f MiB  growth %7.1f MB  %6.3f s%s\n", kind, d.name.c_str(),
              static_cast<double>(d.text.size()) / (1 << 20), mb, f.seconds,
              past ? "  OVER TARGET" : "");
}

// Each document written to `file`, then read in a child by `read`, which
// returns an empty text when the read ended as this document should.
void run(const char* kind, const std::vector<Doc>& docs, const stdfs::path& file,
         const std::function<std::string(const Doc&)>& read) {
  for (const auto& d : docs) {
    write_or_die(file, d.text);
    print(kind, d, measured([&] { return read(d); }));
  }
}

bool refused(const Doc& d) {
  return d.name.find("(refused)") != std::string::npos ||
         d.name.find("(set aside)") != std::string::npos;
}

// The read's outcome against what the document's name says it should be.
std::string expect(const Doc& d, bool read_ok, const std::string& failure) {
  if (read_ok == !refused(d)) return {};
  return read_ok ? "read, but should be refused" : "refused: " + failure;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/qx-doc-caps-bench-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return 1;
  const stdfs::path dir = dir_template;
  std::printf("%-18s %-40s %12s  %16s  %8s   (target: growth at most %.0f MB)\n", "document",
              "shape", "size", "peak growth", "time", kTargetMb);

  const auto version_file = dir / "versions/1.21.11/1.21.11.json";
  std::vector<Doc> versions{real_version_file()};
  for (auto& d : worst_version_files()) versions.push_back(std::move(d));
  run("version file", versions, version_file, [&](const Doc& d) {
    auto v = qx::downloads::read_json_file(version_file, qx::downloads::kVersionFileCap);
    return expect(d, v.ok(), v.ok() ? "" : v.message());
  });

  const auto index_file = dir / "assets/indexes/29.json";
  std::vector<Doc> indexes{real_asset_index()};
  for (auto& d : worst_asset_indexes()) indexes.push_back(std::move(d));
  run("asset index", indexes, index_file, [&](const Doc& d) {
    // As the launch reads it: the index, then a job per object.
    auto index = qx::downloads::read_json_file(index_file, qx::downloads::kAssetIndexCap);
    if (!index.ok()) return expect(d, false, index.message());
    const auto jobs = qx::minecraft::asset_jobs_from_index(*index, dir / "assets/objects");
    return expect(d, true, "") + (jobs.empty() && d.name.starts_with("most") ? "no jobs" : "");
  });

  const auto store_file = dir / "store/quarrix-client-db.json";
  std::vector<Doc> stores{real_store()};
  for (auto& d : worst_stores()) stores.push_back(std::move(d));
  run("store file", stores, store_file, [&](const Doc& d) {
    // The start-up's open; a store it sets aside is renamed away.
    auto db = qx::db::open_app_db_at(store_file, qx::db::StoreEnv::system());
    if (!db.ok()) return "failed: " + db.message();
    bool set_aside = false;
    for (const auto& e : stdfs::directory_iterator(store_file.parent_path()))
      set_aside = set_aside || e.path().filename().string().find(".corrupt-") != std::string::npos;
    for (const auto& e : stdfs::directory_iterator(store_file.parent_path()))
      if (e.path() != store_file) stdfs::remove(e.path());
    return expect(d, !set_aside, "set aside");
  });

  const auto token_dir = dir / "app";
  std::vector<Doc> tokens{real_tokens()};
  for (auto& d : worst_tokens()) tokens.push_back(std::move(d));
  run("token file", tokens, token_dir / "ms_tokens.json", [&](const Doc& d) {
    // "accounts_remove" of an account the file does not hold: the file is read
    // and, when readable, left as it is.
    qx::auth::MsTokenStore store(qx::auth::make_file_vault(token_dir));
    const bool readable = store.load_ms_tokens("ms_0").has_value();
    store.remove_ms_tokens("nobody");
    return expect(d, readable, "unreadable");
  });

  std::vector<Doc> lists{real_catalogue_versions()};
  for (auto& d : worst_catalogue_versions()) lists.push_back(std::move(d));
  for (const auto& d : lists)
    print("catalogue versions", d, measured([&] {
            auto builds = qx::mods::read_catalogue_builds(d.text, "");
            return builds.ok() ? std::string() : builds.message();
          }));

  std::printf(
      "caps: version file %llu MiB, asset index %llu MiB, store %llu MiB, tokens %llu MiB\n",
      static_cast<unsigned long long>(qx::downloads::kVersionFileCap >> 20),
      static_cast<unsigned long long>(qx::downloads::kAssetIndexCap >> 20),
      static_cast<unsigned long long>(qx::db::kStoreFileCap >> 20),
      static_cast<unsigned long long>(qx::auth::kTokenTextCap >> 20));
  (void)qx::fs::remove_all(dir);
  return over ? 1 : 0;
}
