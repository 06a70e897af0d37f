#pragma once
// Answers read into memory (catalogue queries, manifests, metadata, the site's
// answers): at most a capped number of bytes, announced or arriving, within
// the request's own limits, reported as the one TransferOutcome (the body in
// `body`). A failure before the head ends as NoAnswer, one after it as
// Interrupted, so callers can tell "could not reach" from "could not read".

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "downloads/transfer_outcome.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::downloads {

struct AnswerOptions {
  std::uint64_t cap = http::kDefaultMemoryBodyCap;
  // A head outside 200..299 ends as HttpStatus, its body unread.
  bool success_only = false;
};

// Blocking; never call it on the engine's thread.
TransferOutcome fetch_answer(http::Engine& engine, http::Request request,
                             const AnswerOptions& options = {});
// `done` runs once, on the engine's thread: keep it short (post the work on).
// A first URL refused before it goes out (first_url.h) ends as Refused, with
// `done` run at once on the calling thread.
void fetch_answer_async(http::Engine& engine, http::Request request, const AnswerOptions& options,
                        std::function<void(TransferOutcome)> done);

// "<What> is larger than N bytes." for a body over its cap, in the words the
// engine uses for its own capped answers.
std::string answer_too_large_text(std::string_view url, std::uint64_t cap);

}  // namespace qx::downloads
