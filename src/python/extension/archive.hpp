// Unpacking the private environment's archive.
#pragma once

#include <filesystem>

#include "python/status.hpp"

namespace fennlow::python {

// Extracts every entry of the zip `archive` below the existing folder
// `target`, keeping modes (without set-id bits), times and symbolic links.
// No entry can land outside `target`: absolute names and ".." components are
// refused, and nothing is ever written through a symbolic link (libarchive's
// secure-extract checks). The first refused or failing entry ends the
// extraction with its error text.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace fennlow::python
