/*
 * Reads and checks a WAV file's header without loading any samples. It takes the file size, checks
 * the RIFF/WAVE tags, then walks the chunks from offset 12, checking the "fmt " chunk when it
 * meets it. It returns at the first "data" chunk that follows a valid "fmt " chunk. Every
 * rejection is an Error whose text starts with the same prefix, followed by either the OS error
 * text or a short reason.
 */
#include "core/audio/wav_header.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fennlow::audio {

namespace {

// Builds the value from explicit bytes, so the result is little-endian whatever the host order.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71
constexpr unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Lets unique_ptr close the file on every return path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Error fail(const std::string& what) { return Error{"读取 WAV 文件失败: " + what}; }

}  // namespace

Result<WavInfo> read_wav_header(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(std::strerror(errno));
  std::FILE* f = file.get();

  // The file size is needed to reject a "data" chunk that claims more bytes than the file holds.
  if (std::fseek(f, 0, SEEK_END) != 0) return fail(std::strerror(errno));
  const long end = std::ftell(f);
  if (end < 0) return fail(std::strerror(errno));
  const auto file_size = static_cast<std::uint64_t>(end);
  std::rewind(f);

  unsigned char riff[12];
  if (std::fread(riff, 1, sizeof riff, f) != sizeof riff) return fail("文件过短");
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return fail("不是 RIFF/WAVE 文件");
  }

  WavInfo info;
  bool have_fmt = false;
  std::uint64_t pos = 12;
  for (;;) {
    unsigned char head[8];
    // Seeks to each chunk explicitly, so that unread chunk bodies and pad bytes are skipped. If
    // the chunks run out before "data", this read fails.
    if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 ||
        std::fread(head, 1, sizeof head, f) != sizeof head) {
      return fail("缺少 data 块");
    }
    const std::uint32_t size = le32(head + 4);
    pos += 8;

    if (std::memcmp(head, "fmt ", 4) == 0) {
      // The upper bound keeps the read inside the 256-byte stack buffer; 16 is the smallest size
      // that holds the fields read below.
      if (size < 16 || size > 256) return fail("fmt 块大小无效");
      unsigned char fmt[256];
      if (std::fread(fmt, 1, size, f) != size) return fail("fmt 块不完整");
      const std::uint16_t tag = le16(fmt);
      info.channels = le16(fmt + 2);
      info.sample_rate = le32(fmt + 4);
      info.block_align = le16(fmt + 12);
      const std::uint16_t bits = le16(fmt + 14);
      bool pcm = tag == 1;
      if (tag == 0xFFFE) {
        // The extensible form counts as PCM only when the chunk is long enough and the 16 bytes at
        // offset 24 match the table above.
        pcm = size >= 40 && std::memcmp(fmt + 24, kPcmSubFormat, 16) == 0;
      }
      if (!pcm) return fail("不是整数 PCM 格式");
      if (bits != 16) return fail("不是 16 位采样");
      if (info.channels == 0 || info.sample_rate == 0) return fail("声道数或采样率为 0");
      // Each frame must be exactly 2 bytes per channel, e.g. 4 for stereo.
      if (info.block_align != info.channels * 2u) return fail("块对齐与声道数不符");
      have_fmt = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_fmt) return fail("data 块出现在 fmt 块之前");
      // The sum is computed in 64 bits, so a size of 0xFFFFFFFF cannot wrap around. It exceeds the
      // size of any small file, which is how unfinished writer output is refused.
      if (pos + size > file_size) return fail("data 块超出文件末尾 (文件未写完或已截断)");
      info.data_offset = pos;
      info.data_bytes = size;
      return info;
    }
    // Chunks are padded to an even size.
    pos += size + (size & 1u);
  }
}

}  // namespace fennlow::audio
