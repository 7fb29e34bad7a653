/*
 * Turns a manifest text into a Release and decides whether it may be offered. parse_manifest
 * checks shape and syntax only: the text members, the version strings, and the entry for one
 * platform with its URL, a positive size and a 64-digit hash. accept_manifest checks the signature
 * over the raw text first, then calls parse_manifest, then applies the version rules against the
 * running version, so no field is read from unverified bytes.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "lib/commands/json_parse.hpp"
#include "update/version_order.hpp"

namespace fennlow::update {

namespace {

// An absent optional member yields an empty string; a present member that is not a string fails
// even when optional.
Result<std::string> text_member(const nlohmann::json& obj, const char* key, bool required = true) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (!required) return std::string{};
    return Error{std::string("更新清单缺少 ") + key};
  }
  if (!it->is_string()) return Error{std::string("更新清单的 ") + key + " 不是文本"};
  return it->get<std::string>();
}

// Only lower-case hex digits pass, so callers lower-case first.
bool is_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  auto doc = parse_json_limited<nlohmann::json>(text, JsonLimits{32, 4096});
  if (!doc) return Error{"更新清单不是有效的 JSON: " + doc.error()};
  if (!doc->is_object()) return Error{"更新清单不是 JSON 对象"};
  Release r;
  // version is required; date, notes and minimum_version default to empty.
  for (auto [key, field, required] : {std::tuple{"version", &r.version, true}, {"date", &r.date, false},
                                      {"notes", &r.notes, false}, {"minimum_version", &r.minimum_version, false}}) {
    auto value = text_member(*doc, key, required);
    if (!value) return Error{value.error()};
    *field = std::move(*value);
  }
  if (!parse_version(r.version)) return Error{"更新清单的版本号无效: " + r.version};
  if (!r.minimum_version.empty() && !parse_version(r.minimum_version)) {
    return Error{"更新清单的最低版本号无效: " + r.minimum_version};
  }
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return Error{"更新清单缺少 platforms"};
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return Error{"这次发布没有本平台 (" + std::string(platform) + ") 的安装包"};
  }
  auto url = text_member(*entry, "url");
  if (!url) return Error{url.error()};
  auto sha = text_member(*entry, "sha256");
  if (!sha) return Error{sha.error()};
  auto size = entry->find("size");
  // is_number_unsigned rejects negative and fractional numbers, and zero is refused on top.
  if (size == entry->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
    return Error{"更新清单的安装包大小无效"};
  }
  r.url = std::move(*url);
  r.sha256 = std::move(*sha);
  // Upper-case hex in the manifest is accepted and stored lower-case, the form file_sha256
  // produces.
  for (char& c : r.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!is_hex64(r.sha256)) return Error{"更新清单的 SHA-256 无效"};
  r.size = size->get<std::uint64_t>();
  return r;
}

Result<Release> accept_manifest(std::string_view text, std::string_view signature, const PublicKey& key,
                                std::string_view running, std::string_view platform) {
  // An empty signature is refused before verify_signature sees it.
  if (signature.empty()) return Error{"更新清单没有签名，已拒绝"};
  if (auto verified = verify_signature(key, text, signature); !verified) return Error{verified.error()};
  auto release = parse_manifest(text, platform);
  if (!release) return release;
  auto now = parse_version(running);
  if (!now) return Error{now.error()};
  auto offered = parse_version(release->version);
  // parse_manifest already checked release->version, so offered holds a value. Equal versions are
  // refused too: running 0.1.4 with 0.1.4 offered fails.
  if (*offered <= *now) {
    return Error{"更新清单的版本 " + release->version + " 不比当前版本 " + std::string(running) +
                 " 新，已拒绝 (不降级，不重放旧清单)"};
  }
  // Example: running 0.1.4 with minimum 0.1.0 passes, while a minimum of 0.2.0 would refuse it.
  if (!release->minimum_version.empty() && *now < *parse_version(release->minimum_version)) {
    return Error{"版本 " + release->version + " 需要先安装 " + release->minimum_version + " 或更新的版本"};
  }
  return release;
}

}  // namespace fennlow::update
