#pragma once
// The browser-test bridge's HTTP side: the embedded page, POST /invoke and the
// event stream on 127.0.0.1, each request carrying the run's random token.
//
// Contract (tests and tools rely on it):
//   GET /, GET /assets/...   the embedded page
//   POST /invoke             {"cmd":NAME,"args":{...}} -> 200 {"ok":true,"value":...}
//                            or {"ok":false,"error":"sentence"}
//   GET /events              server-sent events: "event: NAME" / "data: JSON"
// Test hooks over the headless shell (see bridge_server.cpp for their bodies):
//   POST /test/pick          the next picker's answer
//   GET /test/opened         the addresses handed to the opener
//   POST /test/opener        the opener fails with a reason, or succeeds again
//   GET /test/windows        the open windows with their addresses
//   POST /test/navigate      a window navigates ({"allowed":bool})
//   POST /test/close-window  the player closes a window
// The token travels as ?token=TOKEN or "Authorization: Bearer TOKEN"; the page's
// own files, which a browser fetches without either, may also present the
// HttpOnly cookie that the page's address sets. Anything else is 403.
//
// Limits, so that a stray or hostile client cannot exhaust it: the token is
// checked before a body is read (one request per connection, so a refused
// body is never read as the next request),
// bodies are capped at kMaxBodyBytes (413) and need a Content-Length (411),
// silent connections time out, and enough threads serve that a few slow
// clients leave the others answered.

#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/result.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/page_assets.h"

namespace qx::testbridge {

// 32 random bytes as lower-case hexadecimal.
std::string random_token();

// Well above the largest message the page sends: a 4 MB archive inline as a
// JSON array of numbers is about 16 MB.
inline constexpr std::size_t kMaxBodyBytes = 64u << 20;

// How long a connection may send nothing of its request, or take nothing of
// its answer, before the server closes it.
inline constexpr std::chrono::seconds kSilentClientLimit{5};

class BridgeServer {
 public:
  BridgeServer(HeadlessShell& shell, const AssetSource& assets, std::string token,
               std::chrono::seconds silent_limit = kSilentClientLimit);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Listens on 127.0.0.1 at a free port and serves on a thread of its own.
  Result<int> start();
  void stop();
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string url() const;
  // Sends one event to every open event stream, in call order.
  void publish(const std::string& event, const nlohmann::ordered_json& payload);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::testbridge
