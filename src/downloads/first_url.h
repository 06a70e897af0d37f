#pragma once
// The first URL of every request the kit makes is judged before it goes out,
// by the rules the engine judges every redirect's target by (judge_fetch in
// platform/http/url_judge.h): HTTPS (or plain HTTP where the request allows
// it), read the same by every parser, never a loopback, private or link-local
// host, and on the caller's allow-list when it has one. Most of these URLs
// come from documents (a version file's libraries, a loader's repositories, a
// catalogue's files): what a redirect may not reach, a document may not name.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace qx::downloads {

// Nothing when `request.url` may be fetched; otherwise the sentence, named
// for the first thing wrong: "Refused to download from 127.0.0.1, which is
// not an allowed host.", "Refused to download from port 8443 of HOST.",
// "Refused to download from plain HTTP at HOST."
std::optional<std::string> first_url_refusal(
    const http::Request& request, const std::function<bool(std::string_view url)>& allowed);

}  // namespace qx::downloads
