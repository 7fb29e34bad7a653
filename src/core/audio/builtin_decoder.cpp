#include "core/audio/builtin_decoder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "core/audio/sample_convert.hpp"
#include "core/audio/wav_writer.hpp"

namespace fennlow::audio {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr std::uint32_t kDefaultRate = 44100;
constexpr std::uint16_t kDefaultChannels = 2;

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The media file is read through our own buffered stream rather than a URL,
// so its name is never taken for a protocol ("concat:", "http:" ...).
struct FileStream {
  std::FILE* file = nullptr;
  ~FileStream() {
    if (file) std::fclose(file);
  }
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* s = static_cast<FileStream*>(opaque);
  const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(size), s->file);
  if (n == 0) return std::ferror(s->file) ? AVERROR(EIO) : AVERROR_EOF;
  return static_cast<int>(n);
}

std::int64_t seek_stream(void* opaque, std::int64_t offset, int whence) {
  auto* s = static_cast<FileStream*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const long here = std::ftell(s->file);
    if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0) return AVERROR(errno);
    const long size = std::ftell(s->file);
    std::fseek(s->file, here, SEEK_SET);
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (std::fseek(s->file, static_cast<long>(offset), whence) != 0) return AVERROR(errno);
  return std::ftell(s->file);
}

// Demuxers that would open further files or URLs named inside the media
// (playlists, reference files) are refused: only the given file is read.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct IoContextFree {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

bool sample_kind(int format, SampleKind& kind, bool& planar) {
  planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) != 0;
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8: kind = SampleKind::U8; return true;
    case AV_SAMPLE_FMT_S16: kind = SampleKind::S16; return true;
    case AV_SAMPLE_FMT_S32: kind = SampleKind::S32; return true;
    case AV_SAMPLE_FMT_S64: kind = SampleKind::S64; return true;
    case AV_SAMPLE_FMT_FLT: kind = SampleKind::F32; return true;
    case AV_SAMPLE_FMT_DBL: kind = SampleKind::F64; return true;
    default: return false;
  }
}

// A packet that the decoder rejects as damaged is skipped; anything else
// (out of memory, an internal failure) stops the extraction.
bool is_decoding_error(int code) {
  return code == AVERROR_INVALIDDATA || code == AVERROR_PATCHWELCOME;
}

class Extraction {
 public:
  Extraction(AVCodecContext* codec, WavWriter& wav) : codec_(codec), wav_(wav) {}

  // Sends one packet (nullptr drains the decoder) and writes every block it
  // yields. Damaged data is skipped, not an error.
  Result<void> decode(const AVPacket* packet) {
    int rc = avcodec_send_packet(codec_, packet);
    if (rc < 0 && rc != AVERROR_EOF) {
      if (is_decoding_error(rc)) return {};
      return Error{av_error_text(rc)};
    }
    for (;;) {
      rc = avcodec_receive_frame(codec_, frame_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) {
        if (is_decoding_error(rc)) return {};
        return Error{av_error_text(rc)};
      }
      auto appended = append(frame_.get());
      av_frame_unref(frame_.get());
      if (!appended) return appended;
    }
  }

 private:
  Result<void> append(const AVFrame* frame) {
    SampleKind kind;
    bool planar;
    // Blocks in formats without a conversion rule add nothing.
    if (!sample_kind(frame->format, kind, planar)) return {};
    // A block whose channel count differs from the file's would shift every
    // later sample to the wrong channel; it is left out instead.
    const int channels = frame->ch_layout.nb_channels;
    if (channels != wav_.channels() || frame->nb_samples <= 0) return {};
    const std::size_t count = static_cast<std::size_t>(frame->nb_samples) * channels;
    scratch_.resize(count);
    convert_to_s16(kind, planar, frame->extended_data, static_cast<std::size_t>(channels),
                   static_cast<std::size_t>(frame->nb_samples), scratch_.data());
    return wav_.write(scratch_.data(), count);
  }

  AVCodecContext* codec_;
  WavWriter& wav_;
  std::unique_ptr<AVFrame, FrameFree> frame_{av_frame_alloc()};
  std::vector<std::int16_t> scratch_;
};

}  // namespace

Result<DecodedAudio> decode_to_wav(const std::string& media_path, const std::string& wav_path) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

  FileStream stream;
  stream.file = std::fopen(media_path.c_str(), "rb");
  if (!stream.file) return Error{std::strerror(errno)};

  auto* io_buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!io_buffer) return Error{av_error_text(AVERROR(ENOMEM))};
  std::unique_ptr<AVIOContext, IoContextFree> io(
      avio_alloc_context(io_buffer, kIoBufferSize, 0, &stream, read_packet, nullptr, seek_stream));
  if (!io) {
    av_free(io_buffer);
    return Error{av_error_text(AVERROR(ENOMEM))};
  }

  AVFormatContext* raw_format = avformat_alloc_context();
  if (!raw_format) return Error{av_error_text(AVERROR(ENOMEM))};
  raw_format->pb = io.get();
  raw_format->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw_format->io_open = refuse_nested_open;
  // The name only serves as a hint for probing; it is never opened as a URL.
  int rc = avformat_open_input(&raw_format, media_path.c_str(), nullptr, nullptr);
  if (rc < 0) return Error{av_error_text(rc)};  // frees the context itself
  std::unique_ptr<AVFormatContext, FormatClose> format(raw_format);

  // Fills in rate and channel layout for containers that state them only in
  // the coded data (ADTS, MPEG audio). A failure here is not fatal: the track
  // keeps what the container said.
  avformat_find_stream_info(format.get(), nullptr);

  AVStream* track = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* s = format->streams[i];
    if (!track && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
        s->codecpar->codec_id != AV_CODEC_ID_NONE) {
      track = s;
    } else {
      s->discard = AVDISCARD_ALL;
    }
  }
  if (!track) return Error{"未找到音频轨道"};

  const AVCodecParameters* par = track->codecpar;
  const std::uint32_t rate =
      par->sample_rate > 0 ? static_cast<std::uint32_t>(par->sample_rate) : kDefaultRate;
  const std::uint16_t channels = par->ch_layout.nb_channels > 0
                                     ? static_cast<std::uint16_t>(par->ch_layout.nb_channels)
                                     : kDefaultChannels;

  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) {
    return Error{std::string("不支持的音频编码: ") + avcodec_get_name(par->codec_id)};
  }
  std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
  if (!codec) return Error{av_error_text(AVERROR(ENOMEM))};
  if ((rc = avcodec_parameters_to_context(codec.get(), par)) < 0) return Error{av_error_text(rc)};
  codec->pkt_timebase = track->time_base;
  if ((rc = avcodec_open2(codec.get(), decoder, nullptr)) < 0) return Error{av_error_text(rc)};

  auto wav = WavWriter::create(wav_path, rate, channels);
  if (!wav) return Error{wav.error()};

  Extraction extraction(codec.get(), **wav);
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) return Error{av_error_text(AVERROR(ENOMEM))};
  for (;;) {
    rc = av_read_frame(format.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return Error{av_error_text(rc)};
    if (packet->stream_index == track->index) {
      if (auto decoded = extraction.decode(packet.get()); !decoded) return Error{decoded.error()};
    }
    av_packet_unref(packet.get());
  }
  // Codecs with a delay still hold the last blocks.
  if (auto decoded = extraction.decode(nullptr); !decoded) return Error{decoded.error()};

  DecodedAudio out;
  out.sample_rate = rate;
  out.channels = channels;
  out.samples_written = (*wav)->samples_written();
  if (auto finished = (*wav)->finish(); !finished) return Error{finished.error()};
  out.duration = static_cast<double>(out.samples_written) / channels / rate;
  return out;
}

}  // namespace fennlow::audio
