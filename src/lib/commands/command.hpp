// The contract between the dispatcher and every command handler.
//
// A handler is a plain function `CommandResult fn(CallContext&)`. The
// dispatcher has already decoded the arguments listed in the handler's table
// row (in row order, with the argument-error texts), so a handler only reads
// `ctx.args` by key: `ctx.args.text("videoPath")`. Handlers return every
// failure as an error (a text and a kind); the dispatcher turns anything a handler throws
// into one, so handlers do not catch on its behalf.
//
// The row types (CommandSpec, ArgSpec) are in command_row.hpp, the JSON and
// byte aliases in json_fwd.hpp: headers that only declare rows or pass JSON
// along include those, not this one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/commands/command_row.hpp"
#include "lib/commands/json_fwd.hpp"
#include "lib/commands/shared_registry.hpp"
#include "lib/result.hpp"

namespace fennlow {

// Decoded arguments, read by their key. Reading a key the row does not list,
// or as another type than the row's, is a programming error: it throws, and
// the dispatcher answers with the exception's text.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, bool, double, Bytes,
                             std::vector<std::string>, Json>;

  Args() = default;
  Args(Args&&) = default;
  Args& operator=(Args&&) = default;
  // Releases JSON values without allocating (release_json in json_parse.hpp).
  ~Args();

  // Whether an optional argument was given (required ones always are).
  bool has(std::string_view key) const;
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  double number(std::string_view key) const { return get<double>(key); }
  const Bytes& bytes(std::string_view key) const { return get<Bytes>(key); }
  // Moves the bytes out (they are left empty).
  Bytes take_bytes(std::string_view key) { return std::move(get<Bytes>(key)); }
  const std::vector<std::string>& texts(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  const Json& json(std::string_view key) const { return get<Json>(key); }

  // An optional argument, or `fallback` when it was not given.
  std::string text_or(std::string_view key, std::string fallback = {}) const {
    return has(key) ? text(key) : fallback;
  }
  bool boolean_or(std::string_view key, bool fallback) const {
    return has(key) ? boolean(key) : fallback;
  }

  // `key` is not copied: it must outlive the Args (row keys are literals).
  void push(std::string_view key, Value v) { values_.emplace_back(key, std::move(v)); }

 private:
  Value& slot(std::string_view key);
  const Value& slot(std::string_view key) const {
    return const_cast<Args*>(this)->slot(key);
  }
  template <class T>
  T& get(std::string_view key) {
    return std::get<T>(slot(key));
  }
  template <class T>
  const T& get(std::string_view key) const {
    return std::get<T>(slot(key));
  }

  // Few keys per row: a list beats a map.
  std::vector<std::pair<std::string_view, Value>> values_;
};

// What a command answers: a JSON value, a byte vector (sent as a JSON array of
// integers, or raw where the transport can), or an error (its text, and its
// kind sent beside the text as a code).
class CommandResult {
 public:
  static CommandResult ok(Json value = nullptr) { return CommandResult(std::move(value)); }
  static CommandResult ok_bytes(Bytes bytes) { return CommandResult(std::move(bytes)); }
  static CommandResult error(std::string text, ErrorKind kind = ErrorKind::Failed) {
    return error(Error{std::move(text), kind});
  }
  static CommandResult error(Error e) {
    CommandResult r;
    r.error_ = std::move(e);
    return r;
  }
  // null on success, else the error.
  static CommandResult of(const Result<void>& done) { return done ? ok() : error(done.failure()); }

  bool is_error() const { return error_.has_value(); }
  const std::string& error_text() const { return error_->text; }
  ErrorKind error_kind() const { return error_->kind; }
  bool is_bytes() const { return std::holds_alternative<Bytes>(value_); }
  const Json& json() const { return std::get<Json>(value_); }
  const Bytes& bytes() const { return std::get<Bytes>(value_); }
  Bytes& bytes() { return std::get<Bytes>(value_); }
  // The answer as one JSON value (bytes become an integer array).
  Json to_json() const;

  CommandResult(CommandResult&&) = default;
  CommandResult& operator=(CommandResult&&) = default;
  CommandResult(const CommandResult&) = default;
  CommandResult& operator=(const CommandResult&) = default;
  // Releases the JSON value without allocating (release_json).
  ~CommandResult();

 private:
  CommandResult() = default;
  explicit CommandResult(Json v) : value_(std::move(v)) {}
  explicit CommandResult(Bytes b) : value_(std::move(b)) {}
  std::variant<Json, Bytes> value_;
  std::optional<Error> error_;
};

// Binary attachments that travelled beside the JSON arguments. Nested byte
// members (for example input.data.bytes) are written in the JSON as
// {"$blob": index}; `decode_bytes` resolves either form.
struct Attachments {
  std::vector<Bytes> blobs;
};

// Everything a handler can reach during one call.
struct CallContext {
  const char* command;
  Args args;
  const SharedRegistry& shared;
  Attachments attachments;
  // Identifies the page that made the call ("main" for the main window).
  std::string window_label = "main";

  // Decodes a nested byte value (see ArgSpec::nested_bytes): a JSON array of
  // integers 0..255 or a blob reference, whose attachment is moved out. The
  // error is the conversion error text.
  Result<Bytes> decode_bytes(const Json& value);
};

}  // namespace fennlow
