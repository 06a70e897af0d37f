#pragma once
// Turns a Microsoft access token into a Minecraft identity: Xbox Live user
// authentication, XSTS authorization, the Minecraft services login, the
// ownership check and the player profile, strictly in that order.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/ms_tokens.h"
#include "db/account_record.h"
#include "platform/result.h"

namespace qx::auth {

// The requests the chain makes. Statuses are never looked at: any body is
// parsed as JSON; a body that isn't JSON or a request that can't be sent is the
// client's error text.
class JsonClient {
 public:
  virtual ~JsonClient() = default;
  virtual Result<nlohmann::json> post_json(const std::string& url, const nlohmann::json& body) = 0;
  virtual Result<nlohmann::json> post_form(
      const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields) = 0;
  virtual Result<nlohmann::json> get_json(const std::string& url, const std::string& bearer) = 0;
};

struct MicrosoftSession {
  db::AccountRecord account;
  StoredMsTokens tokens;
};

struct ChainClock {
  std::function<std::int64_t()> unix_seconds;
  std::function<std::int64_t()> unix_millis;
  std::function<std::string()> rfc3339_now;
};
ChainClock system_chain_clock();

Result<MicrosoftSession> xbox_minecraft_login(JsonClient& client,
                                              const std::string& ms_access_token,
                                              const std::string& ms_refresh_token,
                                              const ChainClock& clock = system_chain_clock());

// A profile id of 32 characters gets dashes in the 8-4-4-4-12 groups.
std::string dashed_uuid(const std::string& id);
// Unix seconds after which the Minecraft token counts as expired.
std::int64_t token_expiry(std::int64_t now, const nlohmann::json& login_answer);

}  // namespace qx::auth
