// Waveform peaks: block size, scaling, the streamed read and the file format.
#include <algorithm>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/audio/peaks.hpp"
#include "core/audio/tests/media_fixture.hpp"

namespace fennlow::audio {
namespace {

using namespace testing;

TEST(Peaks, OneBlockPer50Milliseconds) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
    std::size_t peaks;
  } cases[] = {
      {"1 s 44.1 kHz stereo", 44100, 2, 44100, 20},
      {"one frame more starts a short block", 44100, 2, 44101, 21},
      {"1 s 48 kHz mono", 48000, 1, 48000, 20},
      {"0.5 s 6 channels", 48000, 6, 24000, 10},
      {"rate not divisible by 20", 22050, 1, 22050, 21},  // blocks of 1102 frames
      {"below 20 Hz: one frame per block", 8, 2, 5, 5},
      {"empty", 44100, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.file("p.wav");
    write_bytes(path, make_wav(c.rate, c.channels, std::vector<std::int16_t>(c.frames * c.channels, 3)));
    auto peaks = compute_peaks(path);
    ASSERT_TRUE(peaks) << peaks.error();
    EXPECT_EQ(peaks->data.size(), c.peaks);
    EXPECT_EQ(peaks->channels, c.channels);
    EXPECT_EQ(peaks->sample_rate, c.rate);
  }
}

TEST(Peaks, LargestMagnitudeScaledBy2ToMinus15) {
  TempDir tmp;
  // 400 Hz mono: blocks of 20 samples.
  std::vector<std::int16_t> s(20 * 6, 0);
  s[3] = -32768;          // block 0: full-scale negative
  s[20 + 7] = 32767;      // block 1: full-scale positive
  s[40 + 1] = 16384;      // block 2: half scale, beaten by nothing
  s[40 + 2] = -16383;
  s[60 + 19] = -1;        // block 3: the last sample of the block counts
  // block 4: silence
  s[100] = -20000;        // block 5: negative beats smaller positive
  s[101] = 19999;
  const std::string path = tmp.file("p.wav");
  write_bytes(path, make_wav(400, 1, s));
  auto peaks = compute_peaks(path);
  ASSERT_TRUE(peaks) << peaks.error();
  const std::vector<float> want = {1.0f, 32767 / 32768.0f, 0.5f, 1 / 32768.0f, 0.0f, 20000 / 32768.0f};
  EXPECT_EQ(peaks->data, want);
}

// The WAV is read in slices of a few MiB; peaks must not depend on where a
// slice ends. Compared with a plain pass over the whole file in memory.
TEST(Peaks, StreamingMatchesWholeFilePass) {
  TempDir tmp;
  const std::uint32_t rate = 44100;
  const std::uint16_t channels = 2;
  std::vector<std::int16_t> s(static_cast<std::size_t>(rate) * channels * 61 / 2 + 77);  // ~5.4 MB, odd tail
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dist(-32768, 32767);
  for (auto& v : s) v = static_cast<std::int16_t>(dist(rng) / 4);
  for (std::size_t i = 0; i < s.size(); i += 99991) s[i] = -32768;

  const std::string path = tmp.file("big.wav");
  write_bytes(path, make_wav(rate, channels, s));
  auto peaks = compute_peaks(path);
  ASSERT_TRUE(peaks) << peaks.error();

  const std::size_t block = rate / 20 * channels;
  std::vector<float> want;
  for (std::size_t at = 0; at < s.size(); at += block) {
    int m = 0;
    for (std::size_t i = at; i < std::min(s.size(), at + block); ++i) m = std::max(m, std::abs(int{s[i]}));
    want.push_back(static_cast<float>(m) / 32768.0f);
  }
  EXPECT_EQ(peaks->data, want);
}

TEST(Peaks, FailsOnUnreadableWav) {
  TempDir tmp;
  EXPECT_FALSE(compute_peaks(tmp.file("missing.wav")));
  write_bytes(tmp.file("junk.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  EXPECT_FALSE(compute_peaks(tmp.file("junk.wav")));
}

TEST(PeakFile, CompactJsonWithKeysInOrder) {
  PeakData p{2, 44100, {1.0f, 0.5f, 0.0f, 1 / 32768.0f, 0.1f}};
  EXPECT_EQ(serialize_peaks(p),
            R"({"version":"1.0","channels":2,"sample_rate":44100,"data":[1.0,0.5,0.0,3.0517578e-05,0.1]})");
  EXPECT_EQ(serialize_peaks(PeakData{1, 8000, {}}),
            R"({"version":"1.0","channels":1,"sample_rate":8000,"data":[]})");

  // Every value reads back as the same 32-bit float.
  PeakData many{1, 48000, {}};
  for (int v = 0; v <= 32768; v += 7) many.data.push_back(static_cast<float>(v) * 0x1p-15f);
  auto parsed = nlohmann::json::parse(serialize_peaks(many));
  ASSERT_EQ(parsed["data"].size(), many.data.size());
  for (std::size_t i = 0; i < many.data.size(); ++i) {
    EXPECT_EQ(parsed["data"][i].get<float>(), many.data[i]) << i;
  }
}

TEST(PeakFile, ReplacesExistingFileAndReportsWriteFailure) {
  TempDir tmp;
  const std::string path = tmp.file("a.peak.json");
  write_bytes(path, std::vector<std::uint8_t>(5000, 'x'));
  ASSERT_TRUE(write_peak_file(path, PeakData{1, 44100, {0.25f}}).ok());
  const auto bytes = read_bytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            R"({"version":"1.0","channels":1,"sample_rate":44100,"data":[0.25]})");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  const auto written = write_peak_file(tmp.file("no/such/dir/a.peak.json"), PeakData{1, 44100, {}});
  ASSERT_FALSE(written);
  const std::string& error = written.error();
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace fennlow::audio
