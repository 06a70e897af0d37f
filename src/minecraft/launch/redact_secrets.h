#pragma once
// One filter for every text that may carry the game's access token out of the
// launcher: the crash summary (the JVM copies its whole command line into its
// error file) and the debug report.

#include <string>
#include <string_view>

namespace qx::minecraft {

inline constexpr std::string_view kRedacted = "<redacted>";

// The word after "--accessToken" (separated by white space or "=") and every
// JWT-shaped text ("eyJ…" header, payload and signature joined by dots) become
// "<redacted>"; everything else stays as it was.
std::string redact_secrets(std::string_view line);

}  // namespace qx::minecraft
