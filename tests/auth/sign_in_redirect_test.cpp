/*
 * Checks the sign-in helpers: the authorize URL's parameters come out percent-encoded in a fixed
 * order, parse_redirect turns a navigation URL into nothing, a code or an error, and a SignInSlot
 * keeps only the first result the navigation hook reports.
 */
#include "auth/sign_in_redirect.h"

#include <gtest/gtest.h>

namespace qx::auth {
namespace {

// Turns each possible result into plain text so one table can compare all cases: nullopt becomes a
// marker, a code gets "code:", and anything else is read as the error.
std::string outcome(const std::optional<SignInResult>& r) {
  if (!r) return "<not the redirect>";
  if (const auto* c = std::get_if<SignInCode>(&*r)) return "code:" + c->code;
  return "error:" + std::get<SignInError>(*r).message;
}

TEST(SignIn, AuthorizeUrlIsEncodedInOrder) {
  EXPECT_EQ(authorize_url("00000000402b5328"),
            "https://login.live.com/oauth20_authorize.srf?client_id=00000000402b5328"
            "&response_type=code&redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"
            "&scope=XboxLive.signin%20offline_access&prompt=select_account");
}

// Only the desktop redirect path is claimed, even with extra path after it. A code beats an error,
// and the last repeated code wins. The error message comes from whichever of error and
// error_description appears later. Values are form-decoded (+ to space, %21 to !), and a fragment
// is never read as query.
TEST(SignIn, RedirectParsing) {
  const std::string r = "https://login.live.com/oauth20_desktop.srf";
  struct Case {
    std::string url, expected;
  } cases[] = {
      {"https://login.live.com/oauth20_authorize.srf?code=x", "<not the redirect>"},
      {"https://login.live.com/oauth20_desktop.sr", "<not the redirect>"},
      {r + "?code=M.abc&error=x", "code:M.abc"},
      {r + "?error=x&code=first&code=last", "code:last"},
      {r + "?error=access_denied&error_description=The+user+said+no%21", "error:The user said no!"},
      {r + "?error_description=text&error=access_denied", "error:access_denied"},
      {r, "error:Microsoft sign-in cancelled."},
      {r + "?", "error:Microsoft sign-in cancelled."},
      {r + "#code=inside-fragment", "error:Microsoft sign-in cancelled."},
      {r + "/more?code=c%2Bd", "code:c+d"},
      {r + "?code=a#frag", "code:a"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(parse_redirect(c.url)), c.expected) << c.url;
}

// Returning true lets a navigation load, and every redirect is blocked. The first error stays
// stored and the later code does not replace it. Destroying a window that holds no result stores
// the closed message.
TEST(SignIn, FirstResultWinsAndRedirectIsAlwaysBlocked) {
  auto slot = std::make_shared<SignInSlot>();
  EXPECT_TRUE(on_sign_in_navigation(slot, "https://login.live.com/oauth20_authorize.srf?x"));
  EXPECT_FALSE(
      on_sign_in_navigation(slot, "https://login.live.com/oauth20_desktop.srf?error=first"));
  EXPECT_FALSE(on_sign_in_navigation(slot, "https://login.live.com/oauth20_desktop.srf?code=late"));
  on_sign_in_window_destroyed(slot);
  EXPECT_EQ(outcome(slot->future().get()), "error:first");

  auto closed = std::make_shared<SignInSlot>();
  on_sign_in_window_destroyed(closed);
  EXPECT_EQ(outcome(closed->future().get()), "error:Microsoft sign-in window was closed.");
}

}  // namespace
}  // namespace qx::auth
