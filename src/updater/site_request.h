#pragma once
// A small JSON answer from the product site, read with the head apart from the
// body: a failure before the head means the site could not be reached, one
// after it an unreadable body. The calling thread waits.

#include <string>

#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::updater {

struct SiteAnswer {
  bool head_seen = false;
  int status = 0;
  Status outcome = ok();
  std::string body;
};

// The body of a refusal (a status outside 200..299) is not read.
SiteAnswer fetch_site_answer(http::Engine& engine, http::Request request);

}  // namespace qx::updater
