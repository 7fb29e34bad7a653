// Checks on the names and addresses the page sends for extension
// management. Each answers the error text, or nothing when the value is fine.
#pragma once

#include <optional>
#include <string>

namespace fennlow::python {

// An extension id must be one plain path component: non-empty, not "." or
// "..", no separator, NUL or control character. "非法的插件 ID: {id}".
std::optional<std::string> plugin_id_error(const std::string& plugin_id);

// A repository address git may clone: https, http, ssh or git URLs, or the
// scp-like "[user@]host:path". Refused: a leading "-" (it would read as an
// option), "<transport>::<address>" remote helpers, other schemes (file,
// ext, ...), local paths and control characters.
std::optional<std::string> clone_url_error(const std::string& url);

// A clone target whose final name is a real folder name: not empty, ".",
// "..", ".git", no leading "-", and no ".." anywhere. "无效的目标路径".
std::optional<std::string> clone_target_error(const std::string& target_path);

}  // namespace fennlow::python
