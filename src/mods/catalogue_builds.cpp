/*
 * Declares which members of a catalogue build are kept, and at most how many items of each list,
 * then parses answer bodies through that shape. read_catalogue_builds reads a list of builds, cut
 * to kCatalogueBuildLimit, and read_catalogue_build reads one; both use the same build shape.
 */
#include "mods/catalogue_builds.h"

#include "platform/json/pick.h"

namespace qx::mods {

namespace {

using qx::json::Pick;

// Function-local statics are initialized once, even when the first calls come from several threads
// at the same time.
const Pick& build_pick() {
  static const Pick kFile = Pick::object({{"filename", Pick::scalar()},
                                          {"url", Pick::scalar()},
                                          {"primary", Pick::scalar()},
                                          {"size", Pick::scalar()},
                                          {"hashes", Pick::object({{"sha1", Pick::scalar()}})}});
  static const Pick kDependency = Pick::object({{"dependency_type", Pick::scalar()},
                                                {"version_id", Pick::scalar()},
                                                {"project_id", Pick::scalar()}});
  // Only the first entries of each list survive. Of each file, only its name, url, primary flag,
  // size and sha1 hash remain.
  static const Pick kBuild =
      Pick::object({{"id", Pick::scalar()},
                    {"project_id", Pick::scalar()},
                    {"version_type", Pick::scalar()},
                    {"date_published", Pick::scalar()},
                    {"game_versions", Pick::first(kBuildGameVersionLimit, Pick::scalar())},
                    {"loaders", Pick::first(kBuildLoaderLimit, Pick::scalar())},
                    {"dependencies", Pick::first(kBuildDependencyLimit, kDependency)},
                    {"files", Pick::first(kBuildFileLimit, kFile)}});
  return kBuild;
}

}  // namespace

Result<nlohmann::json> read_catalogue_builds(std::string_view body, std::string_view what) {
  static const Pick kList = Pick::first(kCatalogueBuildLimit, build_pick());
  return qx::json::parse_picked(body, what, kList);
}

Result<nlohmann::json> read_catalogue_build(std::string_view body, std::string_view what) {
  return qx::json::parse_picked(body, what, build_pick());
}

}  // namespace qx::mods
