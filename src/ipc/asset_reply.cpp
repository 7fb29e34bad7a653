/*
 * Decides how to answer a request for an embedded asset: it reads Accept-Encoding into a quality
 * for each coding, picks the brotli copy, the gzip copy or the plain bytes, gives each choice its
 * own entity tag, and tests If-None-Match against the tag of the chosen copy. The helpers only
 * parse headers: for_each_item splits comma lists, quality_of reads a "q=" parameter, and tag_for
 * puts a suffix inside the tag's closing quote.
 */
#include "ipc/asset_reply.hpp"

#include <charconv>

#include "ipc/cache_policy.hpp"

namespace fennlow::ipc {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Calls `f(item)` for each comma-separated item, trimmed, empty ones skipped.
template <class F>
void for_each_item(std::string_view list, F&& f) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trim(list.substr(0, comma));
    if (!item.empty()) f(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// "q=0.5" among the parameters after the coding; 1 without one, 0 for an
// unreadable one.
double quality_of(std::string_view params) {
  while (!params.empty()) {
    const std::size_t semi = params.find(';');
    const std::string_view p = trim(params.substr(0, semi));
    // A bare "q=" with no value is skipped here, so it counts as no parameter; "q=0.5" gives 0.5
    // and "q=2" is capped to 1.
    if (p.size() > 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      const std::string_view v = trim(p.substr(2));
      double q = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), q);
      // Trailing text such as "q=0.5x" or a negative value makes the coding unacceptable rather
      // than fully accepted.
      if (ec != std::errc{} || end != v.data() + v.size() || q < 0) return 0;
      return q > 1 ? 1 : q;
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1;
}

std::string tag_for(std::string_view etag, std::string_view suffix) {
  // "abc" -> "abc-br"
  std::string tag(etag);
  // A tag without a closing quote is returned unchanged, so the compressed copy would then share
  // the plain tag.
  if (tag.size() >= 2 && tag.back() == '"') tag.insert(tag.size() - 1, suffix);
  return tag;
}

}  // namespace

double accepted_quality(std::string_view accept_encoding, std::string_view coding) {
  std::optional<double> own;
  std::optional<double> any;
  for_each_item(accept_encoding, [&](std::string_view item) {
    const std::size_t semi = item.find(';');
    const std::string_view name = trim(item.substr(0, semi));
    // An item without parameters, such as "gzip", gets quality 1.
    const double q = semi == std::string_view::npos ? 1.0 : quality_of(item.substr(semi + 1));
    // A coding's own entry beats "*" wherever it appears, so "*, br;q=0" gives br 0; a repeated
    // name keeps its last quality.
    if (iequals(name, coding)) {
      own = q;
    } else if (name == "*") {
      any = q;
    }
  });
  if (own) return *own;
  // An empty header or one naming neither the coding nor "*" gives 0, which leads to the plain
  // bytes.
  return any.value_or(0);
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  bool match = false;
  for_each_item(if_none_match, [&](std::string_view item) {
    if (item == "*") match = true;
    // Strips the weak prefix so W/"abc" matches "abc"; "*" matches any tag.
    if (item.size() > 2 && item[0] == 'W' && item[1] == '/') item.remove_prefix(2);
    if (item == etag) match = true;
  });
  return match;
}

AssetReply asset_reply(const Asset& asset, std::string_view accept_encoding,
                       std::optional<std::string_view> if_none_match) {
  AssetReply r;
  r.cache_control = asset_cache_control(asset.path);
  // Set whenever a compressed copy exists, even when the plain bytes are sent, since another
  // Accept-Encoding could change the answer.
  r.vary_accept_encoding = asset.br.data || asset.gzip.data;
  r.data = asset.data;
  r.size = asset.size;
  r.etag = std::string(asset.etag);
  // The smaller copy when the client weighs both alike.
  const double br = asset.br.data ? accepted_quality(accept_encoding, "br") : 0;
  const double gz = asset.gzip.data ? accepted_quality(accept_encoding, "gzip") : 0;
  // A tie goes to brotli: "gzip, br" picks br, while "br;q=0.5, gzip" picks gzip.
  if (br > 0 && br >= gz) {
    r.data = asset.br.data;
    r.size = asset.br.size;
    r.content_encoding = "br";
    r.etag = tag_for(asset.etag, "-br");
  } else if (gz > 0) {
    r.data = asset.gzip.data;
    r.size = asset.gzip.size;
    r.content_encoding = "gzip";
    r.etag = tag_for(asset.etag, "-gz");
  }
  // The comparison uses the tag of the copy chosen now, so a client holding the gzip tag gets a
  // full reply when brotli is picked instead.
  r.not_modified = if_none_match && !r.etag.empty() && etag_matches(*if_none_match, r.etag);
  return r;
}

}  // namespace fennlow::ipc
