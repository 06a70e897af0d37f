#pragma once
// The game-file requests: every version manifest, version file, client jar,
// library, asset object and loader request goes out with the same settings on
// the shared engine, whose connection pool serves every caller. Download sets
// are windows of submitted requests rather than threads.

#include "platform/http/http.h"

namespace qx::downloads {

using GameHttpClient = http::Client;

}  // namespace qx::downloads
