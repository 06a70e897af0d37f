#pragma once
// Errors travel as values: an `Error` carries the one sentence the page shows.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/expected.h"

namespace qx {

struct Error {
  std::string message;
  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
};

inline Error err(std::string message) {
  return Error(std::move(message));
}

// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int code);
// Same, for the calling thread's current errno.
Error os_error();
Error os_error(int code);

// A sentence-carrying `Expected`: what every module border returns.
template <typename T>
class [[nodiscard]] Result : public Expected<T, Error> {
  using Base = Expected<T, Error>;

 public:
  Result(T value) : Base(std::move(value)) {}
  Result(Error e) : Base(Unexpected<Error>{std::move(e)}) {}
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Error>>>
  Result(U&& value) : Base(T(std::forward<U>(value))) {}

  using Base::operator*;
  T&& operator*() && { return std::move(*this).value(); }
  const std::string& message() const { return this->error().message; }
  T value_or(T fallback) const& { return this->ok() ? this->value() : std::move(fallback); }
};

template <>
class [[nodiscard]] Result<void> : public Expected<void, Error> {
 public:
  Result() = default;
  Result(Error e) : Expected(Unexpected<Error>{std::move(e)}) {}
  void value() const { assert(ok()); }
  const std::string& message() const { return error().message; }
};

using Status = Result<void>;
inline Status ok() {
  return {};
}

}  // namespace qx

// Early return on failure: `auto x = QX_TRY(f());` or `QX_TRY(g());`.
// A GNU statement expression, accepted by both GCC and Clang.
#define QX_TRY(expr)                                                        \
  ({                                                                        \
    auto&& qx_try_result_ = (expr);                                         \
    if (!qx_try_result_.ok()) return ::qx::Error(qx_try_result_.message()); \
    std::move(qx_try_result_).value();                                      \
  })
