/*
 * Reads an HTTP answer into memory through the engine's streaming hooks, keeps its body within a
 * byte cap and reports it as one TransferOutcome. fetch_answer_async first checks the first URL.
 * It then builds a shared Read that the head, data and done hooks all hold. The head and data
 * hooks fill or stop it, and on_done turns it into the outcome through finish and passes that to
 * the caller's callback. A wrapped redirect judge records the first refused redirect in the same
 * Read, and fetch_answer waits for the callback on the calling thread.
 */
#include "downloads/answer_fetch.h"

#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "downloads/first_url.h"

namespace qx::downloads {

namespace {

using End = TransferOutcome::End;

// State of one read, held by each sink hook and, weakly, by the redirect judge.
struct Read {
  AnswerOptions options;
  std::shared_ptr<const http::Cancel> cancel;
  std::string refused_redirect;  // engine thread
  std::optional<End> stopped;
  TransferOutcome out;
  std::function<void(TransferOutcome)> done;

  // Records why a hook ended the read and returns false, which the hook hands back to end the
  // stream.
  bool stop(End end, std::string error = {}) {
    stopped = end;
    out.error = std::move(error);
    return false;
  }

  // A hook's own stop outranks the transport's status, and a refused redirect outranks
  // cancellation, so a refusal during a stop still names its target.
  void finish(const Status& transport) {
    if (stopped) {
      out.end = *stopped;
    } else if (!transport.ok()) {
      if (!refused_redirect.empty()) {
        out.end = End::Refused;
        out.url = refused_redirect;
      } else if (cancel && cancel->cancelled()) {
        out.end = End::Cancelled;
      } else {
        out.end = out.status == 0 ? End::NoAnswer : End::Interrupted;
      }
      if (out.end != End::Cancelled) out.error = transport.message();
    }
    // The body is kept only for a good outcome, so received is zero for any other.
    if (!out.ok()) out.body.clear();
    out.received = out.body.size();
    auto call = std::move(done);
    call(std::move(out));
  }
};

}  // namespace

std::string answer_too_large_text(std::string_view url, std::uint64_t cap) {
  return http::too_large_text(url, cap);
}

void fetch_answer_async(http::Engine& engine, http::Request request, const AnswerOptions& options,
                        std::function<void(TransferOutcome)> done) {
  if (auto refusal = first_url_refusal(request, nullptr)) {
    TransferOutcome refused;
    refused.end = End::Refused;
    refused.url = request.url;
    refused.error = std::move(*refusal);
    return done(std::move(refused));
  }
  auto read = std::make_shared<Read>();
  read->options = options;
  read->cancel = request.cancel;
  read->done = std::move(done);
  if (request.redirect_allowed) {
    request.redirect_allowed = [allowed = std::move(request.redirect_allowed),
                                r = std::weak_ptr<Read>(read)](std::string_view url) {
      if (allowed(url)) return true;
      // The first refusal is the target: the judge may ask again on its default port.
      if (auto held = r.lock(); held && held->refused_redirect.empty())
        held->refused_redirect = std::string(url);
      return false;
    };
  }
  http::StreamSink sink;
  sink.on_head = [read](const http::Head& head) {
    Read& r = *read;
    r.out.status = head.status;
    r.out.url = head.url;
    if (r.options.success_only && !head.success()) return r.stop(End::HttpStatus);
    if (head.content_length && *head.content_length > r.options.cap)
      return r.stop(End::TooLarge, answer_too_large_text(head.url, r.options.cap));
    if (head.content_length) r.out.body.reserve(*head.content_length);
    return true;
  };
  sink.on_data = [read](std::string_view piece) {
    Read& r = *read;
    // The body never passes the cap, so this subtraction cannot wrap: with cap 10 and body 8, a
    // 3-byte piece ends as TooLarge.
    if (piece.size() > r.options.cap - r.out.body.size())
      return r.stop(End::TooLarge, answer_too_large_text(r.out.url, r.options.cap));
    r.out.body.append(piece);
    if (r.out.first_bytes.size() < TransferOutcome::kFirstBytes)
      r.out.first_bytes = r.out.body.substr(0, TransferOutcome::kFirstBytes);
    return true;
  };
  sink.on_done = [read](const Status& st) { read->finish(st); };
  engine.stream(std::move(request), std::move(sink));
}

TransferOutcome fetch_answer(http::Engine& engine, http::Request request,
                             const AnswerOptions& options) {
  auto promise = std::make_shared<std::promise<TransferOutcome>>();
  auto future = promise->get_future();
  fetch_answer_async(engine, std::move(request), options,
                     [promise](TransferOutcome t) { promise->set_value(std::move(t)); });
  return future.get();
}

}  // namespace qx::downloads
