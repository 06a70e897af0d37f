/*
 * Moves a streamed HTTP response from the engine thread to a worker. start installs sink callbacks
 * that push Head, Data and End pieces onto a mutex-guarded deque and wake the worker through the
 * condition variable. The worker drains the deque in order with next or next_for. One cancel
 * object is shared by the request and the callbacks, so stop reaches the engine.
 */
#include "minecraft/java/body_pieces.h"

namespace qx::minecraft {

std::shared_ptr<BodyPieces> BodyPieces::start(const http::Client& client, http::Request request,
                                              std::function<bool(const http::Head&)> accept_head) {
  auto pieces = std::make_shared<BodyPieces>();
  // The request holds the same cancel object as the queue, so stop cancels the engine's transfer.
  request.cancel = pieces->cancel_;
  http::StreamSink sink;
  // The sink keeps the queue alive for as long as the engine may still call it.
  sink.on_head = [pieces, accept = std::move(accept_head)](const http::Head& head) {
    BodyPiece p;
    p.kind = BodyPiece::Head;
    p.head = head;
    pieces->push(std::move(p));
    // The Head is queued before the verdict, so the worker sees it even when accept refuses the
    // body or stop came first.
    return accept(head) && !pieces->cancel_->cancelled();
  };
  sink.on_data = [pieces](std::string_view data) {
    // After stop, data is dropped and false is returned.
    if (pieces->cancel_->cancelled()) return false;
    BodyPiece p;
    p.kind = BodyPiece::Data;
    p.bytes.assign(data);
    pieces->push(std::move(p));
    return true;
  };
  sink.on_done = [pieces](Status status) {
    BodyPiece p;
    p.kind = BodyPiece::End;
    p.status = std::move(status);
    pieces->push(std::move(p));
  };
  client.stream(std::move(request), std::move(sink));
  return pieces;
}

void BodyPieces::push(BodyPiece piece) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(piece));
  }
  cv_.notify_one();
}

std::optional<BodyPiece> BodyPieces::next_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // Returns nothing only when the wait ran out with the queue still empty.
  if (!cv_.wait_for(lock, wait, [&] { return !queue_.empty(); })) return std::nullopt;
  BodyPiece p = std::move(queue_.front());
  queue_.pop_front();
  return p;
}

BodyPiece BodyPieces::next() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !queue_.empty(); });
  BodyPiece p = std::move(queue_.front());
  queue_.pop_front();
  return p;
}

}  // namespace qx::minecraft
