/*
 * Writes 16-bit PCM WAV files. create() builds the whole header in memory with both size fields
 * set to a placeholder, opens the file with a 1 MiB stdio buffer and writes the header. write()
 * appends samples as little-endian bytes and counts them, refusing any amount that would push the
 * RIFF size past 32 bits. finish() writes the real sizes at their fixed offsets and closes the
 * file, after which write() and finish() both return an error. If the writer is dropped without
 * finish(), the destructor closes the file with the placeholders still in place.
 */
#include "core/audio/wav_writer.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fennlow::audio {

namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;
// The reader treats a data size larger than the file as an error, so this placeholder marks the
// file as unfinished until finish() runs.
constexpr std::uint32_t kUnfinished = 0xFFFFFFFFu;

void put16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put_tag(std::vector<unsigned char>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::string& path,
                                                     std::uint32_t sample_rate,
                                                     std::uint16_t channels) {
  if (sample_rate == 0 || channels == 0) return Error{"WAV 采样率和声道数必须大于 0"};
  // Computed in 64 bits: for example, 48000 × 6 × 2 = 576000. Only values above 0xFFFFFFFF are
  // rejected.
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * channels * 2;
  if (byte_rate > 0xFFFFFFFFu) return Error{"WAV 采样率与声道数过大"};

  const bool extensible = channels > 2;
  std::vector<unsigned char> h;
  put_tag(h, "RIFF");
  put32(h, kUnfinished);
  put_tag(h, "WAVE");
  put_tag(h, "fmt ");
  put32(h, extensible ? 40 : 16);
  put16(h, extensible ? 0xFFFE : 1);
  put16(h, channels);
  put32(h, sample_rate);
  put32(h, static_cast<std::uint32_t>(byte_rate));
  put16(h, static_cast<std::uint16_t>(channels * 2));
  put16(h, 16);
  if (extensible) {
    put16(h, 22);  // size of the extension
    put16(h, 16);  // valid bits per sample
    const unsigned mask_bits = std::min<unsigned>(channels, 18);
    // Capping at 18 keeps the shift below 32: 6 channels give 0x3F, and 20 channels give 0x3FFFF.
    put32(h, (1u << mask_bits) - 1u);
    static constexpr unsigned char kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // These are the same 16 bytes the reader compares at offset 24 of the "fmt " chunk.
    h.insert(h.end(), kPcm, kPcm + 16);
  }
  put_tag(h, "data");
  put32(h, kUnfinished);

  std::unique_ptr<WavWriter> w(new WavWriter());
  w->file_ = std::fopen(path.c_str(), "wb");
  if (!w->file_) return Error{os_error("创建 WAV 文件失败")};
  // The stdio buffer must outlive the stream. The destructor body closes file_ before the buffer_
  // member is destroyed.
  w->buffer_ = std::make_unique<char[]>(kWriteBuffer);
  std::setvbuf(w->file_, w->buffer_.get(), _IOFBF, kWriteBuffer);
  w->rate_ = sample_rate;
  w->channels_ = channels;
  // 44 bytes for the plain form and 68 for the extensible one; finish() finds the data size field
  // 4 bytes before this offset.
  w->header_bytes_ = static_cast<std::uint32_t>(h.size());
  if (std::fwrite(h.data(), 1, h.size(), w->file_) != h.size()) {
    // Returning here destroys w, which closes the partly written file.
    return Error{os_error("写入 WAV 文件失败")};
  }
  return w;
}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

Result<void> WavWriter::write(const std::int16_t* samples, std::size_t count) {
  if (!file_) return Error{"WAV 文件已关闭"};
  // RIFF sizes are 32-bit: the whole file must stay below 4 GiB.
  const std::uint64_t data_bytes = (samples_ + count) * 2;
  // The RIFF size is header_bytes_ - 8 + data bytes, so this check also keeps finish()'s 32-bit
  // casts exact.
  if (header_bytes_ - 8 + data_bytes > 0xFFFFFFFFu) return Error{"WAV 数据超过 4 GiB 上限"};
  if constexpr (std::endian::native == std::endian::little) {
    if (std::fwrite(samples, sizeof(std::int16_t), count, file_) != count) {
      return Error{os_error("写入 WAV 文件失败")};
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
      if (std::fwrite(b, 1, 2, file_) != 2) return Error{os_error("写入 WAV 文件失败")};
    }
  }
  // Counts only after the whole write succeeded, so a failed write does not change the sizes that
  // finish() records.
  samples_ += count;
  return {};
}

Result<void> WavWriter::finish() {
  if (!file_) return Error{"WAV 文件已关闭"};
  const auto data_bytes = static_cast<std::uint32_t>(samples_ * 2);
  const std::uint32_t riff_size = header_bytes_ - 8 + data_bytes;
  auto put_at = [&](long offset, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    return std::fseek(file_, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4;
  };
  std::string error;
  // Patches offset 4 (the RIFF size) and header_bytes_ - 4, which is 40 or 64 (the data size). The
  // fseek also flushes the buffered samples.
  if (!put_at(4, riff_size) || !put_at(static_cast<long>(header_bytes_) - 4, data_bytes)) {
    error = os_error("写入 WAV 文件失败");
  }
  // A close error is reported only if patching succeeded. file_ is cleared either way, so a second
  // finish() returns an error.
  if (std::fclose(file_) != 0 && error.empty()) error = os_error("写入 WAV 文件失败");
  file_ = nullptr;
  if (!error.empty()) return Error{error};
  return {};
}

}  // namespace fennlow::audio
