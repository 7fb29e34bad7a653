/*
 * Reads and writes the model container, which is a 4-byte little-endian marker followed by the
 * model with its two halves exchanged, and derives the container's file name. has_marker decides
 * the format, restore_model undoes protect_model by rotating the payload, and container_file_name
 * shortens an FNV-1a hash of the stem. No state is shared; each function works only on its
 * arguments.
 */
#include "core/model_crypto/container.hpp"

#include <algorithm>
#include <cstdio>

namespace fennlow::model_crypto {

namespace {

// Callers must pass at least four bytes; has_marker checks this before calling it with first(4).
std::uint32_t read_le32(std::span<const std::uint8_t> b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

}  // namespace

bool has_marker(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  const std::uint32_t v = read_le32(head.first(4));
  // Both marker forms are accepted on read, while protect_model writes only kMarker.
  return v == kMarker || v == kAltMarker;
}

Bytes restore_model(std::span<const std::uint8_t> data) {
  if (!has_marker(data)) return Bytes(data.begin(), data.end());
  auto payload = data.subspan(4);
  const std::size_t n = payload.size();
  const std::size_t tail = n / 2;  // bytes that moved to the front
  Bytes model;
  model.reserve(n);
  // Example: payload ABCDE, n = 5, tail = 2, n - tail = 3, so DE is copied first and then ABC,
  // giving DEABC.
  model.insert(model.end(), payload.begin() + (n - tail), payload.end());
  model.insert(model.end(), payload.begin(), payload.begin() + (n - tail));
  return model;
}

Bytes protect_model(std::span<const std::uint8_t> model) {
  const std::size_t n = model.size();
  const std::size_t tail = n / 2;
  Bytes out = {std::uint8_t(kMarker & 0xFF), std::uint8_t(kMarker >> 8 & 0xFF),
               std::uint8_t(kMarker >> 16 & 0xFF), std::uint8_t(kMarker >> 24)};
  out.reserve(4 + n);
  // The first n/2 bytes go to the back: model DEABC with tail 2 gives ABC then DE, and
  // restore_model turns ABCDE back into DEABC.
  out.insert(out.end(), model.begin() + tail, model.end());
  out.insert(out.end(), model.begin(), model.begin() + tail);
  return out;
}

std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t h = 0x811C9DC5u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string container_file_name(std::string_view stem) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", fnv1a32(stem));
  // Only 6 of the 8 hex digits are kept: the stem BEN2_dynamic_NF4 hashes to 0x61046FA5, giving
  // 61046f.bin.
  return std::string(hex, 6) + ".bin";
}

}  // namespace fennlow::model_crypto
