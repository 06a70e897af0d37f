#pragma once
// Hands a streamed response from the HTTP engine's thread to a worker thread,
// so that disk writes and hashing never hold up the engine's other transfers.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::minecraft {

struct BodyPiece {
  enum Kind { Head, Data, End } kind = End;
  http::Head head;    // Head
  std::string bytes;  // Data
  Status status;      // End: ok when the whole body arrived, else the transport's text
};

class BodyPieces {
 public:
  // Starts `request`; `accept_head` decides on the engine thread whether the
  // body is wanted at all.
  static std::shared_ptr<BodyPieces> start(const http::Client& client, http::Request request,
                                           std::function<bool(const http::Head&)> accept_head);

  // The next delivery, in order: a Head (unless the transfer failed first),
  // Data pieces, then exactly one End.
  BodyPiece next();
  // The same, or nothing when no delivery came within `wait`.
  std::optional<BodyPiece> next_for(std::chrono::milliseconds wait);
  // Ends the transfer, also one that waits for data; what is already queued stays.
  void stop() { cancel_->cancel(); }

 private:
  void push(BodyPiece piece);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<BodyPiece> queue_;
  std::shared_ptr<http::Cancel> cancel_ = std::make_shared<http::Cancel>();
};

}  // namespace qx::minecraft
