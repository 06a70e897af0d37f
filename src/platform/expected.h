/*
 * Holds either a value or an error in one std::variant, with index 0 for the value and 1 for the
 * error. The error side is built from an Unexpected made by unexpected(). The void specialisation
 * keeps only an error and a flag. The accessors assert which side is present, so calling value()
 * on an error, or error() on a value, breaks a precondition.
 */
#pragma once
// A value or a typed error, for layers whose callers need the error's kind and
// not only its sentence (I/O and archive errors); `qx::Result` carries sentences.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace qx {

template <typename E>
struct Unexpected {
  E error;
};
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Takes an Unexpected of any type G from which E can be constructed explicitly, so the error
  // given to unexpected() need not already be an E.
  template <typename G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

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
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <typename G>
  Expected(Unexpected<G> u) : e_(std::move(u.error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& {
    assert(failed_);
    return e_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(e_);
  }

 private:
  E e_{};
  bool failed_ = false;
};

}  // namespace qx
