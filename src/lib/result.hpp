// The one error type of the code base: a value or an error.
//
//   Result<T>     a T, or an Error
//   Result<void>  success, or an Error
//
// Functions that can fail return one of these instead of throwing, instead
// of out-parameters or "empty text means success". An Error has a text and a
// kind. The text is the message a caller passes on as it stands (commands
// answer with it), so it is written for the person reading it; the kind is
// what code asks ("was it cancelled?"), never the sentence.
//
//   Result<void> save(...) {
//     if (bad) return Error{"写入失败: ..."};                 // kind Failed
//     if (stop) return Error{"已取消", ErrorKind::Cancelled};
//     return {};
//   }
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace fennlow {

enum class ErrorKind {
  Failed,           // the operation went wrong (the default)
  Cancelled,        // the user or the owner stopped it
  InvalidArgument,  // the caller's input was refused before any work
  NotFound,         // the named thing (command, file, session) does not exist
  Denied,           // the caller may not do this
};

// The kind as the page sees it beside the text: "failed", "cancelled",
// "invalid_argument", "not_found", "denied".
constexpr const char* error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::InvalidArgument: return "invalid_argument";
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::Denied: return "denied";
    case ErrorKind::Failed: break;
  }
  return "failed";
}

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Failed;

  bool cancelled() const { return kind == ErrorKind::Cancelled; }
  // The same kind with another text ("写入失败: " + text), for callers that
  // add context to an error they pass on.
  Error with_text(std::string t) const { return Error{std::move(t), kind}; }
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
  const Error& failure() const { return std::get<1>(v_); }
  ErrorKind error_kind() const { return failure().kind; }

 private:
  std::variant<T, Error> v_;
};

// Success without a value: `return {};`.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->text; }
  const Error& failure() const { return *error_; }
  ErrorKind error_kind() const { return error_->kind; }

 private:
  std::optional<Error> error_;
};

}  // namespace fennlow
