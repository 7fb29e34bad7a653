// Background removal: the model predicts a foreground mask and the mask
// becomes the image's alpha channel.
//
// remove_background refreshes the holder's last use, takes the model slot for
// the whole run (loading the model when the slot is empty), and runs the
// stages, each timed:
//   1 load and resize to the model's square input (Lanczos3)
//   2 normalise into a [1,3,H,W] float tensor (ImageNet statistics)
//   3 inference
//   4 mask extraction: the first H*W output values clamped to bytes
//   5 composite: the mask resized to the source size becomes its alpha
// and returns the RGBA result. Writing a file is the caller's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/result.hpp"
#include "media_backends/rmbg/image.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"

namespace fennlow::rmbg {

// What to remove the background of: raw RGBA pixels or an image file.
struct InferenceInput {
  enum class Kind { Pixels, Path } kind = Kind::Pixels;
  Bytes bytes;  // Pixels: RGBA, 4 bytes per pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string path;  // Path
};

// Model input size of a quality level: 1 -> 512, 2 -> 768, else 384.
std::uint32_t quality_size(std::optional<std::uint32_t> quality);

// A model output value as a mask byte: clamped to [0, 1], times 255,
// truncated. NaN gives 0.
std::uint8_t mask_byte(float v);

Result<Image> remove_background(RmbgState& state, InferenceInput input,
                                std::optional<std::uint32_t> quality);

// Empties the temporary result folder: every entry, in listing order; the
// first failure stops it. A missing folder is fine.
Result<void> clear_temp_dir(const RmbgState& state);
Result<void> clear_dir_entries(const std::filesystem::path& dir);

// The stages, exposed for the benchmark and the tests.
namespace detail {

// Stage 1 (after decoding): the source image and its model-input resize.
Result<Image> load_source(InferenceInput& input);
// Stage 2.
void normalise(const Image& resized, float* tensor);
// Stage 4.
void extract_mask(const float* values, std::size_t count, std::uint8_t* mask);
// Stage 5: the mask (mask_w x mask_h) resized to the source and written as
// its alpha; an RGB source becomes RGBA.
Image composite(Image source, const Bytes& mask, std::uint32_t mask_w, std::uint32_t mask_h,
                Resizer& resizer);

}  // namespace detail

}  // namespace fennlow::rmbg
