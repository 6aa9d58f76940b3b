/*
 * Holds a T or an Error in one variant, and the alternative in place decides ok(). Callers test
 * ok() before reading value() or error(); asserts check that order in debug builds. The void form
 * stores just an optional error, so a default-constructed one means success.
 */
#pragma once
// The one result type for bad data and runtime faults: a value or an error
// message that says what went wrong and where. Programming mistakes are
// assertions instead.
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace engine {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return a plain T or fail("...") directly.
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok() && "Result::value() on an error: check ok() first");
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok() && "Result::value() on an error: check ok() first");
    return std::get<0>(v_);
  }
  // Chosen on an rvalue, so the value can be moved out. The reference points into this Result and
  // dies with it.
  T&& value() && {
    assert(ok() && "Result::value() on an error: check ok() first");
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }

  const std::string& error() const {
    assert(!ok() && "Result::error() on a value");
    return std::get<1>(v_).message;
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(!ok() && "Result::error() on a success");
    return error_->message;
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace engine
