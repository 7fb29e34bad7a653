/*
 * Runs background removal and the stage helpers it uses. remove_background takes the holder's slot
 * lock for the whole run and loads the model into an empty slot. It turns the quality level into a
 * square model size and then calls the stages in order: load_source, resize, normalise,
 * infer_mask, composite. A tensor, a mask and resized byte buffers pass between the stages, and
 * each stage is timed by resetting `t` before it and logging after it. clear_dir_entries is shared
 * with the commands that empty the temporary folder.
 */
#include "media_backends/rmbg/pipeline.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/onnx_runtime/inference.hpp"
#include "lib/log/log.hpp"
#include "platform/file.hpp"
#include "media_backends/rmbg/decode.hpp"

namespace fennlow::rmbg {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"RMBG"};

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

void stage_line(const char* text, Clock::time_point since) {
  kLog.detail(std::string("  - ") + text + ": " + std::to_string(elapsed_ms(since)) + "ms");
}

// Stage 3 and 4: runs the session on the tensor and returns the mask bytes.
Result<Bytes> infer_mask(LoadedModel& m, std::vector<float>& tensor, Clock::time_point& t) {
  // NCHW shape with batch 1, matching the planar layout normalise writes.
  const std::int64_t shape[4] = {1, 3, m.input_height, m.input_width};
  auto output = onnx::run_model(m, tensor, shape);
  if (!output) return Error{output.error()};
  stage_line(m.on_gpu ? "[3/6] 模型推理 (GPU)" : "[3/6] 模型推理 (CPU)", t);
  // Resets the caller's timer, so the caller's stage-4 line measures only extraction.
  t = Clock::now();

  // Stage 4.
  const std::size_t need = std::size_t(m.input_width) * m.input_height;
  // Only the first W × H output values are requested; a failure here is returned as the error.
  auto values = output->floats(need);
  if (!values) return Error{values.error()};
  Bytes mask(need);
  detail::extract_mask(values->data(), need, mask.data());
  return mask;
}

}  // namespace

std::uint32_t quality_size(std::optional<std::uint32_t> quality) {
  // An absent quality reads as 0, so 0, 3 or any other value gives 384.
  switch (quality.value_or(0)) {
    case 1: return 512;
    case 2: return 768;
    default: return 384;
  }
}

std::uint8_t mask_byte(float v) {
  // Comparisons that are false for NaN, so NaN ends as 0.
  float p = v > 0.0f ? v : 0.0f;
  p = p < 1.0f ? p : 1.0f;
  // 0.5 gives 127.5, which truncates to 127. 1.2 clamps to 255 and -0.3 to 0.
  return std::uint8_t(p * 255.0f);  // within [0, 255] already: truncation only
}

namespace detail {

// Path input is read and decoded, and may be 3 or 4 channels. Pixel input is taken as RGBA and its
// bytes are moved out of `input`.
Result<Image> load_source(InferenceInput& input) {
  Image src;
  if (input.kind == InferenceInput::Kind::Path) {
    auto data = platform::read_regular_file<Bytes>(input.path);
    if (!data) return Error{"无法读取图片文件 " + input.path + ": " + data.error()};
    auto decoded = decode_image(*data);
    if (!decoded) return Error{decoded.error()};
    src = std::move(*decoded);
  } else {
    src = Image{input.width, input.height, 4, std::move(input.bytes)};
  }
  // Computed in 64 bits. A 100 × 50 RGBA image needs 20000 bytes; a longer buffer is accepted and
  // the extra bytes are ignored.
  const std::uint64_t need = std::uint64_t(src.width) * src.height * src.channels;
  if (src.width == 0 || src.height == 0) {
    return Error{"无法创建源图像视图: 图像尺寸为零 (" + std::to_string(src.width) + "x" +
                 std::to_string(src.height) + ")"};
  }
  if (src.pixels.size() < need) {
    return Error{"无法创建源图像视图: 缓冲区只有 " + std::to_string(src.pixels.size()) + " 字节, " +
                 std::to_string(src.width) + "x" + std::to_string(src.height) + " 需要 " +
                 std::to_string(need)};
  }
  return src;
}

void normalise(const Image& img, float* tensor) {
  // Built once on first use: a float for each channel and byte value, (b/255 − mean)/std. Byte 255
  // in channel 0 gives (1 − 0.485)/0.229 ≈ 2.249.
  static const std::array<std::array<float, 256>, 3> lut = [] {
    constexpr float mean[3] = {0.485f, 0.456f, 0.406f};
    constexpr float stdev[3] = {0.229f, 0.224f, 0.225f};
    std::array<std::array<float, 256>, 3> t{};
    for (int c = 0; c < 3; ++c) {
      for (int b = 0; b < 256; ++b) t[c][b] = (float(b) / 255.0f - mean[c]) / stdev[c];
    }
    return t;
  }();
  const std::size_t plane = std::size_t(img.width) * img.height;
  const int ch = img.channels;
  // Each channel writes its own plane at offset c × plane, so the three tasks never overlap.
  // Stepping by `ch` reads only the first three bytes of each pixel; alpha is skipped.
  tbb::parallel_for(0, 3, [&](int c) {
    const auto& table = lut[c];
    const std::uint8_t* p = img.pixels.data() + c;
    float* out = tensor + c * plane;
    for (std::size_t i = 0; i < plane; ++i) out[i] = table[p[i * ch]];
  });
}

void extract_mask(const float* values, std::size_t count, std::uint8_t* mask) {
  // At most 768 x 768 values: one vectorised loop beats splitting it up.
  for (std::size_t i = 0; i < count; ++i) mask[i] = mask_byte(values[i]);
}

Image composite(Image src, const Bytes& mask, std::uint32_t mask_w, std::uint32_t mask_h,
                Resizer& resizer) {
  // The single-channel mask is scaled to the source's full size, so alpha has one byte per source
  // pixel.
  Bytes alpha = resize(mask.data(), int(mask_w), int(mask_h), 1, int(src.width), int(src.height),
                       resizer);
  const std::size_t pixels = std::size_t(src.width) * src.height;
  // An RGBA source already owns its buffer (taken by value), so only its alpha bytes are
  // overwritten.
  if (src.channels == 4) {
    std::uint8_t* px = src.pixels.data();
    // Chunks of 65536 pixels.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pixels, 1 << 16), [&](const auto& r) {
      for (std::size_t i = r.begin(); i < r.end(); ++i) px[4 * i + 3] = alpha[i];
    });
    return src;
  }
  // An RGB source is widened to RGBA, with the colour copied and the mask as alpha.
  Image out{src.width, src.height, 4, Bytes(pixels * 4)};
  const std::uint8_t* in = src.pixels.data();
  std::uint8_t* px = out.pixels.data();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pixels, 1 << 16), [&](const auto& r) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      px[4 * i] = in[3 * i];
      px[4 * i + 1] = in[3 * i + 1];
      px[4 * i + 2] = in[3 * i + 2];
      px[4 * i + 3] = alpha[i];
    }
  });
  return out;
}

}  // namespace detail

Result<void> clear_temp_dir(const RmbgState& state) {
  auto dir = state.temp_dir();
  if (!dir) return Error{dir.error()};
  return clear_dir_entries(*dir);
}

Result<void> clear_dir_entries(const fs::path& dir) {
  std::error_code ec;
  // A missing folder, or an error while checking for it, counts as success.
  if (!fs::exists(dir, ec)) return {};
  fs::directory_iterator it(dir, ec);
  if (ec) return Error{ec.message()};
  // An increment error is caught at the top of the next pass, or by the check after the loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error{ec.message()};
    const fs::path entry = it->path();
    // Links are removed themselves, never followed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::remove_all(entry, ec);
    } else {
      fs::remove(entry, ec);
    }
    if (ec) return Error{ec.message()};
  }
  if (ec) return Error{ec.message()};
  return {};
}

// touch() runs before and after, so idle time counts from the end of the run. Holding the slot for
// the whole closure makes try_release and other runs wait until it finishes.
Result<Image> remove_background(RmbgState& state, InferenceInput input,
                                std::optional<std::uint32_t> quality) {
  RmbgHolder& holder = state.holder();
  holder.touch();
  auto result = holder.with_slot([&](std::unique_ptr<RmbgModel>& slot) -> Result<Image> {
    // The slot is empty on first use and after the idle monitor has released the model. The
    // temporary folder is emptied, ignoring any failure, before the model is reloaded.
    if (!slot) {
      (void)clear_temp_dir(state);
      // The model path is resolved only when a load happens.
      auto loaded = load_rmbg_model(state.runtime(), [&] { return state.model_path(); });
      if (!loaded) return Error{loaded.error()};
      slot = std::make_unique<RmbgModel>();
      slot->model = std::move(*loaded);
      kLog.info("模型加载完成。", "✅");
    }
    LoadedModel& m = *slot->model;
    const std::uint32_t size = quality_size(quality);
    // The size is stored on the shared model each call. The slot lock keeps another run from
    // changing it in between.
    m.input_width = m.input_height = size;
    const std::string side = std::to_string(size);
    kLog.detail("  >> 设置推理质量等级: " + std::to_string(quality.value_or(0)) + ", 对应尺寸: " + side + "x" + side);

    // 1. Load and resize.
    auto t = Clock::now();
    auto src = detail::load_source(input);
    if (!src) return Error{src.error()};
    // Resized to size × size whatever the source's aspect ratio; composite stretches the mask
    // back.
    Bytes small = resize(src->pixels.data(), int(src->width), int(src->height), src->channels,
                         int(size), int(size), slot->image_resizer);
    stage_line("[1/6] 图片加载与快速缩放", t);

    // 2. Pre-process.
    t = Clock::now();
    std::vector<float> tensor(std::size_t(3) * size * size);
    detail::normalise(Image{size, size, src->channels, std::move(small)}, tensor.data());
    stage_line("[2/6] 数据预处理", t);

    // 3 and 4. Inference and extraction.
    t = Clock::now();
    // infer_mask moves `t` forward after inference, so the stage-4 line below times extraction
    // only.
    auto mask = infer_mask(m, tensor, t);
    if (!mask) return Error{mask.error()};
    stage_line("[4/6] 结果提取与显存释放", t);

    // 5. Composite.
    t = Clock::now();
    // The source is moved in, so an RGBA source's buffer is reused for the result.
    Image out = detail::composite(std::move(*src), *mask, size, size, slot->mask_resizer);
    stage_line("[5/6] 图像合成", t);
    return out;
  });
  holder.touch();
  return result;
}

}  // namespace fennlow::rmbg
