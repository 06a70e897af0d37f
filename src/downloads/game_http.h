#pragma once
// The seam between the game-file code and the HTTP engine: one GET whose
// outcome arrives as a callback, so download sets are windows of submitted
// requests rather than threads.

#include <functional>
#include <memory>
#include <string>

#include "platform/http/http.h"

namespace qx::downloads {

struct GameHttpResponse {
  enum class Failure {
    None,
    Transport,  // no response head: connection, TLS, time-out before the head
    BodyRead,   // the head arrived, the body did not
  };
  Failure failure = Failure::None;
  long status = 0;
  std::string body;
  std::string error;  // the transport's own description when failure != None

  bool success_status() const { return status >= 200 && status <= 299; }
};

class GameHttpClient {
 public:
  virtual ~GameHttpClient() = default;
  // Sends GET `url`; `done` runs exactly once, on any thread, and must not block.
  // A cancelled `cancel` (may be null) ends the request as a transport failure.
  virtual void get(const std::string& url, std::function<void(GameHttpResponse)> done,
                   std::shared_ptr<const http::Cancel> cancel) = 0;
};

// Waits for one GET; for the sequential steps of an install.
GameHttpResponse get_and_wait(GameHttpClient& client, const std::string& url,
                              std::shared_ptr<const http::Cancel> cancel = nullptr);

}  // namespace qx::downloads
