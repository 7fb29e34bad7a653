#include "ipc/byte_array_writer.hpp"

#include <array>

namespace fennlow::ipc {

namespace {

struct Digits {
  char text[4];
  unsigned char len;
};

// "0".."255", each followed by a comma; the comma is dropped for the last.
const std::array<Digits, 256>& digit_table() {
  static const std::array<Digits, 256> table = [] {
    std::array<Digits, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      std::string s = std::to_string(v) + ",";
      for (std::size_t i = 0; i < s.size(); ++i) t[v].text[i] = s[i];
      t[v].len = static_cast<unsigned char>(s.size());
    }
    return t;
  }();
  return table;
}

}  // namespace

ByteArrayWriter::ByteArrayWriter(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : bytes_(std::move(bytes)) {
  const auto& table = digit_table();
  size_ = 2;  // brackets
  for (std::uint8_t b : *bytes_) size_ += table[b].len;
  if (!bytes_->empty()) size_ -= 1;  // no comma after the last element
}

void ByteArrayWriter::next(std::string& out, std::size_t budget) {
  const auto& table = digit_table();
  const std::vector<std::uint8_t>& v = *bytes_;
  if (!opened_) {
    out += '[';
    opened_ = true;
  }
  // Write whole elements into a pre-sized buffer, then trim.
  std::size_t count = std::min(v.size() - std::min(pos_, v.size()), budget / 4 + 1);
  out.resize(out.size() + count * 4 + 1);
  char* w = out.data() + (out.size() - (count * 4 + 1));
  const std::size_t last = v.size() - 1;
  for (std::size_t i = 0; i < count; ++i, ++pos_) {
    const Digits& d = table[v[pos_]];
    w[0] = d.text[0];
    w[1] = d.text[1];
    w[2] = d.text[2];
    w[3] = d.text[3];
    w += (pos_ == last) ? d.len - 1 : d.len;
  }
  if (pos_ == v.size()) {
    *w++ = ']';
    pos_ = v.size() + 1;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string ByteArrayWriter::to_string(const std::vector<std::uint8_t>& bytes) {
  // Borrow without copying: the writer only reads through the pointer.
  std::shared_ptr<const std::vector<std::uint8_t>> view(&bytes, [](const std::vector<std::uint8_t>*) {});
  ByteArrayWriter writer(view);
  std::string out;
  out.reserve(writer.size());
  while (!writer.done()) writer.next(out, writer.size());
  return out;
}

}  // namespace fennlow::ipc
