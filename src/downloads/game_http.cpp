/*
 * Turns the client's callback-based GET into a blocking call: the callback fills a shared promise,
 * and the caller waits on its future until the answer arrives.
 */
#include "downloads/game_http.h"

#include <future>

namespace qx::downloads {

GameHttpResponse get_and_wait(GameHttpClient& client, const std::string& url,
                              std::shared_ptr<const http::Cancel> cancel) {
  auto promise = std::make_shared<std::promise<GameHttpResponse>>();
  auto future = promise->get_future();
  client.get(
      url, [promise](GameHttpResponse r) { promise->set_value(std::move(r)); }, std::move(cancel));
  return future.get();
}

}  // namespace qx::downloads
