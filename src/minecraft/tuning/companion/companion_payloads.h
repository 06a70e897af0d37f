#pragma once
// The companion mod's jars as embedded in the executable, by file name. The
// source that defines them is generated at build time (make_companion_jars.py):
// minimal Fabric mod jars with our own id, built reproducibly.

#include <span>
#include <string_view>

namespace qx::minecraft {

struct CompanionPayload {
  std::string_view file_name;
  std::string_view bytes;
};

std::span<const CompanionPayload> companion_payloads();

}  // namespace qx::minecraft
