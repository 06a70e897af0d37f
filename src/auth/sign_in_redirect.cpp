/*
 * Turns the sign-in window's navigations into one result for the waiting caller. SignInSlot guards
 * its promise with a mutex and a taken flag, so only the first deliver sets it and later calls do
 * nothing. parse_redirect splits the redirect's query into form-decoded pairs and picks the code
 * or the error text. The navigation handler blocks the redirect page, and the destroy handler
 * supplies a closed-window message that is dropped if a result was already delivered.
 */
#include "auth/sign_in_redirect.h"

#include "auth/ms_endpoints.h"
#include "platform/text.h"

namespace qx::auth {

bool SignInSlot::deliver(SignInResult result) {
  std::lock_guard lock(mu_);
  // A promise may be set only once, so a second deliver (say, the window destroyed after the
  // redirect) returns false here.
  if (taken_) return false;
  taken_ = true;
  promise_.set_value(std::move(result));
  return true;
}

std::string authorize_url(std::string_view client_id) {
  // Each variable piece is percent-encoded; prompt=select_account is fixed.
  return text::concat({kMsAuthorizeUrl, "?client_id=", text::percent_encode(client_id),
                       "&response_type=code&redirect_uri=", text::percent_encode(kMsRedirectUrl),
                       "&scope=", text::percent_encode(kMsScope), "&prompt=select_account"});
}

std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  // Decoded bytes that aren't UTF-8 are replaced, as a form decoder producing text does.
  return text::lossy_utf8(out);
}

std::optional<SignInResult> parse_redirect(std::string_view url) {
  if (!text::starts_with(url, kMsRedirectUrl)) return std::nullopt;
  std::string_view query;
  // Without a '?' the query stays empty, so the result is the cancelled message.
  if (const auto q = url.find('?'); q != std::string_view::npos) {
    query = url.substr(q + 1);
    if (const auto f = query.find('#'); f != std::string_view::npos) query = query.substr(0, f);
  }
  std::optional<std::string> code, message;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2", are skipped.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string name = form_decode(pair.substr(0, eq));
    // A name with no '=' gets an empty value.
    const std::string value =
        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (name == "code")
      code = value;
    else if (name == "error" || name == "error_description")
      message = value;
  }
  // A code wins even when error members are also present.
  if (code) return SignInResult(SignInCode{*code});
  return SignInResult(SignInError{message.value_or("Microsoft sign-in cancelled.")});
}

bool on_sign_in_navigation(const std::shared_ptr<SignInSlot>& slot, std::string_view url) {
  auto result = parse_redirect(url);
  // Any page other than the redirect is allowed to load.
  if (!result) return true;
  slot->deliver(std::move(*result));
  // Returns false to block the redirect page; deliver's answer is ignored, so a late redirect is
  // still blocked.
  return false;
}

void on_sign_in_window_destroyed(const std::shared_ptr<SignInSlot>& slot) {
  slot->deliver(SignInError{"Microsoft sign-in window was closed."});
}

}  // namespace qx::auth
