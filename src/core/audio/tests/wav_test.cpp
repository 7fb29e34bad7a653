// The WAV writer's byte layout, the header reader's acceptance rules and the
// 16-bit conversion rules.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/audio/sample_convert.hpp"
#include "core/audio/tests/media_fixture.hpp"
#include "core/audio/wav_header.hpp"
#include "core/audio/wav_writer.hpp"

namespace fennlow::audio {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Keeps only the low byte of each value, so callers pass values that are already split into bytes.
void append(Bytes& b, std::initializer_list<unsigned> values) {
  for (unsigned v : values) b.push_back(static_cast<std::uint8_t>(v));
}
// Writes a 32-bit value as four bytes, least significant first, as RIFF stores it.
void append32(Bytes& b, std::uint32_t v) { append(b, {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24}); }
void append_tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

struct LayoutCase {
  std::uint16_t channels;
  std::uint32_t rate;
  Bytes header;  // everything before the samples, as it must be on disk
};

// Expected headers written out by hand, field by field.
LayoutCase layout(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes,
                  std::uint32_t mask) {
  Bytes h;
  // Three or more channels switch the expected header to the extensible form, making the "fmt "
  // chunk 40 bytes instead of 16.
  const bool ext = channels > 2;
  append_tag(h, "RIFF");
  // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 for the plain header, 68 -
  // 8 = 60 for the extensible one. For three channels and three frames, that is 60 + 18 = 78.
  append32(h, (ext ? 60 : 36) + data_bytes);
  append_tag(h, "WAVE");
  append_tag(h, "fmt ");
  append32(h, ext ? 40 : 16);
  append(h, {ext ? 0xFEu : 0x01u, ext ? 0xFFu : 0x00u});
  append(h, {channels & 0xFFu, static_cast<unsigned>(channels >> 8)});
  append32(h, rate);
  append32(h, rate * channels * 2);
  append(h, {(channels * 2u) & 0xFF, (channels * 2u) >> 8});
  append(h, {16, 0});
  if (ext) {
    // Extension size 22, then 16 valid bits per sample, both little-endian.
    append(h, {22, 0, 16, 0});
    append32(h, mask);
    append(h, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
               0x9B, 0x71});
  }
  append_tag(h, "data");
  append32(h, data_bytes);
  return {channels, rate, h};
}

TEST(WavWriter, WritesPlainOrExtensibleLayoutAndFinishesSizes) {
  TempDir tmp;
  // Three frames of audio per file.
  const LayoutCase cases[] = {
      layout(1, 48000, 3 * 1 * 2, 0),
      layout(2, 44100, 3 * 2 * 2, 0),
      layout(3, 32000, 3 * 3 * 2, 0x7),
      layout(6, 48000, 3 * 6 * 2, 0x3F),
      layout(18, 8000, 3 * 18 * 2, 0x3FFFF),
      layout(20, 8000, 3 * 20 * 2, 0x3FFFF),  // the mask stops at 18 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels");
    const std::string path = tmp.file("out.wav");
    std::vector<std::int16_t> samples;
    // Values run from -32768 upward in steps of 1000; even 20 channels × 3 frames = 60 samples
    // ends at 26232, which still fits in int16.
    for (int i = 0; i < 3 * c.channels; ++i) samples.push_back(static_cast<std::int16_t>(i * 1000 - 32768));

    auto w = WavWriter::create(path, c.rate, c.channels);
    ASSERT_TRUE(w) << w.error();
    // Two writes: the writer must append, not overwrite.
    ASSERT_TRUE((*w)->write(samples.data(), c.channels).ok());
    // The first write is exactly one frame and the second is the other two, so a writer that seeks
    // back or rewrites would fail the byte comparison below.
    ASSERT_TRUE((*w)->write(samples.data() + c.channels, samples.size() - c.channels).ok());
    ASSERT_TRUE((*w)->finish().ok());

    const Bytes file = read_bytes(path);
    // Nothing may follow the samples: the header size plus 2 bytes per sample, e.g. 68 + 18 = 86
    // for three channels.
    ASSERT_EQ(file.size(), c.header.size() + samples.size() * 2);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(c.header.size())), c.header);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(static_cast<std::int16_t>(le16(file.data() + c.header.size() + 2 * i)), samples[i]);
    }

    auto info = read_wav_header(path);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->channels, c.channels);
    EXPECT_EQ(info->sample_rate, c.rate);
    EXPECT_EQ(info->frames(), 3u);
    // The reader must find the samples right after the header: 44 for plain files, 68 for
    // extensible ones.
    EXPECT_EQ(info->data_offset, c.header.size());
  }
}

TEST(WavWriter, UnfinishedFileIsNotAValidWav) {
  TempDir tmp;
  const std::string path = tmp.file("partial.wav");
  {
    auto w = WavWriter::create(path, 44100, 2);
    ASSERT_TRUE(w);
    const std::int16_t s[4] = {1, 2, 3, 4};
    ASSERT_TRUE((*w)->write(s, 4).ok());
    // Dropped without finish(), as when an extraction fails half-way.
  }
  // The data size 0xFFFFFFFF always runs past the end of this small file, so the reader refuses
  // it.
  EXPECT_FALSE(read_wav_header(path));
}

TEST(WavWriter, ReportsUnwritablePath) {
  TempDir tmp;
  auto w = WavWriter::create(tmp.file("missing/dir/out.wav"), 44100, 2);
  ASSERT_FALSE(w);
  // The error text carries the strerror text of the failed fopen; this expects the common wording
  // for a missing directory.
  EXPECT_NE(w.error().find("No such file or directory"), std::string::npos) << w.error();
}

TEST(WavHeader, AcceptsOnlyFinished16BitPcm) {
  TempDir tmp;
  const Bytes good = make_wav(22050, 2, {1, -1, 2, -2});

  // A LIST chunk of odd size (padded) before "data", as other writers emit.
  Bytes with_list(good.begin(), good.begin() + 36);
  append_tag(with_list, "LIST");
  // Size 5 covers "INFO" plus 'x'; the trailing 0 is the pad byte that the reader must skip,
  // stepping 6 bytes in all.
  append32(with_list, 5);
  append(with_list, {'I', 'N', 'F', 'O', 'x', 0});
  with_list.insert(with_list.end(), good.begin() + 36, good.end());

  // Returns a copy of the canonical file with bytes overwritten from `at`. The offsets below
  // assume the 44-byte plain layout: 0 RIFF, 8 WAVE, 20 format tag, 22 channels, 34 bits.
  auto patched = [&](std::size_t at, std::initializer_list<unsigned> bytes) {
    Bytes b = good;
    std::size_t i = at;
    for (unsigned v : bytes) b[i++] = static_cast<std::uint8_t>(v);
    return b;
  };
  Bytes truncated = good;
  // Dropping two bytes leaves the data chunk claiming 8 bytes where only 6 remain.
  truncated.pop_back();
  truncated.pop_back();

  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {"canonical", good, true},
      {"chunk before data", with_list, true},
      {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), false},
      {"not WAVE", patched(8, {'A', 'V', 'I', ' '}), false},
      {"float format", patched(20, {3, 0}), false},
      {"8-bit samples", patched(34, {8, 0}), false},
      {"zero channels", patched(22, {0, 0}), false},
      {"data longer than file", truncated, false},
      {"header only", Bytes(good.begin(), good.begin() + 20), false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.file("h.wav");
    write_bytes(path, c.bytes);
    auto info = read_wav_header(path);
    // Prints the reader's error only when it refused, to show which check fired.
    EXPECT_EQ(static_cast<bool>(info), c.ok) << (info ? "" : info.error());
    if (info) {
      EXPECT_EQ(info->sample_rate, 22050u);
      EXPECT_EQ(info->channels, 2);
      EXPECT_EQ(info->frames(), 2u);
      EXPECT_DOUBLE_EQ(info->duration(), 2.0 / 22050);
    }
  }
  auto missing = read_wav_header(tmp.file("nope.wav"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
}

TEST(SampleConvert, ScalarRules) {
  struct U8Case { std::uint8_t in; std::int16_t out; };
  // Unsigned 8-bit is re-centred and scaled by 256: 1 becomes (1 - 128) × 256 = -32512, and 255
  // becomes 32512.
  for (auto c : {U8Case{0, -32768}, U8Case{1, -32512}, U8Case{128, 0}, U8Case{255, 32512}}) {
    EXPECT_EQ(s16_from_u8(c.in), c.out) << int(c.in);
  }
  struct S32Case { std::int32_t in; std::int16_t out; };
  // 32-bit samples keep their top 16 bits with an arithmetic shift, which rounds toward minus
  // infinity. So 0xFFFF gives 0, -1 gives -1, and -0x10001 gives -2.
  for (auto c : {S32Case{0x7FFFFFFF, 32767}, S32Case{std::numeric_limits<std::int32_t>::min(), -32768},
                 S32Case{0x00010000, 1}, S32Case{0x0000FFFF, 0}, S32Case{-1, -1},
                 S32Case{-0x10000, -1}, S32Case{-0x10001, -2}}) {
    EXPECT_EQ(s16_from_s32(c.in), c.out) << c.in;
  }
  struct FloatCase { float in; std::int16_t out; };
  // Floats are clamped to ±1, scaled by 32767 and truncated, so the result is symmetric and never
  // reaches -32768. For example, 0.99999 × 32767 = 32766.67 gives 32766, and NaN gives 0.
  for (auto c : {FloatCase{0.0f, 0}, FloatCase{1.0f, 32767}, FloatCase{-1.0f, -32767},
                 FloatCase{1.5f, 32767}, FloatCase{-7.0f, -32767}, FloatCase{0.5f, 16383},
                 FloatCase{-0.5f, -16383},  // truncation toward zero, not flooring
                 FloatCase{0.99999f, 32766}, FloatCase{1e-6f, 0},
                 FloatCase{std::numeric_limits<float>::infinity(), 32767},
                 FloatCase{-std::numeric_limits<float>::infinity(), -32767},
                 FloatCase{std::nanf(""), 0}}) {
    EXPECT_EQ(s16_from_float(c.in), c.out) << c.in;
    // The double overload must give the same answers as the float one.
    EXPECT_EQ(s16_from_float(static_cast<double>(c.in)), c.out) << c.in;
  }
}

TEST(SampleConvert, PlanarAndPackedInterleaveAlike) {
  // Two channels, three frames; the values are exact in binary.
  const float left[] = {0.5f, 0.25f, -1.0f};
  const float right[] = {-0.5f, 0.125f, 1.0f};
  const float packed[] = {left[0], right[0], left[1], right[1], left[2], right[2]};
  const std::uint8_t* planes[] = {reinterpret_cast<const std::uint8_t*>(left),
                                  reinterpret_cast<const std::uint8_t*>(right)};
  const std::uint8_t* one[] = {reinterpret_cast<const std::uint8_t*>(packed)};
  std::int16_t a[6], b[6];
  // The second argument selects planar input, one pointer per channel, against a single packed
  // buffer. Both must produce the same interleaved output.
  convert_to_s16(SampleKind::F32, true, planes, 2, 3, a);
  convert_to_s16(SampleKind::F32, false, one, 2, 3, b);
  // 0.25 × 32767 = 8191.75 truncates to 8191, and 0.125 × 32767 = 4095.875 truncates to 4095.
  const std::int16_t want[] = {16383, -16383, 8191, 4095, -32767, 32767};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(a[i], want[i]) << i;
    EXPECT_EQ(b[i], want[i]) << i;
  }

  const std::int32_t l32[] = {0x12340000, -0x10000};
  const std::int32_t r32[] = {0x7FFF0000, 0x00050000};
  const std::uint8_t* planes32[] = {reinterpret_cast<const std::uint8_t*>(l32),
                                    reinterpret_cast<const std::uint8_t*>(r32)};
  std::int16_t c[4];
  convert_to_s16(SampleKind::S32, true, planes32, 2, 2, c);
  // The output is interleaved as l0, r0, l1, r1, each value being the input's top 16 bits, e.g.
  // 0x12340000 gives 0x1234.
  EXPECT_EQ(c[0], 0x1234);
  EXPECT_EQ(c[1], 0x7FFF);
  EXPECT_EQ(c[2], -1);
  EXPECT_EQ(c[3], 5);
}

}  // namespace
}  // namespace fennlow::audio
