// The contract between the dispatcher and every command handler.
//
// A handler is a plain function `CommandResult fn(CallContext&)`. The
// dispatcher has already decoded the arguments listed in the handler's table
// row (in row order, with the argument-error texts), so a handler only reads
// `ctx.args`. Handlers never throw: every failure is returned as an error text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace fennlow {

// Objects keep their members in insertion order: result records and forwarded
// event payloads are written with their keys in the documented order.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// How an argument is converted from its JSON member.
enum class ArgType {
  Text,       // JSON string
  Bool,       // JSON boolean
  Number,     // JSON number (integer or float)
  Bytes,      // JSON array of integers 0..255, or a binary attachment
  TextArray,  // JSON array of strings
  Object,     // JSON object, handed over as parsed JSON
  Any,        // any JSON value
};

struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;
};

// Decoded arguments, indexed like the row's key list.
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, bool, double, Bytes,
                             std::vector<std::string>, Json>;

  bool has(std::size_t i) const { return i < values_.size() && values_[i].index() != 0; }
  const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
  bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
  double number(std::size_t i) const { return std::get<double>(values_.at(i)); }
  const Bytes& bytes(std::size_t i) const { return std::get<Bytes>(values_.at(i)); }
  Bytes take_bytes(std::size_t i) { return std::move(std::get<Bytes>(values_.at(i))); }
  const std::vector<std::string>& texts(std::size_t i) const {
    return std::get<std::vector<std::string>>(values_.at(i));
  }
  const Json& json(std::size_t i) const { return std::get<Json>(values_.at(i)); }

  void push(Value v) { values_.push_back(std::move(v)); }

 private:
  std::vector<Value> values_;
};

// What a command answers: a JSON value, a byte vector (sent as a JSON array of
// integers, or raw where the transport can), or an error text.
class CommandResult {
 public:
  static CommandResult ok(Json value = nullptr) { return CommandResult(std::move(value)); }
  static CommandResult ok_bytes(Bytes bytes) { return CommandResult(std::move(bytes)); }
  static CommandResult error(std::string text) {
    CommandResult r;
    r.error_ = std::move(text);
    return r;
  }

  bool is_error() const { return error_.has_value(); }
  const std::string& error_text() const { return *error_; }
  bool is_bytes() const { return std::holds_alternative<Bytes>(value_); }
  const Json& json() const { return std::get<Json>(value_); }
  const Bytes& bytes() const { return std::get<Bytes>(value_); }
  Bytes& bytes() { return std::get<Bytes>(value_); }
  // The answer as one JSON value (bytes become an integer array).
  Json to_json() const;

 private:
  CommandResult() = default;
  explicit CommandResult(Json v) : value_(std::move(v)) {}
  explicit CommandResult(Bytes b) : value_(std::move(b)) {}
  std::variant<Json, Bytes> value_;
  std::optional<std::string> error_;
};

// Shared records registered at start-up (AppState, RmbgState, PythonManager,
// ...), fetched by type. Registration happens before the first call; lookups
// are read-only afterwards.
class SharedRegistry {
 public:
  template <class T>
  void put(std::shared_ptr<T> value) {
    items_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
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

  // Decodes a nested byte value: a JSON array of integers 0..255 or a blob
  // reference. On failure returns nullopt and sets `error` to the conversion
  // error text.
  std::optional<Bytes> decode_bytes(const Json& value, std::string& error);
};

using Handler = CommandResult (*)(CallContext&);

enum class CommandKind { Sync, Async };

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> keys;
  CommandKind kind;
  Handler handler;
};

}  // namespace fennlow
