// Streams a JSON call body and lifts integer arrays found at known object
// paths out of the text into byte vectors, leaving {"$blob": i} in their
// place. The remaining text is small and is parsed normally afterwards, so a
// frame of millions of numbers never becomes a JSON document in memory.
//
// Only plain arrays of integers 0..255 (no sign, fraction, exponent or
// leading zero) are lifted. Anything else at a byte path is passed through
// unchanged, so the dispatcher reports the usual conversion error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::ipc {

// Object keys from the root, e.g. {"rgbaPixels"} or {"input", "data", "bytes"}.
using KeyPath = std::vector<std::string>;

class ByteArrayExtractor {
 public:
  explicit ByteArrayExtractor(std::vector<KeyPath> paths = {});

  void set_paths(std::vector<KeyPath> paths) { paths_ = std::move(paths); }
  // The declared body size (unknown: not called). Sizes the output text, and
  // each byte array's buffer once from the bytes that can still arrive, so a
  // frame is not copied from buffer to ever larger buffer as it grows.
  void reserve(std::size_t body_size);

  // Feeds the next piece of the body; pieces may split anywhere.
  void feed(const char* data, std::size_t size);
  void feed(std::string_view s) { feed(s.data(), s.size()); }
  // Ends the body (an unterminated array is passed through as text).
  void finish();

  std::string& text() { return text_; }
  std::vector<std::vector<std::uint8_t>>& blobs() { return blobs_; }

 private:
  struct Frame {
    bool object;
    bool expect_key;
    std::string key;
  };
  enum class ArrayState { ExpectFirst, ExpectValue, InNumber, AfterValue };

  std::size_t feed_array(const char* p, const char* end);
  bool feed_char(char c);  // true when a byte array starts
  void reserve_array(std::size_t bytes_left);
  // Appends decoded values, growing the buffer as described at reserve_array.
  void append_values(const std::uint8_t* values, std::size_t n);
  bool at_byte_path() const;
  void abandon_array();

  std::vector<KeyPath> paths_;
  std::size_t expected_ = 0;  // declared body size, 0 when unknown
  std::size_t seen_ = 0;      // body bytes fed before the current piece
  std::string text_;
  std::vector<std::vector<std::uint8_t>> blobs_;

  std::vector<Frame> frames_;
  bool in_string_ = false;
  bool escaped_ = false;
  bool string_is_key_ = false;
  bool value_pending_ = true;  // the next token starts a value
  std::string key_buf_;

  bool in_array_ = false;
  ArrayState array_state_ = ArrayState::ExpectFirst;
  unsigned number_ = 0;
  std::vector<std::uint8_t> current_;
  std::size_t array_limit_ = 0;  // most values the current array can hold, 0 when unknown
};

}  // namespace fennlow::ipc
