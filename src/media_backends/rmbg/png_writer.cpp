#include "media_backends/rmbg/png_writer.hpp"

#include <libdeflate.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fennlow::rmbg {

namespace {

// The usual adaptive row filter: each row takes whichever of the five PNG
// filters leaves the smallest sum of absolute values (bytes read as signed),
// the choice libpng, Pillow and most encoders make. The sums are taken in
// plain loops the compiler vectorises; only the chosen filter is written.
constexpr std::size_t kBpp = 4;

inline unsigned magnitude(std::uint8_t v) {
  const int s = static_cast<std::int8_t>(v);
  return static_cast<unsigned>(s < 0 ? -s : s);
}

inline std::uint8_t paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Filter `type` of `row` (n bytes) against `prev` (zeros for the first row).
void apply_filter(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  switch (type) {
    case 0:
      std::memcpy(out, row, n);
      break;
    case 1:
      for (std::size_t i = 0; i < kBpp; ++i) out[i] = row[i];
      for (std::size_t i = kBpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - kBpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < kBpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prev[i] >> 1));
      for (std::size_t i = kBpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - kBpp] + prev[i]) >> 1));
      }
      break;
    default:
      for (std::size_t i = 0; i < kBpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      for (std::size_t i = kBpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - paeth_predictor(row[i - kBpp], prev[i], prev[i - kBpp]));
      }
  }
}

// The sum of magnitudes each filter would leave.
void filter_sums(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint64_t sums[5]) {
  unsigned none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
  for (std::size_t i = 0; i < kBpp; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(row[i]);
    up += magnitude(static_cast<std::uint8_t>(row[i] - prev[i]));
    avg += magnitude(static_cast<std::uint8_t>(row[i] - (prev[i] >> 1)));
    paeth += magnitude(static_cast<std::uint8_t>(row[i] - prev[i]));
  }
  for (std::size_t i = kBpp; i < n; ++i) none += magnitude(row[i]);
  for (std::size_t i = kBpp; i < n; ++i) sub += magnitude(static_cast<std::uint8_t>(row[i] - row[i - kBpp]));
  for (std::size_t i = kBpp; i < n; ++i) up += magnitude(static_cast<std::uint8_t>(row[i] - prev[i]));
  for (std::size_t i = kBpp; i < n; ++i) {
    avg += magnitude(static_cast<std::uint8_t>(row[i] - ((row[i - kBpp] + prev[i]) >> 1)));
  }
  for (std::size_t i = kBpp; i < n; ++i) {
    paeth += magnitude(static_cast<std::uint8_t>(row[i] - paeth_predictor(row[i - kBpp], prev[i], prev[i - kBpp])));
  }
  sums[0] = none, sums[1] = sub, sums[2] = up, sums[3] = avg, sums[4] = paeth;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Appends a chunk: length, type, data, CRC of type and data.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
  put32(out, static_cast<std::uint32_t>(size));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put32(out, libdeflate_crc32(0, out.data() + at, size + 4));
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The largest IDAT chunk written; a longer stream is split over several.
constexpr std::size_t kIdatChunk = std::size_t(1) << 30;

}  // namespace

Result<Ok> write_rgba_png(const std::filesystem::path& path, const Bytes& pixels,
                          std::uint32_t width, std::uint32_t height) {
  const std::uint64_t expected = std::uint64_t(width) * height * 4;
  if (pixels.size() != expected || width == 0 || height == 0) {
    return Error{"Invalid buffer length: expected " + std::to_string(expected) + " got " +
                 std::to_string(pixels.size()) + " for " + std::to_string(width) + "x" +
                 std::to_string(height) + " image"};
  }

  // Filter every row, then compress the whole at level 1: the file is a
  // preview that is copied, not archived.
  const std::size_t row = std::size_t(width) * 4;
  // Written in full below: no zero-filling first.
  const std::size_t filtered_size = std::size_t(height) * (row + 1);
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[filtered_size]);
  const std::vector<std::uint8_t> zeros(row, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* cur = pixels.data() + std::size_t(y) * row;
    const std::uint8_t* prev = y ? cur - row : zeros.data();
    std::uint64_t sums[5];
    filter_sums(cur, prev, row, sums);
    int best = 0;
    for (int f = 1; f < 5; ++f)
      if (sums[f] < sums[best]) best = f;
    std::uint8_t* out = filtered.get() + std::size_t(y) * (row + 1);
    out[0] = static_cast<std::uint8_t>(best);
    apply_filter(best, cur, prev, row, out + 1);
  }
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(1));
  if (!compressor) return Error{"PNG 编码器初始化失败"};
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
  std::unique_ptr<std::uint8_t[]> zdata(new std::uint8_t[bound]);
  const std::size_t zsize =
      libdeflate_zlib_compress(compressor.get(), filtered.get(), filtered_size, zdata.get(), bound);
  if (zsize == 0) return Error{"PNG 写入失败: 压缩失败"};
  filtered.reset();

  std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint8_t ihdr[13];
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  ihdr[8] = 8;   // bits per channel
  ihdr[9] = 6;   // RGBA
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  chunk(head, "IHDR", ihdr, sizeof ihdr);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Error{std::strerror(errno)};
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  // Each IDAT: its header, the compressed bytes in place, its CRC.
  for (std::size_t at = 0; ok && at < zsize; at += kIdatChunk) {
    const std::size_t n = std::min(kIdatChunk, zsize - at);
    std::vector<std::uint8_t> frame;
    put32(frame, static_cast<std::uint32_t>(n));
    frame.insert(frame.end(), {'I', 'D', 'A', 'T'});
    std::uint32_t crc = libdeflate_crc32(0, "IDAT", 4);
    crc = libdeflate_crc32(crc, zdata.get() + at, n);
    std::vector<std::uint8_t> tail;
    put32(tail, crc);
    ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size() &&
         std::fwrite(zdata.get() + at, 1, n, f) == n && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
  }
  if (ok) {
    std::vector<std::uint8_t> end;
    chunk(end, "IEND", nullptr, 0);
    ok = std::fwrite(end.data(), 1, end.size(), f) == end.size();
  }
  const int werr = errno;
  if (std::fclose(f) != 0 || !ok) return Error{std::strerror(ok ? errno : werr)};
  return Ok{};
}

}  // namespace fennlow::rmbg
