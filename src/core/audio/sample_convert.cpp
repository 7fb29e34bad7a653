/*
 * Converts decoded sample blocks to interleaved signed 16-bit samples. convert_to_s16 picks the
 * element type and the per-sample rule for the SampleKind. The convert template then walks either
 * one packed buffer or one buffer per channel, writing frame f of channel c to out[f * channels +
 * c].
 */
#include "core/audio/sample_convert.hpp"

#include <cstring>

namespace fennlow::audio {

namespace {

template <class T>
T load(const std::uint8_t* base, std::size_t index) {
  T v;
  // memcpy reads the element without assuming that the byte pointer is aligned for T.
  std::memcpy(&v, base + index * sizeof(T), sizeof(T));
  return v;
}

template <class T, class Conv>
void convert(bool planar, const std::uint8_t* const* planes, std::size_t channels,
             std::size_t frames, std::int16_t* out, Conv conv) {
  // Packed input is already interleaved, so it is converted in one straight pass over frames *
  // channels values.
  if (!planar) {
    const std::size_t n = frames * channels;
    for (std::size_t i = 0; i < n; ++i) out[i] = conv(load<T>(planes[0], i));
    return;
  }
  // In planar input each plane is read in order and spread with a stride of channels. With 2
  // channels, channel 1 lands at 1, 3, 5 and so on.
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint8_t* plane = planes[c];
    for (std::size_t f = 0; f < frames; ++f) out[f * channels + c] = conv(load<T>(plane, f));
  }
}

}  // namespace

void convert_to_s16(SampleKind kind, bool planar, const std::uint8_t* const* planes,
                    std::size_t channels, std::size_t frames, std::int16_t* out) {
  switch (kind) {
    case SampleKind::U8:
      convert<std::uint8_t>(planar, planes, channels, frames, out, s16_from_u8);
      break;
    case SampleKind::S16:
      convert<std::int16_t>(planar, planes, channels, frames, out, [](std::int16_t v) { return v; });
      break;
    case SampleKind::S32:
      convert<std::int32_t>(planar, planes, channels, frames, out, s16_from_s32);
      break;
    case SampleKind::S64:
      convert<std::int64_t>(planar, planes, channels, frames, out, s16_from_s64);
      break;
    case SampleKind::F32:
      convert<float>(planar, planes, channels, frames, out, s16_from_float<float>);
      break;
    case SampleKind::F64:
      convert<double>(planar, planes, channels, frames, out, s16_from_float<double>);
      break;
  }
}

}  // namespace fennlow::audio
