/*
 * Turns a 16-bit WAV into a waveform peak list and stores it as JSON. compute_peaks takes rate,
 * channels and data offset from the header, streams the sample data in slices made of whole 50 ms
 * blocks, and keeps one scaled peak per block. write_peak_file renders the list through
 * serialize_peaks, writes it under a per-call temporary name, then renames it over the target.
 */
#include "core/audio/peaks.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/audio/wav_header.hpp"

namespace fennlow::audio {

namespace {

// Keys keep their insertion order; numbers are written as the shortest text
// that reads back as the same 32-bit float.
using PeakJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                      std::int64_t, std::uint64_t, float>;

// 4 MiB per read, which holds 2,097,152 samples of 16 bits.
constexpr std::size_t kSliceBytes = 4 << 20;
// Worked values: a peak of 32768 maps to 1.0, and 16384 maps to 0.5.
constexpr float kScale = 0x1p-15f;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Largest |s| over a run of samples, with |-32768| = 32768.
int block_peak(const std::int16_t* s, std::size_t n) {
  // Both start at 0, so a block of only positive samples leaves lo at 0 and the result is hi.
  std::int16_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    lo = std::min(lo, s[i]);
    hi = std::max(hi, s[i]);
  }
  // The negation is done in int, not int16_t, so lo = -32768 yields 32768 without overflowing.
  return std::max(static_cast<int>(hi), -static_cast<int>(lo));
}

}  // namespace

Result<PeakData> compute_peaks(const std::string& wav_path) {
  auto header = read_wav_header(wav_path);
  if (!header) return Error{header.error()};
  const WavInfo& info = *header;

  PeakData out;
  out.channels = info.channels;
  out.sample_rate = info.sample_rate;

  // 50 ms of interleaved samples; at least one frame for very low rates.
  const std::size_t block =
      std::max<std::size_t>(info.sample_rate / 20, 1) * static_cast<std::size_t>(info.channels);
  const std::uint64_t total = info.samples();
  // Rounds up for a trailing partial block: 100,000 samples in blocks of 4410 give 23 entries.
  out.data.reserve(static_cast<std::size_t>((total + block - 1) / block));

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(wav_path.c_str(), "rb"));
  if (!file) return Error{std::string("读取 WAV 文件失败: ") + std::strerror(errno)};
  // data_offset is where the sample bytes begin, so header bytes never enter the peaks.
  if (std::fseek(file.get(), static_cast<long>(info.data_offset), SEEK_SET) != 0) {
    return Error{std::string("读取 WAV 文件失败: ") + std::strerror(errno)};
  }

  // Whole blocks per slice, so a block never straddles two reads.
  const std::size_t slice = std::max<std::size_t>(kSliceBytes / 2 / block, 1) * block;
  // For 44100 Hz stereo, block is 2205 * 2 = 4410 and slice is 475 * 4410 = 2,094,750 samples,
  // just under 2,097,152.
  std::vector<std::int16_t> buf(slice);
  std::uint64_t left = total;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, slice));
    const std::size_t got = std::fread(buf.data(), sizeof(std::int16_t), want, file.get());
    // Any short read fails: a file holding less data than its header claims yields the
    // incomplete-data error rather than a shorter peak list.
    if (got != want) {
      if (std::ferror(file.get())) {
        return Error{std::string("读取 WAV 文件失败: ") + std::strerror(errno)};
      }
      return Error{"读取 WAV 文件失败: 数据不完整"};
    }
    // WAV samples are little-endian, so on big-endian hosts the two bytes of each value are
    // swapped before they are compared.
    if constexpr (std::endian::native == std::endian::big) {
      for (auto& v : buf) {
        const auto u = static_cast<std::uint16_t>(v);
        v = static_cast<std::int16_t>(static_cast<std::uint16_t>((u << 8) | (u >> 8)));
      }
    }
    // Because every slice holds whole blocks, only the last read can end in a partial block, and n
    // covers just that remainder.
    for (std::size_t at = 0; at < got; at += block) {
      const std::size_t n = std::min(block, got - at);
      out.data.push_back(static_cast<float>(block_peak(buf.data() + at, n)) * kScale);
    }
    left -= got;
  }
  return out;
}

std::string serialize_peaks(const PeakData& peaks) {
  PeakJson j;
  j["version"] = "1.0";
  j["channels"] = peaks.channels;
  j["sample_rate"] = peaks.sample_rate;
  j["data"] = peaks.data;
  return j.dump();
}

Result<void> write_peak_file(const std::string& path, const PeakData& peaks) {
  std::string text;
  // Any exception raised while building or dumping the JSON is returned as an error result instead
  // of escaping.
  try {
    text = serialize_peaks(peaks);
  } catch (const std::exception& e) {
    return Error{std::string("生成波形数据失败: ") + e.what()};
  }
  // A name of its own per call: two extractions of the same file may write
  // at the same time, and the last rename wins.
  static std::atomic<unsigned> counter{0};
  // Produces names like path.tmp<thread hash>-0, then -1 and so on. The thread part separates
  // concurrent threads, and the counter separates repeated calls on one thread.
  const std::string temp =
      path + ".tmp" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
      "-" + std::to_string(counter++);
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return Error{std::string("写入波形文件失败: ") + std::strerror(errno)};
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // errno is taken right after fwrite, before fclose can change it. A close failure is reported
  // only when the write itself succeeded, so the first cause is the one returned.
  int err = ok ? 0 : errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  std::error_code ec;
  if (!ok) {
    // On every failure the temporary file is removed so it does not stay beside the target.
    std::filesystem::remove(temp, ec);
    return Error{std::string("写入波形文件失败: ") + std::strerror(err)};
  }
  // The rename replaces any older peak file at path in one step.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return Error{"写入波形文件失败: " + ec.message()};
  }
  return {};
}

}  // namespace fennlow::audio
