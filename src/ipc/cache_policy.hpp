// How long a browser may keep an embedded asset.
#pragma once

#include <string_view>

namespace fennlow::ipc {

// True for the names the web build gives content hashes: a file directly in
// "/assets/" whose name ends, before its extension, in "-" and a hex hash of
// at least 8 characters with both a digit and a letter
// ("/assets/index-3f9a0c1d.js"). Such a name changes whenever the bytes do.
// Anything else (the page, plug-in, wasm and library files copied under
// their own names) may change under the same name.
bool is_content_hashed(std::string_view path);

// The Cache-Control value for an embedded asset: kept for a year without
// asking again for content-hashed names, asked again every time otherwise.
std::string_view asset_cache_control(std::string_view path);

}  // namespace fennlow::ipc
