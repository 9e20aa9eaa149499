// Expected failures travel as values: a Result holds either the value or the
// error text that the caller shows, passes up or drops.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace dorv {

struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

struct Ok {};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T held) : state_(std::in_place_index<0>, std::move(held)) {}
  Result(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

using Status = Result<Ok>;

// The error text of a Result<T, Error>.
template <class T>
const std::string& error_text(const Result<T>& result) {
  return result.failure().text;
}

}  // namespace dorv
