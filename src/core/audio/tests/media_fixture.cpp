/*
 * Supports the audio tests with scoped temporary folders, PATH overrides, child-process runs of
 * the real ffmpeg and ffprobe, and byte-level WAV reading and writing. real_ffmpeg() and
 * real_ffprobe() resolve against PATH at their first call and keep the result in a function-local
 * static, so that first call must come before any PathGuard hides the tools. reference_samples
 * chains the other helpers. probe_sample_fmt decodes one frame in-process to learn the decoder's
 * sample format. The ffmpeg CLI then dumps the first audio track raw in that format, and
 * convert_to_s16 turns it into 16-bit samples.
 */
#include "core/audio/tests/media_fixture.hpp"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/audio/sample_convert.hpp"
#include "core/audio/wav_header.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"

namespace fennlow::audio::testing {

TempDir::TempDir() {
  static std::atomic<unsigned> n{0};
  std::random_device rd;
  // The counter keeps names apart within one process, and the random_device value keeps them apart
  // across processes running at once.
  path_ = fs::temp_directory_path() /
          ("fennlow-audio-" + std::to_string(rd()) + "-" + std::to_string(n++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

PathGuard::PathGuard(const std::string& value) : saved_(platform::get_env("PATH")) {
  platform::set_env("PATH", value);
}

// If PATH had no value when the guard was made, it is set to an empty string here rather than
// unset.
PathGuard::~PathGuard() { platform::set_env("PATH", saved_.value_or("")); }

namespace {

std::string resolve(const char* name) {
  auto p = platform::find_executable(name);
  // A tool that is not found yields an empty string, which callers read as missing.
  return p ? p->string() : std::string();
}

}  // namespace

const std::string& real_ffmpeg() {
  static const std::string path = resolve("ffmpeg");
  return path;
}

const std::string& real_ffprobe() {
  static const std::string path = resolve("ffprobe");
  return path;
}

bool has_encoder(const std::string& name) {
  // The encoder list is fetched once per process. If that run fails, an empty list is cached and
  // every lookup answers false.
  static const std::string list = [] {
    auto out = platform::run_capture({real_ffmpeg(), "-hide_banner", "-encoders"});
    return out ? out->out : std::string();
  }();
  // The spaces around the name stop a match on a longer encoder name that merely contains it.
  return list.find(" " + name + " ") != std::string::npos;
}

std::string run_ffmpeg(const std::vector<std::string>& args) {
  // "-v error" limits stderr to errors, which keeps the returned failure text short. "-y"
  // overwrites outputs instead of prompting.
  std::vector<std::string> argv = {real_ffmpeg(), "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = platform::run_capture(argv);
  if (!out) return "cannot start ffmpeg: " + out.error();
  if (!out->status.success()) return "ffmpeg failed: " + out->err;
  return {};
}

std::string probe_stream(const std::string& media, const std::string& fields) {
  auto out = platform::run_capture({real_ffprobe(), "-v", "error", "-select_streams", "a:0",
                                    "-show_entries", "stream=" + fields, "-of", "csv=p=0", media});
  if (!out) return {};
  std::string s = out->out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string probe_sample_fmt(const std::string& media) {
  // In-process, to spare a child process per case.
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, media.c_str(), nullptr, nullptr) < 0) return {};
  std::string name;
  avformat_find_stream_info(fmt, nullptr);
  // With no audio stream the index is negative. The codec and context then stay null, the decode
  // loop is skipped and the result is empty.
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) >= 0) {
    // The loop stops at the first decoded frame. A packet that yields no frame yet is skipped and
    // the next one is tried, until the input ends.
    while (name.empty() && av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0 &&
          avcodec_receive_frame(ctx, frame) >= 0) {
        name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
      }
      av_packet_unref(pkt);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return name;
}

std::optional<std::vector<std::int16_t>> reference_samples(const std::string& media) {
  std::string fmt = probe_sample_fmt(media);
  // Planar names end in 'p' (for example "fltp" becomes "flt"). The raw output below is
  // interleaved, so the packed row applies.
  if (!fmt.empty() && fmt.back() == 'p') fmt.pop_back();  // planar -> packed
  struct Raw {
    const char* name;
    const char* muxer;
    const char* codec;
    SampleKind kind;
    std::size_t size;
  };
  static const Raw kRaw[] = {
      {"u8", "u8", "pcm_u8", SampleKind::U8, 1},
      {"s16", "s16le", "pcm_s16le", SampleKind::S16, 2},
      {"s32", "s32le", "pcm_s32le", SampleKind::S32, 4},
      {"s64", "s64le", "pcm_s64le", SampleKind::S64, 8},
      {"flt", "f32le", "pcm_f32le", SampleKind::F32, 4},
      {"dbl", "f64le", "pcm_f64le", SampleKind::F64, 8},
  };
  const Raw* raw = nullptr;
  for (const auto& r : kRaw) {
    if (fmt == r.name) raw = &r;
  }
  // An empty or unlisted format has no raw muxer here, so there is no reference.
  if (!raw) return std::nullopt;
  auto out = platform::run_capture({real_ffmpeg(), "-v", "error", "-i", media, "-map", "0:a:0",
                                    "-f", raw->muxer, "-c:a", raw->codec, "-"});
  if (!out || !out->status.success()) return std::nullopt;
  // n counts samples over all channels. Integer division drops a trailing partial sample.
  const std::size_t n = out->out.size() / raw->size;
  std::vector<std::int16_t> samples(n);
  const auto* base = reinterpret_cast<const std::uint8_t*>(out->out.data());
  // Packed input: one plane, and the channel count does not matter.
  convert_to_s16(raw->kind, false, &base, 1, n, samples.data());
  return samples;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::int16_t> wav_samples(const std::string& path) {
  auto info = read_wav_header(path);
  if (!info) return {};
  const auto bytes = read_bytes(path);
  std::vector<std::int16_t> out(info->samples());
  // This reads 16-bit samples: samples() values of 2 bytes each, starting at data_offset.
  std::memcpy(out.data(), bytes.data() + info->data_offset, out.size() * 2);
  return out;
}

// The lower address holds the low byte, so the bytes {0x34, 0x12} give 0x1234.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::vector<std::uint8_t> make_wav(std::uint32_t rate, std::uint16_t channels,
                                   const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> b;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
  };
  auto u16 = [&](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  tag("RIFF");
  // The RIFF size counts everything after its own 8-byte header, and the header is 44 bytes, so it
  // is 36 plus the data size. For example, 10 mono samples give 20 data bytes, a RIFF size of 56
  // and a 64-byte file.
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  // The byte rate is rate × channels × 2, for example 176400 for 44100 Hz stereo. The next field,
  // the block align, is 2 bytes per channel.
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  tag("data");
  u32(data);
  // The cast to uint16 writes negative samples as two's complement, for example -1 becomes 0xFFFF.
  for (auto s : samples) u16(static_cast<std::uint16_t>(s));
  return b;
}

}  // namespace fennlow::audio::testing
