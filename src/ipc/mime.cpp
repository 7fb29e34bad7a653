/*
 * Maps a file path to a Content-Type by its extension. It takes the text after the last dot,
 * lowercases it and looks it up in a fixed table, falling back to application/octet-stream.
 */
#include "ipc/mime.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <string>
#include <utility>

namespace fennlow::ipc {

std::string_view mime_type_for(std::string_view path) {
  // The table is searched in order, but no extension appears twice, so the order never changes a
  // result; text types carry a UTF-8 charset.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"wgsl", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},
      {"avi", "video/x-msvideo"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"flac", "audio/flac"},
      {"onnx", "application/octet-stream"},
  }};
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a directory, so "dir.v1/readme" (dot 3, slash 6)
  // has no extension and gets octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
    return "application/octet-stream";
  }
  // A trailing dot gives an empty extension that matches nothing, and ".bashrc" yields "bashrc",
  // which is also unknown.
  std::string ext(path.substr(dot + 1));
  // Characters pass through unsigned char so tolower never sees a negative value; "Photo.JPG" then
  // finds "jpg".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace fennlow::ipc
