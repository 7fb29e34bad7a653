// The sampled SHA-256 fingerprint of a file (also the audio cache key).
#pragma once

#include <string>

#include "lib/result.hpp"

namespace fennlow {

struct FileHash {
  std::string hash_key;  // "<name>-<size>"
  std::string hash_id;   // "<size>-<first 16 hex digits of the digest>"
};

Result<FileHash> get_file_hash(const std::string& path);

}  // namespace fennlow
