// The one error type of the code base: a value or an error text.
//
//   Result<T>     a T, or an error text
//   Result<void>  success, or an error text
//
// Functions that can fail return one of these instead of throwing, instead
// of out-parameters, error codes or "empty text means success". The error
// text is the message a caller passes on as it stands (commands answer with
// it), so it is written for the person reading it.
//
//   Result<void> save(...) {
//     if (bad) return Error{"写入失败: ..."};
//     return {};
//   }
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace fennlow {

struct Error {
  std::string text;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

// Success without a value: `return {};`.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.text)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

}  // namespace fennlow
