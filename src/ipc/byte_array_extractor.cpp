#include "ipc/byte_array_extractor.hpp"

#include <algorithm>

namespace fennlow::ipc {

namespace {
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
}  // namespace

ByteArrayExtractor::ByteArrayExtractor(std::vector<KeyPath> paths) : paths_(std::move(paths)) {}

void ByteArrayExtractor::reserve(std::size_t body_size) {
  expected_ = body_size;
  // Without byte paths the text is the whole body; with them, only the rest.
  // The size is the sender's claim: reserve at most a little ahead and let
  // the text grow as the body arrives.
  text_.reserve(std::min<std::size_t>(body_size, paths_.empty() ? 1 << 20 : 64 * 1024));
}

bool ByteArrayExtractor::at_byte_path() const {
  if (paths_.empty() || frames_.empty()) return false;
  for (const auto& path : paths_) {
    if (path.size() != frames_.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < path.size() && same; ++i) {
      same = frames_[i].object && frames_[i].key == path[i];
    }
    if (same) return true;
  }
  return false;
}

void ByteArrayExtractor::feed(const char* data, std::size_t size) {
  const char* p = data;
  const char* end = data + size;
  // Body bytes still to come after this piece, when the size is known.
  const std::size_t after = expected_ > seen_ + size ? expected_ - seen_ - size : 0;
  seen_ += size;
  while (p < end) {
    if (in_array_) {
      p += feed_array(p, end);
      continue;
    }
    if (feed_char(*p++) && expected_ != 0) reserve_array(static_cast<std::size_t>(end - p) + after);
  }
}

// The hot loop: consumes array elements until the array ends, the input
// runs out, or something that is not a plain byte value appears.
std::size_t ByteArrayExtractor::feed_array(const char* begin, const char* end) {
  const char* p = begin;
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  while (p < end) {
    char c = *p;
    // Fast path for the usual "123," elements. Values are collected in a
    // local block first: stores through a byte pointer could alias this
    // object's members and would make the compiler reload them every time.
    // Anything unusual, or an element cut by the end of this piece, takes
    // the general path below.
    if ((array_state_ == ArrayState::ExpectValue || array_state_ == ArrayState::ExpectFirst) && digit(c)) {
      std::uint8_t block[8192];
      std::size_t n = 0;
      const char* q = p;
      while (q < end && digit(*q)) {
        unsigned v = static_cast<unsigned>(*q - '0');
        const char* r = q + 1;
        if (v != 0 && r < end && digit(*r)) {
          v = v * 10 + static_cast<unsigned>(*r++ - '0');
          if (r < end && digit(*r)) v = v * 10 + static_cast<unsigned>(*r++ - '0');
        }
        if (r >= end || *r != ',' || v > 255) break;
        block[n++] = static_cast<std::uint8_t>(v);
        q = r + 1;
        if (n == sizeof block) {
          append_values(block, n);
          n = 0;
        }
      }
      append_values(block, n);
      if (q != p) {
        array_state_ = ArrayState::ExpectValue;
        p = q;
        continue;
      }
    }
    if (c >= '0' && c <= '9') {
      if (array_state_ == ArrayState::InNumber) {
        const unsigned next = number_ * 10 + static_cast<unsigned>(c - '0');
        if (number_ == 0 || next > 255) break;  // leading zero or out of range
        number_ = next;
      } else if (array_state_ == ArrayState::AfterValue) {
        break;
      } else {
        array_state_ = ArrayState::InNumber;
        number_ = static_cast<unsigned>(c - '0');
      }
      ++p;
    } else if (c == ',') {
      if (array_state_ == ArrayState::InNumber) {
        current_.push_back(static_cast<std::uint8_t>(number_));
      } else if (array_state_ != ArrayState::AfterValue) {
        break;
      }
      array_state_ = ArrayState::ExpectValue;
      ++p;
    } else if (c == ']') {
      if (array_state_ == ArrayState::InNumber) {
        current_.push_back(static_cast<std::uint8_t>(number_));
      } else if (array_state_ == ArrayState::ExpectValue) {
        break;  // trailing comma
      }
      ++p;
      text_ += "{\"$blob\":";
      text_ += std::to_string(blobs_.size());
      text_ += '}';
      blobs_.push_back(std::move(current_));
      current_ = {};
      array_limit_ = 0;
      in_array_ = false;
      value_pending_ = false;
      return static_cast<std::size_t>(p - begin);
    } else if (is_space(c)) {
      if (array_state_ == ArrayState::InNumber) {
        current_.push_back(static_cast<std::uint8_t>(number_));
        array_state_ = ArrayState::AfterValue;
      }
      ++p;
    } else {
      break;
    }
  }
  if (p < end) abandon_array();  // *p is handed to the plain text path
  return static_cast<std::size_t>(p - begin);
}

// With the body size known, an array holds at most one value per two bytes
// still to come ("7," is the shortest element). That bound is the sender's
// claim, so it is never reserved up front: the buffer grows with the values
// that arrive (at most doubling), and the last growth step stops at the bound
// instead of overshooting it.
void ByteArrayExtractor::reserve_array(std::size_t bytes_left) {
  array_limit_ = bytes_left / 2 + 1;
  current_.reserve(std::min<std::size_t>(array_limit_, 64 * 1024));
}

void ByteArrayExtractor::append_values(const std::uint8_t* values, std::size_t n) {
  const std::size_t need = current_.size() + n;
  if (need > current_.capacity()) {
    std::size_t grow = std::max(need, current_.capacity() * 2);
    if (array_limit_ != 0 && grow > array_limit_) grow = std::max(need, array_limit_);
    current_.reserve(grow);
  }
  current_.insert(current_.end(), values, values + n);
}

// Not a byte array after all: write back what was consumed, as text, and
// continue inside an ordinary array.
void ByteArrayExtractor::abandon_array() {
  text_ += '[';
  for (std::size_t i = 0; i < current_.size(); ++i) {
    if (i) text_ += ',';
    text_ += std::to_string(current_[i]);
  }
  if (array_state_ == ArrayState::ExpectValue) text_ += ',';
  if (array_state_ == ArrayState::InNumber) {
    if (!current_.empty()) text_ += ',';
    text_ += std::to_string(number_);
  }
  const bool mid_number = array_state_ == ArrayState::InNumber;
  current_ = {};
  array_limit_ = 0;
  in_array_ = false;
  frames_.push_back({false, false, {}});
  value_pending_ = !mid_number && array_state_ != ArrayState::AfterValue;
}

bool ByteArrayExtractor::feed_char(char c) {
  if (in_string_) {
    text_ += c;
    if (escaped_) {
      escaped_ = false;
      if (string_is_key_) key_buf_ += c;
    } else if (c == '\\') {
      escaped_ = true;
      if (string_is_key_) key_buf_ += c;
    } else if (c == '"') {
      in_string_ = false;
      if (string_is_key_) {
        frames_.back().key = std::move(key_buf_);
        frames_.back().expect_key = false;
        key_buf_.clear();
        string_is_key_ = false;
      }
    } else if (string_is_key_) {
      key_buf_ += c;
    }
    return false;
  }
  switch (c) {
    case '"':
      in_string_ = true;
      string_is_key_ = !frames_.empty() && frames_.back().object && frames_.back().expect_key;
      value_pending_ = false;
      text_ += c;
      return false;
    case '[':
      if (value_pending_ && at_byte_path()) {
        in_array_ = true;
        array_state_ = ArrayState::ExpectFirst;
        current_.clear();
        array_limit_ = 0;
        return true;
      }
      frames_.push_back({false, false, {}});
      value_pending_ = true;
      text_ += c;
      return false;
    case '{':
      frames_.push_back({true, true, {}});
      value_pending_ = false;
      text_ += c;
      return false;
    case '}':
    case ']':
      if (!frames_.empty()) frames_.pop_back();
      value_pending_ = false;
      text_ += c;
      return false;
    case ':':
      value_pending_ = true;
      text_ += c;
      return false;
    case ',':
      if (!frames_.empty()) {
        if (frames_.back().object) {
          frames_.back().expect_key = true;
        } else {
          value_pending_ = true;
        }
      }
      text_ += c;
      return false;
    default:
      if (!is_space(c)) value_pending_ = false;
      text_ += c;
      return false;
  }
}

void ByteArrayExtractor::finish() {
  if (in_array_) {
    abandon_array();
    frames_.pop_back();
  }
}

}  // namespace fennlow::ipc
