// Memory of reading JSON from outside at its byte cap: the catalogue answer
// (16 MiB) and the modpack index (64 MiB), each in the shapes that make a
// reader keep the most or that once grew the process by gigabytes, and the
// free-form reader on the densest shapes its budget admits or refuses,
// beside a real-shaped document.
// Each read runs in a child process whose peak resident set is reset first;
// the figure is its growth against the document's size (target: at most 4x
// for the catalogue answer and the modpack index).
//
//   outside_json_bench
//
// The catalogue answer is measured twice: the reader alone on a body already
// in memory, and the whole search, from the fake internet (in its own
// process) through the engine, where the body's own buffer counts too.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/child_figures.h"
#include "../support/forked_server.h"
#include "fakenet/fakenet.h"
#include "mods/modpack_index.h"
#include "mods/search.h"
#include "platform/fs.h"
#include "platform/http/http.h"
#include "platform/json/depth.h"
#include "platform/json/value.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using qx::bench::Figures;
using qx::bench::measure_in_child;

constexpr std::size_t kAnswerCap = 16u << 20;
constexpr std::size_t kIndexCap = qx::mods::kModpackIndexLimit;

// `head`, then ",{}" until the document's closing `tail` reaches `size` bytes.
std::string padded(std::string head, std::string_view tail, std::size_t size) {
  head.reserve(size);
  while (head.size() + 3 + tail.size() <= size) head += ",{}";
  return head + std::string(tail);
}

std::string repeat(std::string_view item, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += item;
  }
  return s;
}

struct Doc {
  std::string name;
  std::string text;
};

std::vector<Doc> catalogue_answers() {
  std::vector<Doc> docs;
  docs.push_back({"empty hits", padded(R"({"hits":[{})", "]}", kAnswerCap)});
  // Twenty hits that keep every member and the longest lists, then padding.
  const std::string list = "[" + repeat(R"("a")", qx::mods::kHitListLimit) + "]";
  std::string full = R"({"hits":[)";
  for (std::size_t i = 0; i < qx::mods::kSearchHitLimit; ++i)
    full += (i > 0 ? "," : "") +
            std::string(R"({"project_id":"P","slug":"s","title":"t","description":"d",)") +
            R"("icon_url":"i","downloads":1,"author":"a","project_type":"mod","categories":)" +
            list + R"(,"versions":)" + list + "}";
  docs.push_back({"full hits", padded(full, "]}", kAnswerCap)});
  const std::string text(kAnswerCap - 64, 'x');
  docs.push_back({"one long title", R"({"hits":[{"slug":"s","title":")" + text + R"("}]})"});
  std::string twenty = R"({"hits":[)";
  for (std::size_t i = 0; i < qx::mods::kSearchHitLimit; ++i)
    twenty += (i > 0 ? "," : "") + std::string(R"({"slug":"s","description":")") +
              std::string(kAnswerCap / 20 - 64, 'x') + R"("})";
  docs.push_back({"twenty long texts", twenty + "]}"});
  return docs;
}

std::vector<Doc> modpack_indexes() {
  std::vector<Doc> docs;
  docs.push_back({"empty files", padded(R"({"files":[{})", "]}", kIndexCap)});
  // The most entries, each keeping every member it may, then a dropped text.
  std::string urls;
  for (std::size_t i = 0; i < qx::mods::kModpackDownloadCandidates; ++i)
    urls += (i > 0 ? "," : "") + std::string(R"("https://cdn.modrinth.com/data/x.jar")");
  std::string full = R"({"files":[)";
  for (std::size_t i = 0; i < qx::mods::kModpackIndexFileLimit; ++i)
    full += (i > 0 ? "," : "") + std::string(R"({"path":"mods/m)") + std::to_string(i) +
            R"(.jar","env":{"client":"required"},"downloads":[)" + urls +
            R"(],"hashes":{"sha1":")" + std::string(40, 'a') + R"("},"fileSize":1})";
  full += R"(],"summary":")";
  docs.push_back({"full entries", full + std::string(kIndexCap - full.size() - 2, 'x') + "\"}"});
  std::string paths = R"({"files":[)";
  const std::size_t path_bytes = kIndexCap / qx::mods::kModpackIndexFileLimit - 32;
  for (std::size_t i = 0; i < qx::mods::kModpackIndexFileLimit; ++i)
    paths +=
        (i > 0 ? "," : "") + std::string(R"({"path":")") + std::string(path_bytes, 'p') + "\"}";
  docs.push_back({"long paths", paths + "]}"});
  docs.push_back(
      {"one long path", R"({"files":[{"path":")" + std::string(kIndexCap - 64, 'p') + R"("}]})"});
  return docs;
}

// Array elements of a few bytes each (the most values per byte), and a real
// shape: the free-form reader admits or refuses each by its budget.
std::vector<Doc> free_form() {
  std::vector<Doc> docs;
  for (const char* item : {"1", "10", "100", R"("ab")", R"("abcdef")", R"({"a":1})"})
    docs.push_back({std::string("[") + item + ",...]",
                    "[" + repeat(item, kAnswerCap / (std::strlen(item) + 1) - 1) + "]"});
  std::string versions = "[";
  for (int i = 0; versions.size() < kAnswerCap - 4096; ++i)
    versions += (i > 0 ? "," : "") +
                std::string(R"({"id":"AABBCCDD","version_type":"release","game_versions":[)") +
                repeat(R"("1.20.1")", 40) +
                R"(],"loaders":["fabric"],"files":[{"url":"https://cdn.modrinth.com/data/A/)"
                R"(versions/B/mod.jar","filename":"mod.jar","primary":true,"hashes":{"sha1":")" +
                std::string(40, 'a') + R"("},"size":123}]})";
  docs.push_back({"catalogue versions (real shape)", versions + "]"});
  return docs;
}

// Freed memory this process holds would be reused by a child without growing
// its resident set: give it back before each child is forked.
Figures measured(const std::function<std::string()>& work) {
  ::malloc_trim(0);
  return measure_in_child(work);
}

void print(const char* reader, const Doc& d, const Figures& f, std::size_t target) {
  const double ratio = static_cast<double>(f.rss_kib) * 1024 / static_cast<double>(d.text.size());
  std::printf("%-16s %-34s %7.1f MiB  growth %8.1f MiB  %5.2fx  %6.3f s%s\n", reader,
              d.name.c_str(), static_cast<double>(d.text.size()) / (1 << 20),
              static_cast<double>(f.rss_kib) / 1024, ratio, f.seconds,
              target == 0 ? "" : (ratio <= static_cast<double>(target) ? "" : "  OVER TARGET"));
}

// The fake catalogue in its own process, answering "/v2/search?query=N" with
// the Nth answer; announces "PORT CA".
void serve(const qx::bench::Announce& announce) {
  qx::fakenet::Server net;
  std::vector<std::shared_ptr<const std::string>> bodies;
  for (auto& d : catalogue_answers())
    bodies.push_back(std::make_shared<const std::string>(std::move(d.text)));
  bodies.push_back(std::make_shared<const std::string>(R"({"hits":[]})"));
  net.route("api.modrinth.com", "/v2/search", [bodies](const qx::fakenet::Request& r) {
    const auto at = r.query.find("query=");
    const std::size_t n = at == std::string::npos ? 0 : std::stoul(r.query.substr(at + 6));
    return qx::fakenet::Reply::bytes(n < bodies.size() ? bodies[n] : bodies[0], "application/json");
  });
  announce(std::to_string(net.port()) + " " + net.ca_path().string());
}

// The whole search in a child: the engine is made and warmed by a search
// answered with no hits before the peak is reset, so the figure is the
// answer's own.
Figures search_in_child(std::size_t n, std::size_t warm) {
  ::malloc_trim(0);
  return qx::bench::measure_in_child_after([n, warm]() -> std::function<std::string()> {
    auto engine = std::make_shared<qx::http::Engine>();
    (void)qx::mods::search_projects(*engine, {std::to_string(warm), "", "", "mod", 0});
    return [engine, n] {
      auto got = qx::mods::search_projects(*engine, {std::to_string(n), "", "", "mod", 0});
      return got.ok() ? std::string() : "search: " + got.message();
    };
  });
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/qx-json-bench-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return 1;
  const stdfs::path dir = dir_template;

  std::printf("%-16s %-34s %11s  %19s  %6s  %8s\n", "reader", "document", "size", "peak growth",
              "ratio", "time");
  for (const auto& d : catalogue_answers()) {
    const Figures f = measured([&] {
      auto hits = qx::mods::hits_of_answer(d.text, "mod");
      return hits.ok() ? std::string() : hits.message();
    });
    print("search reader", d, f, 4);
  }

  // The fake internet runs in its own process, forked before any thread exists.
  auto server = qx::bench::fork_server(&serve);
  const std::string& line = server.line;
  const auto space = line.find(' ');
  if (space == std::string::npos) return 1;
  ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + line.substr(0, space)).c_str(), 1);
  ::setenv("SSL_CERT_FILE", line.substr(space + 1).c_str(), 1);
  const auto answers = catalogue_answers();
  for (std::size_t n = 0; n < answers.size(); ++n)
    print("whole search", answers[n], search_in_child(n, answers.size()), 4);
  server.stop();

  const stdfs::path stage = dir / "stage";
  stdfs::create_directories(stage);
  for (const auto& d : modpack_indexes()) {
    std::ofstream(stage / "modrinth.index.json", std::ios::binary) << d.text;
    const Figures f = measured([&] {
      auto index = qx::mods::read_modpack_index(stage);
      // A refusal is this document's expected end.
      return index.ok() || index.message().find("lists more than") != std::string::npos
                 ? std::string()
                 : index.message();
    });
    print("modpack index", d, f, 4);
  }

  for (const auto& d : free_form()) {
    const std::uint64_t estimate = qx::json::text_shape(d.text).tree_bytes;
    if (estimate > qx::json::value_budget(d.text.size())) {
      std::printf("%-16s %-34s %7.1f MiB  refused: estimated at %.1fx\n", "free-form value",
                  d.name.c_str(), static_cast<double>(d.text.size()) / (1 << 20),
                  static_cast<double>(estimate) / static_cast<double>(d.text.size()));
      continue;
    }
    const Figures f = measured([&] {
      auto value = qx::json::parse_value(d.text, "");
      return value.ok() ? std::string() : value.message();
    });
    print("free-form value", d, f, 0);
  }
  std::printf("free-form budget: %llu bytes of value per byte of text, plus %llu MiB\n",
              static_cast<unsigned long long>(qx::json::kValueBytesPerTextByte),
              static_cast<unsigned long long>(qx::json::kValueBytesFloor >> 20));
  (void)qx::fs::remove_all(dir);
  return 0;
}
