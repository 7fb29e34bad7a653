// An extension's requirements.txt, and the packages its installation added.
//
// pip reads far more from a requirements file than package names: index
// addresses (-i, --extra-index-url), other files (-r, -c), editable and
// local paths, URLs, trusted hosts. A file from a downloaded repository
// must not pick where packages come from, so only plain requirement lines
// are taken: a name, extras, version specifiers and an environment marker.
// They reach pip as arguments, never as a file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace fennlow::python {

// The requirement lines of `text` (comments and blank lines dropped). The
// error names the first line that is anything else, with its number.
Result<std::vector<std::string>> plain_requirements(std::string_view text);

// Installed distributions: normalised name -> "Name version" as pip shows it.
using Installed = std::map<std::string, std::string>;

// Reads `pip list --format=json` output.
Result<Installed> parse_pip_list(const std::string& json);

// What `after` holds that `before` did not (new names, or a new version),
// as "Name version", sorted.
std::vector<std::string> added_packages(const Installed& before, const Installed& after);

// The name pip compares by: lower case, runs of '-', '_' and '.' as one '-'.
std::string normalized_name(std::string_view name);

}  // namespace fennlow::python
