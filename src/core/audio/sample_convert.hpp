// Conversion of decoded sample blocks to interleaved signed 16-bit samples.
//
//   unsigned 8-bit   (v - 128) * 256
//   signed 16-bit    unchanged
//   signed 32-bit    upper 16 bits (arithmetic shift right by 16)
//   signed 64-bit    upper 16 bits (arithmetic shift right by 48)
//   32/64-bit float  clamp to [-1, 1], * 32767, clamp to [-32768, 32767],
//                    truncate toward zero; NaN becomes 0
//
// 24-bit integer sources reach us from the decoders as left-aligned 32-bit
// values, so the 32-bit rule covers them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace fennlow::audio {

enum class SampleKind { U8, S16, S32, S64, F32, F64 };

inline std::int16_t s16_from_u8(std::uint8_t v) {
  return static_cast<std::int16_t>((static_cast<int>(v) - 128) * 256);
}
inline std::int16_t s16_from_s32(std::int32_t v) { return static_cast<std::int16_t>(v >> 16); }
inline std::int16_t s16_from_s64(std::int64_t v) { return static_cast<std::int16_t>(v >> 48); }

template <class F>
inline std::int16_t s16_from_float(F v) {
  if (std::isnan(v)) return 0;
  F x = v < F(-1) ? F(-1) : (v > F(1) ? F(1) : v);
  x *= F(32767);
  x = x < F(-32768) ? F(-32768) : (x > F(32767) ? F(32767) : x);
  return static_cast<std::int16_t>(x);  // truncates toward zero
}

// Converts `frames` frames of `channels` channels to interleaved s16 in `out`
// (frames * channels values). `planes` holds one pointer for packed layouts
// (samples already interleaved) or one pointer per channel for planar ones.
void convert_to_s16(SampleKind kind, bool planar, const std::uint8_t* const* planes,
                    std::size_t channels, std::size_t frames, std::int16_t* out);

}  // namespace fennlow::audio
