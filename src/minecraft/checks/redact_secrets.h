#pragma once
// Hides the game's access token in text that leaves the launcher's hands (the
// crash summary in the launch log, the debug report players paste into
// support requests). The JVM writes its whole command line into its own crash
// files, so the token turns up there even though it never is on ours.

#include <string>
#include <string_view>

#include "platform/shown_text.h"

namespace qx::minecraft {

inline constexpr std::string_view kRedacted = "<redacted>";

// The word after "--accessToken" (after blanks, or after "=") and every
// JWT-shaped text ("eyJ" header, payload and signature joined by dots, in the
// base64url alphabet) become "<redacted>"; the rest of the line stays.
std::string redact_secrets(std::string_view line);

// The same for a part of a line that a window shows: no run of a secret is
// shown where the window's edge cuts it.
//   - Cut before: a secret that begins in what was read before the window is
//     found there. When that does not reach back to the line's start, its
//     first word (in the characters tokens are written with) may be the rest
//     of a token begun further back and is masked; so is the word after it
//     when it may follow the flag (the first word may end "--accessToken", or
//     blanks come first).
//   - Cut after, or unfinished (its writer may go on): a JWT-shaped start the
//     edge may have split is masked from its "eyJ" on; the flag's word is
//     masked up to the edge as it is.
// A line that no edge cuts comes out as from redact_secrets above.
std::string redact_secrets(const shown::Line& line);

// The line as it is shown (shown::line_text), secrets out first: a token that
// a cut at the line's bound would split is out before the cut.
std::string redacted_line_text(const shown::Line& line);

// The start of a line whose rest is dropped (a line cut at its bound as it
// is read): a JWT-shaped start at its end is masked from its "eyJ" on, since
// no later reader can tell it from the rest of the text. Nothing else changes.
std::string redact_cut_end(std::string_view head);

}  // namespace qx::minecraft
