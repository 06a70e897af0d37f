#pragma once
// Game-service answers read into memory and game-service JSON read from disk,
// each at most the cap of its kind (transfer_limits.h), parsed with the depth
// limit and the value budget of outside JSON (platform/json/value.h).

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "downloads/transfer_outcome.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::downloads {

// GET and wait for the whole answer of at most `cap` bytes, whatever the
// status; a transfer that fails (before or during the body, or past the cap)
// fails with "error sending request for url (URL): <the transfer's words>".
Result<TransferOutcome> fetch_response(const http::Client& client, const std::string& url,
                                       std::uint64_t cap);

// The same for a file: an answer outside 2xx fails with "HTTP <status>
// downloading <label>", since an error page is not the file asked for.
Result<TransferOutcome> fetch_success_response(const http::Client& client, const std::string& url,
                                               const std::string& label, std::uint64_t cap);

// GET and read the body as JSON, whatever the status; a transport failure
// fails with the client's description, a body nested too deep or holding too
// many values with the reader's sentence ("error decoding response body from
// URL: nested deeper than 127 levels"), any other that is not JSON with
// "error decoding response body from URL: expected JSON".
Result<nlohmann::json> get_json(const http::Client& client, const std::string& url,
                                std::uint64_t cap);
// The same, refusing an answer outside 2xx as fetch_success_response does.
Result<nlohmann::json> get_success_json(const http::Client& client, const std::string& url,
                                        const std::string& label, std::uint64_t cap);

// A stored game-service file of at most `cap` bytes read as JSON: the
// system's error text when it cannot be read, fs::too_large_file_text past the
// cap, the reader's sentence when it is not JSON (with line and column), is
// nested too deep or holds too many values.
Result<nlohmann::json> read_json_file(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace qx::downloads
