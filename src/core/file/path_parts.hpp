// Reading the parts of a path text the way path components are understood:
// repeated and trailing separators and "." components do not count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fennlow::file {

// The last component; "" for a root, an empty path, "." or "..".
std::string file_name(std::string_view path);

// The extension of file_name() without its dot; "" when there is none (a
// name that starts with its only dot, like ".bashrc", has none).
std::string path_extension(std::string_view path);

// The parent folder; nullopt for a root or an empty path, "" for a bare name.
std::optional<std::string> parent_of(std::string_view path);

}  // namespace fennlow::file
