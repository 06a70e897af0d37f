#pragma once
// Whether a text shows any part of a secret: a run of it long enough to be told
// from the text around it.

#include <cstddef>
#include <string_view>

namespace qx::minecraft::fixtures {

// A JWT as the game's access token is written, for placing at a window's edge.
inline constexpr std::string_view kTokenJwt =
    "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMjUzNSIsInN1YiI6ImFiYyJ9.c2lnbmF0dXJlLWJ5dGVz";

// True when `text` holds any `run` bytes in a row of `secret`.
inline bool shows_run_of(std::string_view text, std::string_view secret, std::size_t run = 6) {
  for (std::size_t i = 0; i + run <= secret.size(); ++i)
    if (text.find(secret.substr(i, run)) != std::string_view::npos) return true;
  return false;
}

}  // namespace qx::minecraft::fixtures
