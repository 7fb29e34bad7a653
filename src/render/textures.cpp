/*
 * Implements TextureBook. check_upload is static and validates an upload request into a readable
 * message before anything is uploaded. The other methods keep a map from texture id to size and
 * last-use time, which record_upload, touch, remove and find update and read. The map's
 * transparent comparator lets every lookup take a string_view without building a string.
 */
#include "render/textures.hpp"

#include <cmath>

namespace fennlow::render {
namespace {

// Whole numbers from 1 to 65536. NaN and infinities fail isfinite first, 0 fails the lower bound,
// and 1.5 fails the floor test.
bool positive_int(double v) { return std::isfinite(v) && v >= 1 && v <= 65536 && std::floor(v) == v; }

// Prints whole numbers without decimals, giving "2x3x4" rather than "2.000000x...". Other values
// such as 1.5 fall back to to_string's six decimals. The 1e15 bound keeps the cast within long
// long.
std::string number_text(double v) {
  if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  return std::to_string(v);
}

}  // namespace

std::string TextureBook::check_upload(std::string_view id, double byte_length, double width,
                                      double height, double time) {
  // Checks run in order of id, size, time, then length, and the first failure is the only one
  // reported.
  if (id.empty()) return "纹理 ID 不能为空";
  if (!positive_int(width) || !positive_int(height)) {
    return "纹理尺寸无效: " + number_text(width) + "x" + number_text(height);
  }
  if (!std::isfinite(time)) return "current_time 必须是有限数字";
  // A negative byte_length means no count is known, so only non-negative lengths are compared. For
  // 2x3 the only accepted length is 24.
  if (byte_length >= 0) {
    const double want = width * height * 4;
    if (byte_length != want) {
      return "纹理数据长度不符: " + number_text(width) + "x" + number_text(height) + "x4 需要 " +
             number_text(want) + " 字节，实际 " + number_text(byte_length) + " 字节";
    }
  }
  return {};
}

bool TextureBook::record_upload(std::string_view id, int width, int height, double time) {
  auto it = textures_.find(id);
  if (it == textures_.end()) {
    textures_.emplace(std::string(id), TextureInfo{width, height, time});
    return true;
  }
  // Compared against the stored size before it is overwritten, so the return says whether the
  // texture changed size. A same-size upload returns false but still records the new time.
  const bool resized = it->second.width != width || it->second.height != height;
  it->second = TextureInfo{width, height, time};
  return resized;
}

void TextureBook::touch(std::string_view id, double time) {
  auto it = textures_.find(id);
  // An unknown id is ignored rather than added.
  if (it != textures_.end()) it->second.last_use = time;
}

bool TextureBook::remove(std::string_view id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return false;
  textures_.erase(it);
  return true;
}

const TextureInfo* TextureBook::find(std::string_view id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second;
}

}  // namespace fennlow::render
