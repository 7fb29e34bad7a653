/*
 * Reads the binary call envelope incrementally: feed accepts the body split anywhere, and a stage
 * machine alternates between gathering a 4-byte little-endian length and copying that many bytes
 * into json_ or a new blob. After the JSON part every part is a blob, so BlobLength is the resting
 * stage between parts, and finish accepts only that stage. encode_envelope writes the same layout
 * in one pass.
 */
#include "ipc/envelope.hpp"

#include <algorithm>
#include <cstring>

namespace fennlow::ipc {

namespace {
std::uint32_t read_u32(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
// The most that a declared length may reserve before its bytes arrive: 1 MiB.
constexpr std::uint64_t kReserveAhead = 1 << 20;

// Makes room for `incoming` more bytes: doubling, but never past the
// `still_due` bytes the part has left, so a part that arrives in full ends
// with an exact fit.
template <class Buffer>
void grow_for(Buffer& b, std::size_t incoming, std::uint64_t still_due) {
  const std::size_t need = b.size() + incoming;
  if (need <= b.capacity()) return;
  const std::uint64_t cap = b.size() + still_due;
  // Example: size 1000, capacity 1000, 500 incoming, 3000 due: need 1500, doubling gives 2000, the
  // cap is 4000, so 2000 is reserved.
  b.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::max<std::uint64_t>(need, 2 * b.capacity()))));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
}  // namespace

void EnvelopeDecoder::feed(const char* data, std::size_t size) {
  while (size > 0) {
    if (stage_ == Stage::JsonLength || stage_ == Stage::BlobLength) {
      // A length split across feeds is gathered in len_buf_ until all four bytes are in.
      std::size_t n = std::min<std::size_t>(4 - len_have_, size);
      std::memcpy(len_buf_ + len_have_, data, n);
      len_have_ += n;
      data += n;
      size -= n;
      seen_ += n;
      if (len_have_ < 4) return;
      len_have_ = 0;
      want_ = read_u32(len_buf_);
      // A declared length is only a claim: reserve a little ahead and grow
      // as the bytes arrive, never beyond what can still arrive.
      std::uint64_t room = expected_ > seen_ ? expected_ - seen_ : 0;
      std::uint64_t reserve = std::min<std::uint64_t>(want_, kReserveAhead);
      // Example: expected 100, seen 10, declared 1e9: min(1e9, 1 MiB) is cut to the 90 bytes still
      // due.
      if (expected_) reserve = std::min(reserve, room);
      if (stage_ == Stage::JsonLength) {
        json_.reserve(reserve);
        stage_ = Stage::Json;
      } else {
        blobs_.emplace_back().reserve(reserve);
        stage_ = Stage::Blob;
      }
      // A zero-length part is complete at once; an empty blob is still appended.
      if (want_ == 0) stage_ = Stage::BlobLength;
      continue;
    }
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want_, size));
    if (stage_ == Stage::Json) {
      grow_for(json_, n, want_);
      json_.append(data, n);
    } else {
      auto& blob = blobs_.back();
      grow_for(blob, n, want_);
      blob.insert(blob.end(), reinterpret_cast<const std::uint8_t*>(data),
                  reinterpret_cast<const std::uint8_t*>(data) + n);
    }
    data += n;
    size -= n;
    seen_ += n;
    want_ -= n;
    if (want_ == 0) stage_ = Stage::BlobLength;
  }
}

bool EnvelopeDecoder::finish() {
  // No byte arrived at all: reported apart from truncation.
  if (stage_ == Stage::JsonLength && seen_ == 0) {
    error_ = "empty call body";
    return false;
  }
  // Ending mid-part, or with 1 to 3 length bytes counted, is truncation.
  if (stage_ != Stage::BlobLength || len_have_ != 0) {
    error_ = "truncated call body";
    return false;
  }
  return true;
}

std::string encode_envelope(const std::string& json, const std::vector<const std::vector<std::uint8_t>*>& blobs) {
  std::size_t total = 4 + json.size();
  for (const auto* b : blobs) total += 4 + b->size();
  std::string out;
  out.reserve(total);
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  out += json;
  for (const auto* b : blobs) {
    put_u32(out, static_cast<std::uint32_t>(b->size()));
    out.append(reinterpret_cast<const char*>(b->data()), b->size());
  }
  return out;
}

}  // namespace fennlow::ipc
