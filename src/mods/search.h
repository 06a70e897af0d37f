#pragma once
// The catalogue search behind "mods_search": one GET per call, up to 20 hits
// turned into `ModrinthProject` records. Of the answer only those hits are
// kept, whatever it holds. Blocks the calling task thread while the engine
// fetches; keeps nothing between calls.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/result_records.h"
#include "mods/modrinth_api.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::mods {

// The hits asked for, and the most texts kept of a hit's categories or game
// versions (the game has had fewer versions, snapshots included).
inline constexpr std::size_t kSearchHitLimit = 20;
inline constexpr std::size_t kHitListLimit = 1024;

struct SearchQuery {
  std::string query;  // trimmed before use
  std::string mc_version;
  std::string loader;
  std::string project_type;
  std::uint32_t offset = 0;
};

// The facet groups as compact JSON: project type first, then versions and the
// loader category as the project type asks.
std::string search_facets(std::string_view project_type, std::string_view mc_version,
                          std::string_view loader);
std::string search_url(std::string_view api_base, const SearchQuery& q);
// One hit with every missing or mistyped key replaced by its default.
db::ModrinthProject project_from_hit(nlohmann::json hit, std::string_view requested_type);
// The records of an answer's body: one per hit of its first kSearchHitLimit
// "hits", in order, a hit that names no project or is no object included (as
// a record of defaults). A body that is not JSON fails.
Result<std::vector<db::ModrinthProject>> hits_of_answer(std::string_view body,
                                                        std::string_view requested_type);
// The answer's body is read as JSON whatever its status; a transport or parse
// failure is the call's error.
Result<std::vector<db::ModrinthProject>> search_projects(http::Engine& engine, const SearchQuery& q,
                                                         const ModrinthSettings& settings = {});

}  // namespace qx::mods
