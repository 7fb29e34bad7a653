/*
 * Validates the extension id, clone address, local source and clone target that arrive for
 * extension management, each returning an error text built from the input or success. The
 * control-character helper is shared by every check, and the local-source decoder applies it again
 * after percent decoding. The functions are independent and can be called in any order.
 */
#include "python/manager/names.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/file_name.hpp"

namespace fennlow::python {

namespace {

// Bytes below 0x20 and DEL count; bytes of multi-byte UTF-8 are 0x80 or above and pass.
bool has_control(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

Result<void> check_extension_id(const std::string& id) {
  if (!platform::is_plain_file_name(id) || has_control(id)) return Error{"非法的插件 ID: " + id};
  return {};
}

Result<void> check_clone_url(const std::string& url) {
  const Error refused{"不支持的仓库地址: " + url};
  // A leading '-' would be read by the command line as an option.
  if (url.empty() || url[0] == '-' || has_control(url)) return refused;
  auto scheme_end = url.find("://");
  if (scheme_end != std::string::npos) {
    std::string scheme = url.substr(0, scheme_end);
    bool plain = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (plain) {
      std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
      if (scheme == "https" || scheme == "http" || scheme == "ssh" || scheme == "git") return {};
      return refused;
    }
  }
  // "<transport>::<address>" runs a remote helper.
  if (url.find("::") != std::string::npos) return refused;
  // scp-like: a colon before any slash, with a host in front of it.
  auto colon = url.find(':');
  auto slash = url.find('/');
  if (colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash)) {
    std::size_t at = url.find('@');
    std::size_t start = at != std::string::npos && at < colon ? at + 1 : 0;
    std::string host = url.substr(start, colon - start);
    if (!host.empty() && host[0] != '-') return {};
  }
  return refused;
}

Result<std::optional<std::string>> local_extension_source(const std::string& source) {
  const Error refused{"不支持的本地地址: " + source};
  std::string path;
  constexpr std::string_view kFile = "file://";
  if (source.size() >= kFile.size() &&
      std::equal(kFile.begin(), kFile.end(), source.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    std::string rest = source.substr(kFile.size());
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    if (rest.empty() || rest.front() != '/') return refused;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] != '%') {
        path += rest[i];
        continue;
      }
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      };
      // An escape needs two hex digits after the '%'; "%4" at the end or "%zz" refuses the whole
      // source.
      if (i + 2 >= rest.size() || hex(rest[i + 1]) < 0 || hex(rest[i + 2]) < 0) return refused;
      path += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    }
  } else if (!source.empty() && source.front() == '/') {
    path = source;
  } else {
    // An empty optional means the source is not local at all, which callers can tell apart from a
    // refused local one.
    return std::optional<std::string>{};
  }
  // Decoded bytes are checked here, so "%0a" in a file address is refused just like a raw newline.
  if (has_control(path) || path.find('\0') != std::string::npos) return refused;
  return std::optional<std::string>{path};
}

Result<void> check_clone_target(const std::string& target_path) {
  std::filesystem::path p(target_path);
  // Any ".." component refuses the path, even one that would resolve back inside, such as
  // "a/../b".
  for (const auto& part : p) {
    if (part == "..") return Error{"无效的目标路径"};
  }
  // A trailing separator leaves an empty last component: use the folder's name.
  std::string name = p.filename().string();
  // Example: "exts/my-ext/" has an empty filename, so the name comes from "exts/my-ext", giving
  // "my-ext".
  if (name.empty()) name = p.parent_path().filename().string();
  if (name.empty() || name == "." || name == ".." || name == ".git" || name[0] == '-') return Error{"无效的目标路径"};
  return {};
}

}  // namespace fennlow::python
