// Argument decoding with the conventional error texts:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
//   "command {} expected a value for key {} but the IPC call used a bytes payload"
// The conversion errors name the offending value and the expected type.
#include <limits>
#include <stdexcept>

#include "lib/commands/arg_errors.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/commands/json_parse.hpp"
#include "platform/file.hpp"

namespace fennlow {

// Names a JSON value as conversion errors quote it: 1.5 gives "floating point `1.5`", true gives
// "boolean `true`", and strings keep dump's quotes and escapes. Arrays and objects are named only
// by kind.
std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, const std::string& expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + expected;
}

std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& conversion_error) {
  return "invalid args `" + key + "` for command `" + command + "`: " + conversion_error;
}

std::string missing_key_text(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

// Only Json alternatives need the special release; the others rely on their own destructors.
Args::~Args() {
  for (auto& [key, value] : values_) {
    if (auto* json = std::get_if<Json>(&value)) release_json(*json);
  }
}

// Linear search in push order. A key never pushed throws, and the dispatcher answers with that
// text. decode_args pushes every row key, absent optionals as monostate.
Args::Value& Args::slot(std::string_view key) {
  for (auto& [k, v] : values_)
    if (k == key) return v;
  throw std::out_of_range("no argument `" + std::string(key) + "` in this command's row");
}

// Index 0 is std::monostate, the placeholder for an absent optional argument.
bool Args::has(std::string_view key) const { return slot(key).index() != 0; }

Result<Bytes> json_to_bytes(const Json& v, Attachments& attachments) {
  if (v.is_object()) {
    auto it = v.find("$blob");
    // A reference is an object whose only member is $blob, holding a non-negative integer below
    // the attachment count. {"$blob": 1} with two blobs takes blobs[1], leaving that slot
    // moved-from. Any other object falls through and fails as not a sequence.
    if (v.size() == 1 && it != v.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
        it->get<std::uint64_t>() < attachments.blobs.size()) {
      // A blob is referenced once: hand it over without a copy.
      return std::move(attachments.blobs[it->get<std::size_t>()]);
    }
  }
  if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
  Bytes out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (e.is_number_unsigned() || e.is_number_integer()) {
      auto n = e.get<std::int64_t>();
      // With [1, 256], the error is "invalid value: integer `256`, expected u8"; a float element
      // such as 1.5 fails instead as an invalid type.
      if (n < 0 || n > 255) return Error{"invalid value: integer `" + e.dump() + "`, expected u8"};
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      return Error{invalid_type(e, "u8")};
    }
  }
  return out;
}

// Walks the row's keys in order and returns at the first failure, so the error names the earliest
// bad key; members the row does not list are ignored.
Result<Args> decode_args(const CommandSpec& spec, CallInput& input) {
  const std::string command = spec.name;
  Args out;
  for (const ArgSpec& arg : spec.keys) {
    // Tested per key, so a row without keys accepts a bytes payload, while a row with keys rejects
    // it at its first key.
    if (input.raw_bytes_payload) {
      return Error{"command " + command + " expected a value for key " + arg.key +
                   " but the IPC call used a bytes payload"};
    }
    Json* member = nullptr;
    // Args that are not a JSON object leave every key unfound, so the first required key reports
    // as missing.
    if (input.args.is_object()) {
      auto it = input.args.find(arg.key);
      if (it != input.args.end()) member = &*it;
    }
    // A null optional counts as absent. A null required key is not missing: it fails the type
    // check below, for example "invalid type: null, expected a string".
    if (!member || (arg.optional && member->is_null())) {
      if (!arg.optional) return Error{missing_key_text(command, arg.key)};
      out.push(arg.key, std::monostate{});
      continue;
    }
    Json& v = *member;
    std::string err;
    switch (arg.type) {
      case ArgType::Text:
        if (!v.is_string()) err = invalid_type(v, "a string");
        else out.push(arg.key, v.get<std::string>());
        break;
      case ArgType::Path:
        if (!v.is_string()) err = invalid_type(v, "a string");
        else if (platform::has_nul(v.get_ref<const std::string&>())) err = platform::kNulInPath;
        else out.push(arg.key, v.get<std::string>());
        break;
      case ArgType::Bool:
        if (!v.is_boolean()) err = invalid_type(v, "a boolean");
        else out.push(arg.key, v.get<bool>());
        break;
      case ArgType::Number:
        if (!v.is_number()) err = invalid_type(v, "f64");
        else out.push(arg.key, v.get<double>());
        break;
      case ArgType::Bytes: {
        auto bytes = json_to_bytes(v, input.attachments);
        if (bytes) out.push(arg.key, std::move(*bytes));
        else err = bytes.error();
        break;
      }
      case ArgType::TextArray: {
        if (!v.is_array()) {
          err = invalid_type(v, "a sequence");
          break;
        }
        std::vector<std::string> texts;
        for (const auto& e : v) {
          if (!e.is_string()) {
            err = invalid_type(e, "a string");
            // Stops at the first non-string element; the partly filled vector is dropped.
            break;
          }
          texts.push_back(e.get<std::string>());
        }
        if (err.empty()) out.push(arg.key, std::move(texts));
        break;
      }
      // Moved out of the call's arguments, which are not read again: a
      // large value is never held twice.
      case ArgType::Object:
        if (!v.is_object()) err = invalid_type(v, "a map");
        else out.push(arg.key, std::move(v));
        break;
      case ArgType::Any:
        out.push(arg.key, std::move(v));
        break;
    }
    // One wrap for every conversion error, naming the key, the command and the detail.
    if (!err.empty()) return Error{invalid_args_text(arg.key, command, err)};
  }
  return out;
}

}  // namespace fennlow
