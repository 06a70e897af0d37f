#pragma once
// The catalogue's web API (version 2): its base address, the one way request
// addresses are built, and the request template each operation binds to the
// shared HTTP engine. An operation makes its own `http::Client` from
// `modrinth_client`; the connections underneath belong to the engine and are
// reused across operations.

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/build_info.h"
#include "platform/http/http.h"

namespace qx::mods {

inline constexpr std::string_view kModrinthApiBase = "https://api.modrinth.com/v2";
// Sent by the search, the project install and the optimisation pack.
inline constexpr std::string_view kModrinthUserAgent = build::kCatalogueUserAgent;

struct ModrinthSettings {
  std::string api_base = std::string(kModrinthApiBase);
  std::string user_agent = std::string(kModrinthUserAgent);
  // A host that accepts no connection, or stops sending, must not hold a
  // launch or a page call forever.
  http::Millis connect_timeout = std::chrono::seconds(20);
  http::Millis stall_timeout = std::chrono::seconds(60);
  // A query's answer (a page of hits, a project's versions) is small: a slow
  // connection still brings it within this, and a slow server cannot hold the
  // task thread that waits for it any longer.
  http::Millis total_timeout = std::chrono::seconds(30);
};

struct QueryParam {
  std::string_view key;    // sent as it is
  std::string_view value;  // percent-encoded
};

// base + "/" + E(segment) for each segment, then "?key=E(value)&..." in order.
// E keeps ASCII letters, digits and "-._~" and writes every other byte as %XX
// (upper-case hex), so a blank is %20.
std::string modrinth_url(std::string_view base, std::initializer_list<std::string_view> segments,
                         std::initializer_list<QueryParam> query = {});

// GET template: only the User-Agent header, the three limits, redirects followed
// on the catalogue's host only.
http::Request modrinth_request_defaults(const ModrinthSettings& settings);
http::Client modrinth_client(http::Engine& engine, const ModrinthSettings& settings);

// "404 Not Found"; "<code> <unknown status code>" when the code has no phrase.
std::string modrinth_status_text(int status);

}  // namespace qx::mods
