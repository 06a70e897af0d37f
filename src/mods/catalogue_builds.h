#pragma once
// A project's builds as the catalogue lists them ("/project/ID/version", or
// one build of "/version/ID"), read with the picked reader (json/pick.h): of
// each build only what the version choice and the install read is kept, and
// every list ends at its limit, so that reading an answer of the largest size
// (16 MiB) keeps a few tens of megabytes whatever it holds; changelogs and
// every other member are dropped as they are read. The catalogue lists the
// newest builds first: those past kCatalogueBuildLimit are dropped. Pure
// functions: any thread.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/result.h"

namespace qx::mods {

inline constexpr std::size_t kCatalogueBuildLimit = 500;
// Per build: the game versions it lists, its loaders, dependencies and files.
inline constexpr std::size_t kBuildGameVersionLimit = 1024;
inline constexpr std::size_t kBuildLoaderLimit = 32;
inline constexpr std::size_t kBuildDependencyLimit = 64;
inline constexpr std::size_t kBuildFileLimit = 16;

// The builds of `body` (an array, else whatever scalar stands there), or
// "<what>: <the reader's sentence>".
Result<nlohmann::json> read_catalogue_builds(std::string_view body, std::string_view what);
// One build.
Result<nlohmann::json> read_catalogue_build(std::string_view body, std::string_view what);

}  // namespace qx::mods
