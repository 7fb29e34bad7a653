// Before "Install dependencies" runs pip: whether the private environment
// already satisfies an extension's requirements file (asked of its own
// interpreter, without a network), and whether the package index answers at
// all, so an offline install fails in seconds instead of after pip's retries.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::python {

struct RequirementsState {
  // Every requirement is installed in a matching version (markers that do
  // not apply here are skipped).
  bool satisfied = false;
  // The lines that are not (or the line the check could not read).
  std::vector<std::string> missing;
};

// Runs `python` on `requirements`. Lines the check does not understand
// (options such as "-r" or "--index-url", addresses) make it answer "not
// satisfied", so pip decides. An error only when the interpreter cannot run.
Result<RequirementsState> check_requirements(const std::string& python, const std::filesystem::path& requirements);

// Whether `index_url` answers an HTTP request within `timeout` (any status
// counts). The error names the address and the transport's text.
Result<void> probe_package_index(const std::string& index_url, std::chrono::milliseconds timeout);

}  // namespace fennlow::python
