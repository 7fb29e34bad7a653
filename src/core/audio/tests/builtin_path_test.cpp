// The built-in path end to end: media made by the real ffmpeg, extracted with
// ffmpeg hidden from PATH, compared sample for sample with what the ffmpeg
// CLI decodes from the same file (after the 16-bit conversion rule).
#include <gtest/gtest.h>

#include "core/audio/audio_extract.hpp"
#include "core/audio/builtin_decoder.hpp"
#include "core/audio/tests/media_fixture.hpp"
#include "core/audio/wav_header.hpp"
#include "lib/cache/cache.hpp"

namespace fennlow::audio {
namespace {

using namespace testing;

// A test signal with one tone per channel; channel 0 goes past full scale so
// float formats exercise the clamp.
std::string tone_source(std::uint32_t rate, int channels, const char* duration = "0.4") {
  // Builds a lavfi aevalsrc spec with one sine per channel at 220 + 110 * c Hz. With 44100 Hz and
  // 2 channels it gives aevalsrc=exprs=1.3*sin(2*PI*220*t)|0.6*sin(2*PI*330*t):s=44100:d=0.4.
  std::string exprs;
  for (int c = 0; c < channels; ++c) {
    if (c) exprs += "|";
    exprs += (c == 0 ? "1.3" : "0.6") + std::string("*sin(2*PI*") + std::to_string(220 + 110 * c) +
             "*t)";
  }
  return "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=" + duration;
}

// Each case gives the file name, the encoder that must exist, the arguments passed to ffmpeg, and
// the rate and channel count the tone is generated with, which the extraction must then report.
struct MediaCase {
  const char* name;
  const char* file;  // the extension chooses the container
  const char* encoder;
  std::vector<std::string> codec_args;
  std::uint32_t rate;
  int channels;
  bool with_video = false;  // a video track placed before the audio track
};

const std::vector<MediaCase>& media_cases() {
  static const std::vector<MediaCase> cases = {
      {"MP4 AAC after a video track", "a.mp4", "aac", {"-c:a", "aac"}, 44100, 2, true},
      {"MP4 AAC 6 channels", "six.mp4", "aac", {"-c:a", "aac"}, 48000, 6},
      {"Matroska Vorbis", "a.mkv", "libvorbis", {"-c:a", "libvorbis"}, 44100, 2},
      {"WebM Opus", "a.webm", "libopus", {"-c:a", "libopus"}, 48000, 2},
      {"Ogg Vorbis", "a.ogg", "libvorbis", {"-c:a", "libvorbis"}, 22050, 1},
      {"FLAC 16-bit", "a.flac", "flac", {"-c:a", "flac"}, 44100, 2},
      {"FLAC 24-bit", "b.flac", "flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 96000, 2},
      {"ADTS AAC 48 kHz mono", "a.aac", "aac", {"-c:a", "aac"}, 48000, 1},
      {"MP3 with ID3v2 tag", "a.mp3", "libmp3lame",
       {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata", "title=tagged"}, 44100, 2},
      {"MP2", "a.mp2", "mp2", {"-c:a", "mp2"}, 48000, 1},
      {"CAF ALAC", "a.caf", "alac", {"-c:a", "alac"}, 44100, 2},
      {"WAV unsigned 8-bit", "u8.wav", "pcm_u8", {"-c:a", "pcm_u8"}, 8000, 1},
      {"WAV signed 16-bit", "s16.wav", "pcm_s16le", {"-c:a", "pcm_s16le"}, 44100, 2},
      {"WAV signed 32-bit", "s32.wav", "pcm_s32le", {"-c:a", "pcm_s32le"}, 48000, 2},
      {"WAV 32-bit float past full scale", "f32.wav", "pcm_f32le", {"-c:a", "pcm_f32le"}, 44100, 2},
      {"WAV 64-bit float", "f64.wav", "pcm_f64le", {"-c:a", "pcm_f64le"}, 32000, 1},
      {"WAV A-law", "alaw.wav", "pcm_alaw", {"-c:a", "pcm_alaw"}, 8000, 1},
      {"WAV mu-law", "mulaw.wav", "pcm_mulaw", {"-c:a", "pcm_mulaw"}, 8000, 1},
      {"WAV Microsoft ADPCM", "ms.wav", "adpcm_ms", {"-c:a", "adpcm_ms"}, 22050, 2},
      {"WAV IMA ADPCM", "ima.wav", "adpcm_ima_wav", {"-c:a", "adpcm_ima_wav"}, 22050, 1},
      {"WAV 6 channels", "six.wav", "pcm_s16le", {"-c:a", "pcm_s16le"}, 48000, 6},
  };
  return cases;
}

// The header bytes our writer must produce for `channels` (fmt chunk only).
void expect_fmt_chunk(const std::vector<std::uint8_t>& wav, std::uint32_t rate, int channels) {
  // 44 bytes is the smallest possible header: 36 bytes up to the data chunk plus its 8-byte id and
  // size.
  ASSERT_GE(wav.size(), 44u);
  const std::uint8_t* p = wav.data();
  EXPECT_EQ(std::string(p, p + 4), "RIFF");
  // The RIFF size counts everything after the first 8 bytes.
  EXPECT_EQ(le32(p + 4), wav.size() - 8);
  EXPECT_EQ(std::string(p + 8, p + 16), "WAVEfmt ");
  // Above two channels the writer must use the extensible layout: fmt size 40 and tag 0xFFFE
  // instead of 16 and 1.
  const bool ext = channels > 2;
  EXPECT_EQ(le32(p + 16), ext ? 40u : 16u);
  EXPECT_EQ(le16(p + 20), ext ? 0xFFFE : 1);
  EXPECT_EQ(le16(p + 22), channels);
  EXPECT_EQ(le32(p + 24), rate);
  // Byte rate is rate * channels * 2, for example 48000 * 6 * 2 = 576000.
  EXPECT_EQ(le32(p + 28), rate * channels * 2);
  EXPECT_EQ(le16(p + 32), channels * 2);
  EXPECT_EQ(le16(p + 34), 16);
  // The data chunk follows the fmt chunk: 20 + 40 = 60 for the extensible layout, 20 + 16 = 36
  // otherwise.
  const std::size_t data_at = ext ? 60 : 36;
  if (ext) {
    EXPECT_EQ(le16(p + 36), 22);
    EXPECT_EQ(le16(p + 38), 16);
    // The channel mask sets the lowest channels bits, capped at 18; 6 channels give 0x3F.
    EXPECT_EQ(le32(p + 40), (1u << std::min(channels, 18)) - 1);
    // The 16 bytes after the mask must equal this fixed sub-format value exactly.
    const std::uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_TRUE(std::equal(pcm, pcm + 16, p + 44));
  }
  EXPECT_EQ(std::string(p + data_at, p + data_at + 4), "data");
  // The data size is whatever follows the data chunk's 8-byte header.
  EXPECT_EQ(le32(p + data_at + 4), wav.size() - data_at - 8);
}

class BuiltinPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tools are needed, to make the media and to decode the reference, so the test skips
    // instead of failing without them.
    if (real_ffmpeg().empty() || real_ffprobe().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directories(tmp_.path() / "empty-bin");
    fs::create_directories(tmp_.path() / "work");
  }
  // Extracts with ffmpeg out of reach, as on a machine without it.
  Result<AudioExtractResult> extract(const std::string& media) {
    // The guard lasts for the whole extraction. The log checks in check_against_reference confirm
    // that the built-in decoder ran.
    PathGuard hidden((tmp_.path() / "empty-bin").string());
    // Every call shares one work folder, so cached files are kept apart only by each media file's
    // hash.
    return extract_audio(media, (tmp_.path() / "work").string());
  }
  void check_against_reference(const std::string& media, std::uint32_t rate, int channels) {
    auto want = reference_samples(media);
    ASSERT_TRUE(want) << "no reference decode for " << media << " (" << probe_sample_fmt(media) << ")";

    ::testing::internal::CaptureStdout();
    auto got = extract(media);
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got) << got.error();
    EXPECT_NE(log.find("[Audio] FFmpeg 不可用, "), std::string::npos) << log;
    EXPECT_NE(log.find("原生方案提取音频...\n"), std::string::npos) << log;

    EXPECT_EQ(got->sample_rate, rate);
    EXPECT_EQ(got->channels, channels);
    ASSERT_FALSE(want->empty());
    // Duration must follow from the reference count, e.g. 35,280 samples / 2 / 44100 = 0.4 s.
    EXPECT_DOUBLE_EQ(got->duration, static_cast<double>(want->size()) / channels / rate);

    const auto bytes = read_bytes(got->wav_path);
    expect_fmt_chunk(bytes, rate, channels);
    const auto samples = wav_samples(got->wav_path);
    ASSERT_EQ(samples.size(), want->size());
    std::size_t mismatches = 0;
    // Mismatches are counted rather than asserted one by one, so a bad decode gives one failure
    // line, not thousands.
    for (std::size_t i = 0; i < samples.size(); ++i) mismatches += samples[i] != (*want)[i];
    EXPECT_EQ(mismatches, 0u);
    // The peak file is what marks a finished extraction for later calls.
    EXPECT_TRUE(fs::exists(got->peak_path));
  }
  TempDir tmp_;
};

TEST_F(BuiltinPath, DecodesEveryListedContainerAndCodec) {
  for (const auto& c : media_cases()) {
    SCOPED_TRACE(c.name);
    // A missing encoder skips only that case, with a printed note, and the loop goes on.
    if (!has_encoder(c.encoder)) {
      std::cout << "[  SKIP    ] " << c.name << ": no " << c.encoder << " encoder\n";
      continue;
    }
    const std::string media = tmp_.file(c.file);
    std::vector<std::string> args;
    // The video input comes first, so the audio track is not stream 0 and the decoder must search
    // past a video stream.
    if (c.with_video) {
      args = {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:d=0.4"};
    }
    args.insert(args.end(), {"-f", "lavfi", "-i", tone_source(c.rate, c.channels)});
    // The -map options take video from input 0 and audio from input 1.
    if (c.with_video) args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg4"});
    args.insert(args.end(), c.codec_args.begin(), c.codec_args.end());
    // The output name goes last, and its extension chooses the container.
    args.push_back(media);
    ASSERT_EQ(run_ffmpeg(args), "");
    check_against_reference(media, c.rate, c.channels);
  }
}

// Recordings that ship with Debian packages (sound themes, ALSA test sounds):
// files made by other tools than ours.
TEST_F(BuiltinPath, DecodesSystemSoundRecordings) {
  const char* kFiles[] = {
      "/usr/share/sounds/alsa/Front_Center.wav", "/usr/share/sounds/alsa/Noise.wav",
      "/usr/share/sounds/freedesktop/stereo/bell.oga",
      "/usr/share/sounds/freedesktop/stereo/complete.oga",
  };
  int found = 0;
  for (const char* path : kFiles) {
    if (!fs::exists(path)) continue;
    ++found;
    SCOPED_TRACE(path);
    // Rate and channels as ffprobe reports them: "44100,2".
    const std::string probe = probe_stream(path, "sample_rate,channels");
    // The probe text is split at its first comma into rate and channel count.
    const auto comma = probe.find(',');
    ASSERT_NE(comma, std::string::npos) << probe;
    check_against_reference(path, static_cast<std::uint32_t>(std::stoul(probe.substr(0, comma))),
                            std::stoi(probe.substr(comma + 1)));
  }
  // The test counts as skipped only when none of the listed files exist.
  if (found == 0) GTEST_SKIP() << "no system sounds installed (sound-theme-freedesktop, alsa-utils)";
}

TEST_F(BuiltinPath, RejectsFilesWithoutUsableAudio) {
  // This video-only file has a stream but no audio, so the extraction reaches the track search and
  // fails there.
  ASSERT_EQ(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:d=0.3", "-c:v", "mpeg4",
                        tmp_.file("silent.mp4")}),
            "");
  // 3000 bytes of 'z' that no demuxer accepts.
  write_bytes(tmp_.file("notes.dat"), std::vector<std::uint8_t>(3000, 'z'));

  struct Case {
    const char* name;
    std::string path;
    std::string error;  // empty: any library text
  } cases[] = {
      {"video without audio", tmp_.file("silent.mp4"), "未找到音频轨道"},
      {"not a media file", tmp_.file("notes.dat"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    auto got = extract(c.path);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(got);
    if (!c.error.empty()) {
      EXPECT_EQ(got.error(), c.error);
    } else {
      EXPECT_FALSE(got.error().empty());
    }
  }
  // Nothing is left that a later call could take for a finished extraction.
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path() / "work")) {
    EXPECT_NE(entry.path().extension(), ".json") << entry.path();
  }
}

// A download cut short: what was read before the cut is kept when the
// container allows it; otherwise the library's text is the error.
TEST_F(BuiltinPath, TruncatedFiles) {
  ASSERT_EQ(run_ffmpeg({"-f", "lavfi", "-i", tone_source(44100, 2, "2"), "-c:a", "libmp3lame",
                        tmp_.file("full.mp3")}),
            "");
  ASSERT_EQ(run_ffmpeg({"-f", "lavfi", "-i", tone_source(44100, 2, "2"), "-c:a", "aac",
                        tmp_.file("full.mp4")}),
            "");
  for (const char* name : {"full.mp3", "full.mp4"}) {
    auto bytes = read_bytes(tmp_.file(name));
    // Keeps the first half of each encoded file, as a cut-short download would.
    bytes.resize(bytes.size() / 2);
    write_bytes(tmp_.file(std::string("half-") + name), bytes);
  }

  ::testing::internal::CaptureStdout();
  // MP3 frames stand alone, so the first half of the 2 s source decodes to about 1 s; the bounds
  // allow 0.7 to 1.3.
  auto mp3 = extract(tmp_.file("half-full.mp3"));
  // MP4 keeps its index at the end, so half a file has none.
  auto mp4 = extract(tmp_.file("half-full.mp4"));
  ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(mp3) << mp3.error();
  EXPECT_GT(mp3->duration, 0.7);
  EXPECT_LT(mp3->duration, 1.3);
  // The WAV's frame count must match the reported duration at the track's own 44100 Hz, e.g. 1.0 s
  // gives 44100 frames.
  EXPECT_EQ(read_wav_header(mp3->wav_path)->frames(), static_cast<std::uint64_t>(mp3->duration * 44100 + 0.5));
  // The halved MP4 must fail with a non-empty library message.
  ASSERT_FALSE(mp4);
  EXPECT_FALSE(mp4.error().empty());
}

TEST_F(BuiltinPath, DecoderReportsMissingFile) {
  auto got = decode_to_wav(tmp_.file("gone.mp3"), tmp_.file("out.wav"));
  ASSERT_FALSE(got);
  // decode_to_wav returns the system's strerror text for a file that cannot be opened, with no
  // added prefix.
  EXPECT_EQ(got.error(), "No such file or directory");
}

}  // namespace
}  // namespace fennlow::audio
