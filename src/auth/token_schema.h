#pragma once
// The Secret Service schema under which the token text is stored: attributes
// "application" (always "quarrix-client") and "item" (the stored text's name).

#include <libsecret/secret.h>

namespace qx::auth {

const SecretSchema* token_schema();

}  // namespace qx::auth
