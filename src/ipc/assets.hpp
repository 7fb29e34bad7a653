// The front end, embedded in the executable. The table is generated at build
// time from the Vite output (see embed_assets.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace fennlow::ipc {

// The same bytes compressed ahead of time (web/precompress.js); `data` is
// nullptr when there is no such copy.
struct EncodedCopy {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  const unsigned char* data;
  std::size_t size;
  // A strong entity tag, quotes included ("\"3f9a0c1d...\""), made from the
  // content's hash: it changes whenever the bytes do.
  std::string_view etag;
  EncodedCopy br;
  EncodedCopy gzip;
};

// nullptr when there is no such asset.
const Asset* find_asset(std::string_view path);
std::size_t asset_count();

}  // namespace fennlow::ipc
