#pragma once
// The game-file HTTP client: every version manifest, version file, client jar,
// library, asset object and loader request goes through one of these.

#include <memory>

#include "downloads/game_http.h"
#include "platform/build_info.h"
#include "platform/http/http.h"

namespace qx::downloads {

// The request settings of the game-file client: its user agent, 20 s to connect,
// 90 s without data (no overall limit), redirects followed.
http::Request game_request_defaults();

// A client on the shared engine, whose connection pool serves every caller.
std::shared_ptr<GameHttpClient> download_client(http::Engine& engine);

}  // namespace qx::downloads
