// HTTP(S) transfers of the updater, through libcurl. Every address, the
// first and each redirect, must be HTTPS; a build for tests may also reach
// plain HTTP on the loopback addresses (127.0.0.1, localhost), where the
// tests serve releases. Bodies are bounded: a transfer that would exceed its
// bound stops and fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/result.hpp"

namespace fennlow::update {

struct FetchPolicy {
  bool allow_loopback_http = false;
  long connect_timeout_s = 15;
  // A transfer slower than 1 KB/s for this long fails.
  long stall_timeout_s = 60;
};

// Whether `url` may be requested under `policy`; the error names the address.
Result<void> check_address(const std::string& url, const FetchPolicy& policy);

// The body of `url`, at most `limit` bytes.
Result<std::string> fetch_text(const std::string& url, std::size_t limit, const FetchPolicy& policy);

// Downloads `url` into `target` (created or replaced), expecting exactly
// `expected_size` bytes. `progress(received, total)` is called as data
// arrives; `cancel` set to true stops the transfer. On any failure the
// partial file is removed.
Result<void> download_file(const std::string& url, const std::filesystem::path& target,
                           std::uint64_t expected_size, const FetchPolicy& policy,
                           const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                           const std::atomic<bool>& cancel);

// The SHA-256 of a file's bytes as lower-case hex.
Result<std::string> file_sha256(const std::filesystem::path& path);

}  // namespace fennlow::update
