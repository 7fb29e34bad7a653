// What the server answers for an embedded asset, decided from the request's
// Accept-Encoding and If-None-Match headers alone: the bytes to send (as
// they are, or a compressed copy the client accepts), their entity tag, or
// "not modified" when the client already holds that very representation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ipc/assets.hpp"

namespace fennlow::ipc {

struct AssetReply {
  // 304: the client's copy is current; send the headers only.
  bool not_modified = false;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  // "br", "gzip", or empty for the bytes as they are.
  std::string_view content_encoding;
  // The entity tag of the representation chosen, quotes included.
  std::string etag;
  // The answer depends on Accept-Encoding (the asset has compressed copies).
  bool vary_accept_encoding = false;
  std::string_view cache_control;
};

AssetReply asset_reply(const Asset& asset, std::string_view accept_encoding,
                       std::optional<std::string_view> if_none_match);

// The quality (0..1) an Accept-Encoding value gives `coding` ("br", "gzip"),
// through its own entry or "*"; 0 when it is not acceptable.
double accepted_quality(std::string_view accept_encoding, std::string_view coding);

// Whether an If-None-Match value names `etag` (weak comparison: a "W/"
// prefix is ignored) or is "*".
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace fennlow::ipc
