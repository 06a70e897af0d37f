#include "downloads/game_client.h"

#include <algorithm>

namespace qx::downloads {

namespace {

// Larger announced lengths are not trusted for the up-front reservation.
constexpr std::uint64_t kMaxReserve = 64u << 20;

class EngineGameClient final : public GameHttpClient {
 public:
  explicit EngineGameClient(http::Client client) : client_(std::move(client)) {}

  void get(const std::string& url, std::function<void(GameHttpResponse)> done,
           std::shared_ptr<const http::Cancel> cancel) override {
    struct Call {
      GameHttpResponse response;
      bool head_seen = false;
      std::function<void(GameHttpResponse)> done;
    };
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    http::StreamSink sink;
    sink.on_head = [call](const http::Head& head) {
      call->head_seen = true;
      call->response.status = head.status;
      if (head.content_length)
        call->response.body.reserve(std::min(*head.content_length, kMaxReserve));
      return true;
    };
    sink.on_data = [call](std::string_view piece) {
      call->response.body.append(piece);
      return true;
    };
    sink.on_done = [call](const Status& st) {
      if (!st.ok()) {
        call->response.failure = call->head_seen ? GameHttpResponse::Failure::BodyRead
                                                 : GameHttpResponse::Failure::Transport;
        call->response.error = st.message();
      }
      auto finish = std::move(call->done);
      finish(std::move(call->response));
    };
    http::Request request = client_.get(url);
    request.cancel = std::move(cancel);
    client_.stream(std::move(request), std::move(sink));
  }

 private:
  http::Client client_;
};

}  // namespace

http::Request game_request_defaults() {
  http::Request r;
  r.user_agent = std::string(build::kGameFilesUserAgent);
  r.connect_timeout = std::chrono::seconds(20);
  r.low_speed_timeout = std::chrono::seconds(90);
  r.total_timeout = http::Millis(0);
  r.max_redirects = 10;
  return r;
}

std::shared_ptr<GameHttpClient> download_client(http::Engine& engine) {
  return std::make_shared<EngineGameClient>(http::Client(engine, game_request_defaults()));
}

}  // namespace qx::downloads
