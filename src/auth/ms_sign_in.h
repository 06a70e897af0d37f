#pragma once
// "accounts_sign_in_microsoft": the sign-in window, the code exchange, the
// token chain, and storing the account with its tokens.

#include "auth/ms_login_chain.h"
#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "platform/shell/shell.h"

namespace qx::auth {

// Blocks the calling thread (never the main thread) until the player finishes
// or abandons the sign-in.
Result<db::AccountRecord> sign_in_microsoft(Shell& shell, const db::AppDb& db, MsTokenStore& tokens,
                                            JsonClient& client,
                                            const ChainClock& clock = system_chain_clock());

}  // namespace qx::auth
