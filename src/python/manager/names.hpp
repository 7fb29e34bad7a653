// Checks on the names and addresses the page sends for extension
// management. Each answers the error text, or success when the value is fine.
#pragma once

#include <optional>
#include <string>

#include "lib/result.hpp"

namespace fennlow::python {

// An extension id must be one plain path component (platform::is_plain_file_name)
// without control characters. "非法的插件 ID: {id}".
Result<void> check_extension_id(const std::string& extension_id);

// A repository address git may clone: https, http, ssh or git URLs, or the
// scp-like "[user@]host:path". Refused: a leading "-" (it would read as an
// option), "<transport>::<address>" remote helpers, other schemes (file,
// ext, ...), local paths and control characters (a folder on this machine
// goes through local_extension_source instead).
Result<void> check_clone_url(const std::string& url);

// An extension installed from this machine: an absolute folder path, or a
// "file://" address (no host or "localhost", percent escapes decoded). The
// folder it names, or nothing when `source` is not local. An address that
// is local but unusable (relative, another host, a bad escape, control
// characters or NUL) is an error "不支持的本地地址: {source}".
Result<std::optional<std::string>> local_extension_source(const std::string& source);

// A clone target whose final name is a real folder name: not empty, ".",
// "..", ".git", no leading "-", and no ".." anywhere. "无效的目标路径".
Result<void> check_clone_target(const std::string& target_path);

}  // namespace fennlow::python
