// Writes a byte vector as a JSON array of integers ("[0,255,...]") piece by
// piece, so a large answer is never held twice as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fennlow::ipc {

class ByteArrayWriter {
 public:
  explicit ByteArrayWriter(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  // Exact length of the whole text.
  std::size_t size() const { return size_; }
  bool done() const { return pos_ > bytes_->size(); }
  // Appends up to about `budget` characters of the next piece to `out`.
  void next(std::string& out, std::size_t budget);

  // The whole text at once (small answers, WebSocket frames).
  static std::string to_string(const std::vector<std::uint8_t>& bytes);

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;  // next element; size()+1 once the closing bracket is out
  bool opened_ = false;
};

}  // namespace fennlow::ipc
