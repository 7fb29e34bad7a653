// Times the host's own pre- and post-processing of background removal on one
// RGBA photo: stage 1 (resize to the model square), 2 (normalise), 4 (mask
// extraction from given model output), 5 (mask resize + alpha write) and 6
// (PNG file), each the median of N runs; then the whole remove_background
// with the shipped model, so the model's share can be told apart.
//
// usage: bench_rmbg_stages RGBA_FILE WIDTH HEIGHT MASK_F32_FILE OUT_DIR RUNS
// prints one JSON object (milliseconds).
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/plugin_rmbg/pipeline.hpp"
#include "plugins/plugin_rmbg/png_writer.hpp"
#include "plugins/plugin_rmbg/resample.hpp"

namespace fs = std::filesystem;
using namespace fennlow;
using namespace fennlow::rmbg;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<char> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s RGBA_FILE WIDTH HEIGHT MASK_F32_FILE OUT_DIR RUNS\n", argv[0]);
    return 2;
  }
  const auto raw = read_all(argv[1]);
  const std::uint32_t w = std::stoul(argv[2]), h = std::stoul(argv[3]);
  const auto mask_raw = read_all(argv[4]);
  const fs::path out_dir = argv[5];
  const int runs = std::atoi(argv[6]);
  const std::uint32_t size = 384;
  if (raw.size() != std::size_t(w) * h * 4 || mask_raw.size() != std::size_t(size) * size * 4) {
    std::fprintf(stderr, "input sizes do not match\n");
    return 2;
  }
  const Bytes rgba(raw.begin(), raw.end());
  std::vector<float> model_out(std::size_t(size) * size);
  std::memcpy(model_out.data(), mask_raw.data(), mask_raw.size());

  std::vector<double> t1, t2, t4, t5, t6;
  Resizer image_resizer, mask_resizer;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    Bytes small = resize(rgba.data(), int(w), int(h), 4, int(size), int(size), image_resizer);
    t1.push_back(ms_since(t));

    t = Clock::now();
    std::vector<float> tensor(std::size_t(3) * size * size);
    detail::normalise(Image{size, size, 4, std::move(small)}, tensor.data());
    t2.push_back(ms_since(t));

    t = Clock::now();
    Bytes mask(std::size_t(size) * size);
    detail::extract_mask(model_out.data(), mask.size(), mask.data());
    t4.push_back(ms_since(t));

    Image source{w, h, 4, rgba};  // the copy stands in for the moved source
    t = Clock::now();
    Image out = detail::composite(std::move(source), mask, size, size, mask_resizer);
    t5.push_back(ms_since(t));

    t = Clock::now();
    auto written = write_rgba_png(out_dir / "ours.png", out.pixels, out.width, out.height);
    t6.push_back(ms_since(t));
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
  }

  // The whole pipeline with the shipped model (first run loads it).
  auto holder = std::make_shared<RmbgHolder>(kHolderName);
  onnx::OrtRuntime runtime([](std::string&) { return std::optional<fs::path>(FENNLOW_STAGE_DIR); });
  RmbgState state(holder, runtime,
                  [](std::string&) { return std::optional<fs::path>(FENNLOW_STAGE_DIR); },
                  [&](std::string&) { return std::optional<fs::path>(out_dir / "temp"); });
  std::vector<double> whole;
  std::FILE* saved = stdout;
  for (int i = 0; i < std::max(3, runs / 3) + 1; ++i) {
    InferenceInput in;
    in.bytes = rgba;
    in.width = w;
    in.height = h;
    stdout = std::fopen("/dev/null", "w");  // the stage lines
    auto t = Clock::now();
    auto r = remove_background(state, std::move(in), 0);
    const double ms = ms_since(t);
    std::fclose(stdout);
    stdout = saved;
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    if (i > 0) whole.push_back(ms);  // the first run includes loading the model
  }

  std::printf(
      "{\"s1\": %.3f, \"s2\": %.3f, \"s4\": %.3f, \"s5\": %.3f, \"s6\": %.3f, "
      "\"png_bytes\": %lld, \"remove_background\": %.3f}\n",
      median(t1), median(t2), median(t4), median(t5), median(t6),
      (long long)fs::file_size(out_dir / "ours.png"), median(whole));
  return 0;
}
