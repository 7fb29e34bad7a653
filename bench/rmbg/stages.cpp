// Times the host's own pre- and post-processing of background removal on one
// RGBA photo, one round at a time on request, so that a driver (compare.py)
// can interleave its baseline's rounds with ours: stage 1 (resize to the
// model square), 2 (normalise), 4 (mask extraction from given model output),
// 5 (mask resize + alpha write) and 6 (PNG file); and apart, the whole
// remove_background with the shipped model, so the model's share can be told
// apart.
//
// usage: bench_rmbg_stages RGBA_FILE WIDTH HEIGHT MASK_F32_FILE OUT_DIR THREADS
// then, on standard input, one command a line, each answered by one JSON
// line (milliseconds):
//   stages    one round of stages 1, 2, 4, 5, 6
//   model N   N runs of remove_background after one that loads the model
// THREADS caps the worker threads of the stages (and of the whole run).
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <string>
#include <vector>

#include "media_backends/rmbg/pipeline.hpp"
#include "media_backends/rmbg/png_writer.hpp"
#include "media_backends/rmbg/resample.hpp"

#include <tbb/global_control.h>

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
    std::fprintf(stderr, "usage: %s RGBA_FILE WIDTH HEIGHT MASK_F32_FILE OUT_DIR THREADS\n", argv[0]);
    return 2;
  }
  const auto raw = read_all(argv[1]);
  const std::uint32_t w = std::stoul(argv[2]), h = std::stoul(argv[3]);
  const auto mask_raw = read_all(argv[4]);
  const fs::path out_dir = argv[5];
  const int threads = std::max(1, std::atoi(argv[6]));
  tbb::global_control cap(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  const std::uint32_t size = 384;
  if (raw.size() != std::size_t(w) * h * 4 || mask_raw.size() != std::size_t(size) * size * 4) {
    std::fprintf(stderr, "input sizes do not match\n");
    return 2;
  }
  const Bytes rgba(raw.begin(), raw.end());
  std::vector<float> model_out(std::size_t(size) * size);
  std::memcpy(model_out.data(), mask_raw.data(), mask_raw.size());

  Resizer image_resizer, mask_resizer;
  auto stages = [&]() -> bool {
    auto t = Clock::now();
    Bytes small = resize(rgba.data(), int(w), int(h), 4, int(size), int(size), image_resizer);
    const double s1 = ms_since(t);

    t = Clock::now();
    std::vector<float> tensor(std::size_t(3) * size * size);
    detail::normalise(Image{size, size, 4, std::move(small)}, tensor.data());
    const double s2 = ms_since(t);

    t = Clock::now();
    Bytes mask(std::size_t(size) * size);
    detail::extract_mask(model_out.data(), mask.size(), mask.data());
    const double s4 = ms_since(t);

    Image source{w, h, 4, rgba};  // the copy stands in for the moved source
    t = Clock::now();
    Image out = detail::composite(std::move(source), mask, size, size, mask_resizer);
    const double s5 = ms_since(t);

    t = Clock::now();
    auto written = write_rgba_png(out_dir / "ours.png", out.pixels, out.width, out.height);
    const double s6 = ms_since(t);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return false;
    }
    std::printf("{\"s1\": %.3f, \"s2\": %.3f, \"s4\": %.3f, \"s5\": %.3f, \"s6\": %.3f, \"png_bytes\": %lld}\n",
                s1, s2, s4, s5, s6, (long long)fs::file_size(out_dir / "ours.png"));
    return true;
  };

  // The whole pipeline with the shipped model (the first run loads it).
  auto model = [&](int runs) -> bool {
    auto holder = std::make_shared<RmbgHolder>(kHolderName);
    onnx::OrtRuntime runtime([] { return Result<fs::path>(fs::path(FENNLOW_STAGE_DIR)); });
    RmbgState state(holder, runtime, [] { return Result<fs::path>(fs::path(FENNLOW_STAGE_DIR)); },
                    [&] { return Result<fs::path>(out_dir / "temp"); });
    std::vector<double> whole;
    std::FILE* saved = stdout;
    for (int i = 0; i < runs + 1; ++i) {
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
        return false;
      }
      if (i > 0) whole.push_back(ms);
    }
    std::printf("{\"remove_background\": %.3f}\n", median(whole));
    return true;
  };

  std::string line;
  while (std::getline(std::cin, line)) {
    bool ok = false;
    if (line == "stages") {
      ok = stages();
    } else if (line.rfind("model ", 0) == 0) {
      ok = model(std::max(1, std::atoi(line.c_str() + 6)));
    } else {
      std::fprintf(stderr, "unknown command: %s\n", line.c_str());
    }
    if (!ok) return 1;
    std::fflush(stdout);
  }
  return 0;
}
