#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "downloads/game_http.h"
#include "platform/result.h"

namespace qx::downloads {

// GET and wait for the whole answer, whatever the status; a transfer that fails
// (before or during the body) fails with the client's description.
Result<GameHttpResponse> fetch_response(GameHttpClient& client, const std::string& url);

// The same for a file: an answer outside 2xx fails with "HTTP <status>
// downloading <label>", since an error page is not the file asked for.
Result<GameHttpResponse> fetch_success_response(GameHttpClient& client, const std::string& url,
                                                const std::string& label);

// GET and read the body as JSON, whatever the status; a transport failure or a
// body that is not JSON fails with the client's description.
Result<nlohmann::json> get_json(GameHttpClient& client, const std::string& url);
// The same, refusing an answer outside 2xx as fetch_success_response does.
Result<nlohmann::json> get_success_json(GameHttpClient& client, const std::string& url,
                                        const std::string& label);

// A stored game-service file read as JSON: the system's error text when it
// cannot be read, the parser's (with line and column) when it is not JSON.
Result<nlohmann::json> read_json_file(const std::filesystem::path& path);

// The readers of game-service JSON: a missing key, a value of another type and a
// parent that is not an object all read as absent.
// The member, or null.
const nlohmann::json& member(const nlohmann::json& obj, const char* key);
// A member that is a string, else none.
std::optional<std::string> string_member(const nlohmann::json& obj, const char* key);
// A member that is a non-negative integer (a size), else none.
std::optional<std::uint64_t> size_member(const nlohmann::json& obj, const char* key);

}  // namespace qx::downloads
