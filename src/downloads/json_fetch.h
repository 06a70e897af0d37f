#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "downloads/game_http.h"
#include "platform/result.h"

namespace qx::downloads {

// GET and wait for the whole answer, whatever the status; a transfer that fails
// (before or during the body) fails with the client's description.
Result<GameHttpResponse> fetch_response(GameHttpClient& client, const std::string& url);

// GET and read the body as JSON, whatever the status; a transport failure or a
// body that is not JSON fails with the client's description.
Result<nlohmann::json> get_json(GameHttpClient& client, const std::string& url);

// The readers of game-service JSON: a missing key, a value of another type and a
// parent that is not an object all read as absent.
// The member, or null.
const nlohmann::json& member(const nlohmann::json& obj, const char* key);
// A member that is a string, else none.
std::optional<std::string> string_member(const nlohmann::json& obj, const char* key);
// A member that is a non-negative integer (a size), else none.
std::optional<std::uint64_t> size_member(const nlohmann::json& obj, const char* key);

}  // namespace qx::downloads
