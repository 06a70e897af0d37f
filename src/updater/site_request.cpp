/*
 * Performs one GET and blocks the caller until the engine's on_done fires. The head's status and
 * the body go into a SiteAnswer that is shared with the callbacks. The answer and the promise are
 * held by shared pointers, so the callbacks own them too.
 */
#include "updater/site_request.h"

#include <future>
#include <memory>

namespace qx::updater {

SiteAnswer fetch_site_answer(http::Engine& engine, http::Request request) {
  auto answer = std::make_shared<SiteAnswer>();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  http::StreamSink sink;
  sink.on_head = [answer](const http::Head& head) {
    answer->head_seen = true;
    answer->status = head.status;
    // Returning false for a status outside 2xx stops the stream before any body is read.
    return head.success();
  };
  sink.on_data = [answer](std::string_view piece) {
    answer->body.append(piece);
    return true;
  };
  sink.on_done = [answer, done](Status s) {
    answer->outcome = std::move(s);
    done->set_value();
  };
  engine.stream(std::move(request), std::move(sink));
  finished.wait();
  return std::move(*answer);
}

}  // namespace qx::updater
