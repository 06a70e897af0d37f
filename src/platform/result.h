#pragma once
// Errors travel as values: an `Error` carries the one sentence the page shows.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qx {

struct Error {
  std::string message;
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

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Error>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }
  const std::string& message() const { return error().message; }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  const Error& error() const& {
    assert(failed_);
    return e_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(e_);
  }
  const std::string& message() const { return error().message; }

 private:
  Error e_{std::string()};
  bool failed_ = false;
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
