#pragma once
// Texture bookkeeping: which pictures are uploaded, their sizes and the time
// of their last upload or use. The GPU objects themselves live in the page.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace fennlow::render {

struct TextureInfo {
  int width = 0;
  int height = 0;
  double last_use = 0;
};

class TextureBook {
 public:
  // Error text for an upload that must not happen (empty id, bad size, a
  // byte count other than width x height x 4, a non-finite time); empty
  // when the upload is fine. byte_length < 0 skips the length check (uploads
  // copied from an element).
  static std::string check_upload(std::string_view id, double byte_length, double width,
                                  double height, double time);

  // Records a done upload; true when the texture is new or changed size.
  bool record_upload(std::string_view id, int width, int height, double time);
  void touch(std::string_view id, double time);
  bool remove(std::string_view id);
  void clear() { textures_.clear(); }

  const TextureInfo* find(std::string_view id) const;
  std::size_t size() const { return textures_.size(); }

 private:
  std::map<std::string, TextureInfo, std::less<>> textures_;
};

}  // namespace fennlow::render
