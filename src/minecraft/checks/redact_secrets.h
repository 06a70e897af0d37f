#pragma once
// Hides the game's access token in text that leaves the launcher's hands (the
// crash summary in the launch log, the debug report players paste into
// support requests). The JVM writes its whole command line into its own crash
// files, so the token turns up there even though it never is on ours.

#include <string>
#include <string_view>

namespace qx::minecraft {

inline constexpr std::string_view kRedacted = "<redacted>";

// The word after "--accessToken" (after blanks, or after "=") and every
// JWT-shaped text ("eyJ" header, payload and signature joined by dots, in the
// base64url alphabet) become "<redacted>"; the rest of the line stays.
std::string redact_secrets(std::string_view line);

}  // namespace qx::minecraft
