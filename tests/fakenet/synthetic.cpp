/*
 * Builds a deterministic fake game version from a seed and registers its files with a fake server.
 * A small xorshift generator supplies both the file sizes and the file contents, so the same
 * options always give the same bytes and digests. make_synthetic_version creates the jar, the
 * libraries and the assets in that order, records their digests in the version JSON and the asset
 * index, and builds those two files last because each embeds facts about files made before it.
 * serve_synthetic_version then maps every host and path onto its bytes.
 */
#include "fakenet/synthetic.h"

#include <cmath>
#include <cstring>

#include "platform/digest.h"

namespace qx::fakenet {
namespace {

// Xorshift-style generator; a zero state would stay zero forever, so callers seed it with a
// nonzero value.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
  }
  // Log-uniform between lo and hi: many small files, a few large ones.
  std::size_t log_size(std::size_t lo, std::size_t hi) {
    // The top bits of next() are scaled into a fraction u that sets how far along the logarithmic
    // range the size falls.
    double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
    // Interpolating in log space gives the geometric mean at u = 0.5, e.g. lo = 1024 and hi =
    // 51200 give about 7240 bytes.
    return static_cast<std::size_t>(std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo))));
  }
};

std::shared_ptr<const std::string> random_bytes(Rng& rng, std::size_t n) {
  std::string s(n, '\0');
  std::size_t i = 0;
  // Each next() fills eight bytes in host byte order; the leftover tail takes one byte per call,
  // so the stream position depends on n.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(s.data() + i, &v, 8);
  }
  for (; i < n; ++i) s[i] = static_cast<char>(rng.next());
  return std::make_shared<const std::string>(std::move(s));
}

SyntheticFile make_file(std::string host, std::string path, std::shared_ptr<const std::string> b) {
  SyntheticFile f{std::move(host), std::move(path), std::move(b), ""};
  // The digest covers the shared bytes, so it matches what the server will return.
  f.sha1 = Digest::hex(DigestKind::Sha1, *f.bytes);
  return f;
}

}  // namespace

SyntheticVersion make_synthetic_version(const SyntheticOptions& o) {
  // Every later size and byte comes from this one stream, so reordering any generation step
  // changes all files after it.
  Rng rng{o.seed * 0x9E3779B97F4A7C15ULL + 1};
  SyntheticVersion v;
  v.id = "synthetic-" + std::to_string(o.seed);

  auto jar = random_bytes(rng, o.jar_bytes);
  std::string jar_sha = Digest::hex(DigestKind::Sha1, *jar);
  // The jar must stay first in files because the client download entry below reads
  // v.files[0].url().
  v.files.push_back(
      make_file("piston-data.mojang.com", "/v1/objects/" + jar_sha + "/client.jar", jar));

  nlohmann::json libs = nlohmann::json::array();
  for (std::size_t i = 0; i < o.libraries; ++i) {
    std::string name = "lib" + std::to_string(i);
    std::string path = "com/example/" + name + "/1.0/" + name + "-1.0.jar";
    auto f = make_file("libraries.minecraft.net", "/" + path,
                       random_bytes(rng, rng.log_size(50 << 10, 5 << 20)));
    libs.push_back(
        {{"name", "com.example:" + name + ":1.0"},
         {"downloads",
          {{"artifact",
            {{"path", path}, {"sha1", f.sha1}, {"size", f.bytes->size()}, {"url", f.url()}}}}}});
    v.files.push_back(std::move(f));
  }

  nlohmann::json objects = nlohmann::json::object();
  for (std::size_t i = 0; i < o.assets; ++i) {
    std::size_t size =
        i < o.large_assets ? rng.log_size(1 << 20, 4 << 20) : rng.log_size(1 << 10, 50 << 10);
    auto bytes = random_bytes(rng, size);
    std::string sha = Digest::hex(DigestKind::Sha1, *bytes);
    objects["minecraft/asset" + std::to_string(i)] = {{"hash", sha}, {"size", size}};
    v.files.push_back(
        make_file("resources.download.minecraft.net", "/" + sha.substr(0, 2) + "/" + sha, bytes));
  }
  // Only downloadable files are counted; the version file and the asset index are excluded.
  for (const auto& f : v.files) v.total_bytes += f.bytes->size();

  // Built after the asset loop so the index lists every object.
  v.asset_index =
      make_file("piston-meta.mojang.com", "/v1/packages/assets/" + v.id + ".json",
                std::make_shared<const std::string>(nlohmann::json{{"objects", objects}}.dump()));
  nlohmann::json version = {
      {"id", v.id},
      {"type", "release"},
      {"assetIndex",
       {{"id", v.id},
        {"sha1", v.asset_index.sha1},
        {"size", v.asset_index.bytes->size()},
        {"url", v.asset_index.url()}}},
      {"downloads",
       {{"client", {{"sha1", jar_sha}, {"size", jar->size()}, {"url", v.files[0].url()}}}}},
      {"libraries", libs}};
  // Must follow the asset index because the version file embeds that index's digest, size and URL.
  v.version_json = make_file("piston-meta.mojang.com", "/v1/packages/versions/" + v.id + ".json",
                             std::make_shared<const std::string>(version.dump()));
  return v;
}

void serve_synthetic_version(Server& server, const SyntheticVersion& v) {
  server.serve(v.version_json.host, v.version_json.path, v.version_json.bytes, "application/json");
  server.serve(v.asset_index.host, v.asset_index.path, v.asset_index.bytes, "application/json");
  // Each file is served at exactly the host and path that url() and the JSON entries name.
  for (const auto& f : v.files) server.serve(f.host, f.path, f.bytes);
}

}  // namespace qx::fakenet
