#pragma once
// Game-service answers read into memory (capped by the kit) and game-service
// JSON read from disk, both parsed with the depth limit of outside JSON.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "downloads/transfer_outcome.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::downloads {

// GET and wait for the whole answer, whatever the status; a transfer that fails
// (before or during the body, or past the cap) fails with
// "error sending request for url (URL): <the transfer's words>".
Result<TransferOutcome> fetch_response(const http::Client& client, const std::string& url);

// The same for a file: an answer outside 2xx fails with "HTTP <status>
// downloading <label>", since an error page is not the file asked for.
Result<TransferOutcome> fetch_success_response(const http::Client& client, const std::string& url,
                                               const std::string& label);

// GET and read the body as JSON, whatever the status; a transport failure or a
// body that is not JSON fails with the client's description.
Result<nlohmann::json> get_json(const http::Client& client, const std::string& url);
// The same, refusing an answer outside 2xx as fetch_success_response does.
Result<nlohmann::json> get_success_json(const http::Client& client, const std::string& url,
                                        const std::string& label);

// A stored game-service file read as JSON: the system's error text when it
// cannot be read, the parser's (with line and column) when it is not JSON.
Result<nlohmann::json> read_json_file(const std::filesystem::path& path);

}  // namespace qx::downloads
