// The binary call form: arguments as JSON plus raw byte attachments, so a
// Uint8Array from the page reaches the handler without a text detour.
//
//   u32 LE  json length
//   json    the argument object; attachments appear in it as {"$blob": i}
//   then, for each attachment i = 0, 1, ...:
//   u32 LE  length, followed by that many bytes
//
// Over the WebSocket the JSON part is "<header>\n<arguments>" (see
// websocket_session.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fennlow::ipc {

inline constexpr const char* kEnvelopeContentType = "application/x-fennlow-call";

class EnvelopeDecoder {
 public:
  // Bounds the memory reserved from a declared length by the bytes that can
  // still arrive (unknown: 0).
  void set_expected_size(std::uint64_t size) { expected_ = size; }
  void feed(const char* data, std::size_t size);
  // False (with `error()`) when the body ended inside a part.
  bool finish();

  const std::string& error() const { return error_; }
  std::string& json() { return json_; }
  std::vector<std::vector<std::uint8_t>>& blobs() { return blobs_; }

 private:
  enum class Stage { JsonLength, Json, BlobLength, Blob };
  Stage stage_ = Stage::JsonLength;
  unsigned char len_buf_[4]{};
  std::size_t len_have_ = 0;
  std::uint64_t want_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t expected_ = 0;
  std::string json_;
  std::vector<std::vector<std::uint8_t>> blobs_;
  std::string error_;
};

// Builds an envelope (used by the benchmark and tests as a client would).
std::string encode_envelope(const std::string& json, const std::vector<const std::vector<std::uint8_t>*>& blobs);

}  // namespace fennlow::ipc
