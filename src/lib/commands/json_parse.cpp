/*
 * Parses JSON text into nlohmann documents from SAX events, refusing it as soon as nesting depth
 * or total value count passes JsonLimits, and takes documents apart child-first. LimitedBuilder
 * holds a stack of pointers to the open containers; each value is placed at the root, appended to
 * the top array, or written into the member slot the preceding key created. parse_json_limited
 * runs sax_parse with that builder and turns any stop or exception into an Error, releasing the
 * partial document first. release_json is used both there and by callers for documents they own.
 */
#include "lib/commands/json_parse.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace fennlow {

namespace {

// Builds the document from SAX events with an explicit stack, the same way
// nlohmann's DOM parser does, with the limits checked on every value.
template <class J>
class LimitedBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // Writes straight into the caller's `root`; `limits` is held by reference and must outlive the
  // builder.
  LimitedBuilder(J& root, const JsonLimits& limits) : root_(root), limits_(limits) {}

  bool null() { return put(J(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(J(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return put(J(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)) != nullptr; }
  bool string(string_t& v) { return put(J(std::move(v))) != nullptr; }
  bool binary(binary_t& v) { return put(J::binary(std::move(v))) != nullptr; }

  bool start_object(std::size_t) { return open(J::object()); }
  // operator[] inserts a null member (or finds the existing one for a duplicate key, whose value
  // the later one replaces) and member_ points at it; the very next SAX event fills it, before any
  // other insertion into that object could move it.
  bool key(string_t& k) {
    member_ = &(*stack_.back())[std::move(k)];
    return true;
  }
  // Closing a container only pops it; it was already counted when opened.
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // Keeps the first message; returning false makes sax_parse stop.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool open(J value) {
    // stack_.size() is the number of open containers, so with max_depth 512 the 512th nested
    // container opens and the 513th is refused.
    if (stack_.size() >= limits_.max_depth) {
      error_ = "JSON nested deeper than " + std::to_string(limits_.max_depth) + " levels";
      return false;
    }
    J* slot = put(std::move(value));
    if (!slot) return false;
    stack_.push_back(slot);
    return true;
  }

  J* put(J value) {
    // Containers count too, since open goes through put: "[1,2]" is three values. A max_values of
    // 0 skips the check.
    if (limits_.max_values && ++values_ > limits_.max_values) {
      error_ = "JSON has more than " + std::to_string(limits_.max_values) + " values";
      return nullptr;
    }
    // An empty stack means this value is the document itself.
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    J& parent = *stack_.back();
    // Only the top container ever grows, so the pointers stack_ holds for its ancestors stay valid
    // while it appends.
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  J& root_;
  const JsonLimits& limits_;
  std::vector<J*> stack_;
  J* member_ = nullptr;
  std::size_t values_ = 0;
  std::string error_;
};

constexpr std::size_t kMaxReleaseDepth = 4096;

// Children first, so every container is empty when it is destroyed: an
// empty container's destructor allocates nothing.
template <class J>
void release_children(J& value, std::size_t depth) noexcept {
  // Deeper levels are left for the ordinary destructor.
  if (depth > kMaxReleaseDepth) return;
  if (value.is_array()) {
    auto& items = value.template get_ref<typename J::array_t&>();
    for (auto& item : items) {
      if (item.is_structured()) release_children(item, depth + 1);
    }
    // The elements are empty containers or scalars by now, so destroying them here frees without
    // copying.
    items.clear();
  } else if (value.is_object()) {
    auto& members = value.template get_ref<typename J::object_t&>();
    for (auto& member : members) {
      if (member.second.is_structured()) release_children(member.second, depth + 1);
    }
    members.clear();
  }
}

}  // namespace

template <class J>
void release_json(J& doc) noexcept {
  release_children(doc, 0);
  // Assigning null drops the now-empty top container.
  doc = nullptr;
}

template <class J>
Result<J> parse_json_limited(std::string_view text, const JsonLimits& limits) {
  J out;
  // Room for any of the error texts: reporting an out-of-memory must not
  // need memory.
  std::string error;
  // Reserved once up front so that every later assignment fits without reallocating.
  error.reserve(256);
  bool out_of_memory = false;
  try {
    LimitedBuilder<J> builder(out, limits);
    // A false return means the builder or parse_error stopped the parse; builder.error() holds the
    // reason.
    if (!J::sax_parse(text.begin(), text.end(), &builder)) error = builder.error();
  } catch (const std::bad_alloc&) {
    // Only a flag is set here; the fixed text is written after the handler, into the reserved
    // room.
    out_of_memory = true;
  } catch (const std::exception& e) {
    // Truncated to the reserved capacity, so copying the message cannot itself allocate.
    error.assign(e.what(), std::min<std::size_t>(std::strlen(e.what()), error.capacity()));
  }
  if (out_of_memory) error = "JSON too large for the available memory";
  // An empty error text is the only success path.
  if (error.empty()) return out;
  // The partial document can be as large as the limits allow.
  release_json(out);
  return Error{std::move(error)};
}

// The templates are defined in this file, so these four instantiations are the only types callers
// can use.
template Result<nlohmann::json> parse_json_limited(std::string_view, const JsonLimits&);
template Result<nlohmann::ordered_json> parse_json_limited(std::string_view, const JsonLimits&);
template void release_json(nlohmann::json&) noexcept;
template void release_json(nlohmann::ordered_json&) noexcept;

}  // namespace fennlow
