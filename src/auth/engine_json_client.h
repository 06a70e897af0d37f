#pragma once
// The sign-in's requests on the shared HTTP engine: default settings (no user
// agent, no time-out of our own), any status accepted, the body read as JSON.

#include "auth/ms_login_chain.h"
#include "platform/http/http.h"

namespace qx::auth {

class EngineJsonClient final : public JsonClient {
 public:
  explicit EngineJsonClient(http::Engine& engine) : engine_(&engine) {}
  Result<nlohmann::json> post_json(const std::string& url, const nlohmann::json& body) override;
  Result<nlohmann::json> post_form(
      const std::string& url,
      const std::vector<std::pair<std::string, std::string>>& fields) override;
  Result<nlohmann::json> get_json(const std::string& url, const std::string& bearer) override;

 private:
  Result<nlohmann::json> send(http::Request request);
  http::Engine* engine_;
};

}  // namespace qx::auth
