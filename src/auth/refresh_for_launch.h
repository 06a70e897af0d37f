#pragma once
// The Minecraft access token a launch of a Microsoft account starts the game
// with: the stored one while it is fresh, else one the Microsoft refresh token
// buys through the whole sign-in chain, with the account record and tokens
// saved again.
//
// Blocking: it waits for the refresh and the chain's requests on the shared
// engine, so call it from the launch task. The store and the token store are
// locked only inside their own operations.

#include <string>

#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::auth {

// The launch's sentence for an account that is not stored (any more).
inline constexpr const char* kAccountGone = "Active account not found.";

// The stored Minecraft token of `account_id` when it has more than two minutes
// left; otherwise the refreshed one. Fails with "Microsoft session expired. Sign
// in again under Accounts." when no refresh token is stored, with the refresh's
// or the chain's sentence, or with kAccountGone when the account was removed
// during the refresh (its new tokens are dropped then).
Result<std::string> refresh_for_launch(http::Engine& engine, const db::AppDb& db,
                                       MsTokenStore& tokens, const std::string& account_id);

}  // namespace qx::auth
