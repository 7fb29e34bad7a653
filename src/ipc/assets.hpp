// The front end, embedded in the executable. The table is generated at build
// time from the Vite output (see embed_assets.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace fennlow::ipc {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  const unsigned char* data;
  std::size_t size;
};

// nullptr when there is no such asset.
const Asset* find_asset(std::string_view path);
std::size_t asset_count();

}  // namespace fennlow::ipc
