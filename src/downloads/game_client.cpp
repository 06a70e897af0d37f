/*
 * Builds the game-file client: one set of request defaults (user agent, connect and no-data
 * timeouts, redirect limit) and a shared client over the given engine using them.
 */
#include "downloads/game_client.h"

namespace qx::downloads {

http::Request game_request_defaults() {
  http::Request r;
  r.user_agent = std::string(build::kGameFilesUserAgent);
  r.connect_timeout = std::chrono::seconds(20);
  r.low_speed_timeout = std::chrono::seconds(90);
  r.max_redirects = 10;
  return r;
}

std::shared_ptr<http::Client> download_client(http::Engine& engine) {
  return std::make_shared<http::Client>(engine, game_request_defaults());
}

}  // namespace qx::downloads
