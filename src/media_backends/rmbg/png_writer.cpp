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
// the choice libpng, Pillow and most encoders make.
class RowFilter {
 public:
  explicit RowFilter(std::size_t row_bytes) : n_(row_bytes) {
    for (auto& c : candidates_) c.resize(n_);
  }

  // Writes the filter type and the filtered row to `out` (1 + row bytes).
  void filter(const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out) {
    constexpr std::size_t bpp = 4;
    std::uint8_t* none = candidates_[0].data();
    std::uint8_t* sub = candidates_[1].data();
    std::uint8_t* up = candidates_[2].data();
    std::uint8_t* avg = candidates_[3].data();
    std::uint8_t* paeth = candidates_[4].data();
    std::memcpy(none, row, n_);
    for (std::size_t i = 0; i < bpp; ++i) {
      const unsigned b = prev ? prev[i] : 0;
      sub[i] = row[i];
      up[i] = static_cast<std::uint8_t>(row[i] - b);
      avg[i] = static_cast<std::uint8_t>(row[i] - (b >> 1));
      paeth[i] = static_cast<std::uint8_t>(row[i] - b);  // a = c = 0: the predictor is b
    }
    if (prev) {
      for (std::size_t i = bpp; i < n_; ++i) {
        const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        sub[i] = static_cast<std::uint8_t>(row[i] - a);
        up[i] = static_cast<std::uint8_t>(row[i] - b);
        avg[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        paeth[i] = static_cast<std::uint8_t>(row[i] - pred);
      }
    } else {
      // The first row: the row above counts as zeros.
      for (std::size_t i = bpp; i < n_; ++i) {
        const int a = row[i - bpp];
        sub[i] = static_cast<std::uint8_t>(row[i] - a);
        up[i] = row[i];
        avg[i] = static_cast<std::uint8_t>(row[i] - (a >> 1));
        paeth[i] = static_cast<std::uint8_t>(row[i] - a);
      }
    }
    int best = 0;
    std::uint64_t best_sum = ~std::uint64_t{0};
    for (int f = 0; f < 5; ++f) {
      const std::uint8_t* c = candidates_[f].data();
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < n_; ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(c[i])));
      if (sum < best_sum) best_sum = sum, best = f;
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, candidates_[best].data(), n_);
  }

 private:
  std::size_t n_;
  std::vector<std::uint8_t> candidates_[5];
};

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
  std::vector<std::uint8_t> filtered(std::size_t(height) * (row + 1));
  RowFilter rows(row);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* cur = pixels.data() + std::size_t(y) * row;
    rows.filter(cur, y ? cur - row : nullptr, filtered.data() + std::size_t(y) * (row + 1));
  }
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(1));
  if (!compressor) return Error{"PNG 编码器初始化失败"};
  std::vector<std::uint8_t> zdata(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
  const std::size_t zsize =
      libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), zdata.data(), zdata.size());
  if (zsize == 0) return Error{"PNG 写入失败: 压缩失败"};
  filtered = {};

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
    crc = libdeflate_crc32(crc, zdata.data() + at, n);
    std::vector<std::uint8_t> tail;
    put32(tail, crc);
    ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size() &&
         std::fwrite(zdata.data() + at, 1, n, f) == n && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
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
