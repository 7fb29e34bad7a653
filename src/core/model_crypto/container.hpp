// The model container: an ONNX model stored with its two halves exchanged
// behind a 4-byte kind marker, so the shipped file is not a plain model.
//
//   offset 0, 4 bytes   kind marker
//   offset 4, n bytes   payload: the last n/2 bytes of the model come first
//
// There is no key, checksum or length field. Data that does not start with the
// marker is an ordinary model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::model_crypto {

using Bytes = std::vector<std::uint8_t>;

// The marker as it is written: bytes 66 27 00 00 (the little-endian value
// 10086). Files that start with the little-endian bytes of 0x53411217 are
// read as containers too.
inline constexpr std::uint32_t kMarker = 0x00002766;
inline constexpr std::uint32_t kAltMarker = 0x53411217;

// True when `head` holds at least 4 bytes and they are a kind marker.
bool has_marker(std::span<const std::uint8_t> head);

// The model inside `data`: the payload with its halves put back (the last
// n/2 bytes of the payload followed by the first n - n/2). A payload of
// length 0 gives an empty model; data without the marker is returned as is.
Bytes restore_model(std::span<const std::uint8_t> data);

// The inverse of restore_model: marker + payload for `model`.
Bytes protect_model(std::span<const std::uint8_t> model);

// 32-bit FNV-1a (offset basis 0x811C9DC5, prime 16777619).
std::uint32_t fnv1a32(std::string_view text);

// The container's file name for a model stem: the first 6 of the 8 lower-case
// hex digits of fnv1a32(stem), then ".bin".
std::string container_file_name(std::string_view stem);

}  // namespace fennlow::model_crypto
