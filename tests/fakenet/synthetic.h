#pragma once
// A generated game version for benchmarks: a client jar, libraries and asset
// objects of realistic sizes with real SHA-1 digests, plus the version file and
// asset index that list them, served under the real host names.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakenet/fakenet.h"

namespace qx::fakenet {

struct SyntheticFile {
  std::string host;
  std::string path;
  std::shared_ptr<const std::string> bytes;
  std::string sha1;
  std::string url() const { return "https://" + host + path; }
};

struct SyntheticOptions {
  std::uint64_t seed = 1;
  std::size_t jar_bytes = 25u << 20;
  std::size_t libraries = 80;  // sizes spread between 50 KB and 5 MB
  std::size_t assets = 4000;   // 1-50 KB, of which `large_assets` are 1-4 MB
  std::size_t large_assets = 8;
};

struct SyntheticVersion {
  std::string id;
  SyntheticFile version_json;
  SyntheticFile asset_index;
  // What installing the version downloads: the jar, then libraries, then assets.
  std::vector<SyntheticFile> files;
  std::uint64_t total_bytes = 0;  // of `files`
};

SyntheticVersion make_synthetic_version(const SyntheticOptions& options = {});
void serve_synthetic_version(Server& server, const SyntheticVersion& version);

}  // namespace qx::fakenet
