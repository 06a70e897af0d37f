#pragma once
// The hand-over between the sign-in window and the waiting command: whoever
// first takes the sender delivers the one result (a code or a message).

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qx::auth {

struct SignInCode {
  std::string code;
};
struct SignInError {
  std::string message;
};
using SignInResult = std::variant<SignInCode, SignInError>;

class SignInSlot {
 public:
  SignInSlot() : future_(promise_.get_future()) {}
  // Delivers `result` when nobody did before; returns whether it was delivered.
  bool deliver(SignInResult result);
  std::future<SignInResult>& future() { return future_; }

 private:
  std::mutex mu_;
  bool taken_ = false;
  std::promise<SignInResult> promise_;
  std::future<SignInResult> future_;
};

// The authorize page address for a client id.
std::string authorize_url(std::string_view client_id);

// Reads a redirect's query: the last "code" wins; the later of "error" and
// "error_description" is the message. Nothing when `url` isn't the redirect.
std::optional<SignInResult> parse_redirect(std::string_view url);

// The navigation handler: allows every page but the redirect, which is always
// blocked after its result (if any is still wanted) went into the slot.
bool on_sign_in_navigation(const std::shared_ptr<SignInSlot>& slot, std::string_view url);
// The window-destroyed handler.
void on_sign_in_window_destroyed(const std::shared_ptr<SignInSlot>& slot);

// "application/x-www-form-urlencoded" decoding of one component.
std::string form_decode(std::string_view s);

}  // namespace qx::auth
