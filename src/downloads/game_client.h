#pragma once
// The game-file HTTP client on the shared engine.

#include <memory>

#include "platform/build_info.h"
#include "platform/http/http.h"

namespace qx::downloads {

// The request settings of the game-file client: its user agent, 20 s to connect,
// 90 s without data, redirects followed on the first URL's host only (the
// engine's rule for a request without a policy: each game service, manifests,
// metadata and files alike, answers from its own host). Each request's total
// deadline is set by what it fetches: a file's by its size (transfer_limits.h),
// an answer read into memory by the engine's default.
http::Request game_request_defaults();

std::shared_ptr<http::Client> download_client(http::Engine& engine);

}  // namespace qx::downloads
