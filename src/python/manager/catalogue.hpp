// fetch_remote_python_extensions: the remote catalogue, fetched with libcurl
// (http and https only, redirects included), at most `limit` bytes, within
// the whole-request timeout; an answer outside 2xx is a failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace fennlow::python {

Result<nlohmann::ordered_json> fetch_catalogue(const std::string& url, std::chrono::milliseconds timeout,
                                               std::size_t limit);

}  // namespace fennlow::python
