/*
 * Sends the sign-in chain's three request kinds over one shared HTTP engine. Each public method
 * builds its request and passes it to send, which raises the body cap, fetches, and parses
 * whatever body arrives.
 */
#include "auth/engine_json_client.h"

namespace qx::auth {

Result<nlohmann::json> EngineJsonClient::send(http::Request request) {
  request.max_body_bytes = http::kValueAnswerCap;  // read whole as a free-form value
  // A fetch failure returns early through QX_TRY, but the status is never checked, so an error
  // answer's body is still parsed as JSON.
  const auto response = QX_TRY(engine_->fetch(std::move(request)).get());
  return response.json();
}

Result<nlohmann::json> EngineJsonClient::post_json(const std::string& url,
                                                   const nlohmann::json& body) {
  return send(std::move(http::Request::post(url).with_json(body)));
}

Result<nlohmann::json> EngineJsonClient::post_form(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields) {
  return send(std::move(http::Request::post(url).with_form(fields)));
}

Result<nlohmann::json> EngineJsonClient::get_json(const std::string& url,
                                                  const std::string& bearer) {
  return send(std::move(http::Request::get(url).with_header("Authorization", "Bearer " + bearer)));
}

}  // namespace qx::auth
